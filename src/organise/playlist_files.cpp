/*
 * Reads and writes playlist files. Writing turns audio files into entries, with a path in one of
 * three forms, a title from a format and a duration, and encodes them as M3U, M3U8 or PLS. Reading
 * decodes M3U, M3U8, PLS, WPL or ASX into raw entries. ResolvePlaylistEntry then maps each entry
 * to an existing regular file: taken as it is, relative to the playlist's folder, or under one of
 * the logical drive roots. ParsePlayListFile logs every entry that cannot be resolved.
 */
#include "organise/playlist_files.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>

#include <sys/stat.h>

#include "app/base/codec.h"
#include "app/base/event_log.h"
#include "app/base/messages.h"
#include "app/base/safe_file.h"
#include "app/base/settings.h"
#include "formats/tag_tokens.h"
#include "formats/tag_uni.h"

namespace zeb {

namespace {

bool IsControl(char16_t c) {
  // Counts as control: C0 characters, DEL and C1 characters, and the Unicode line and paragraph
  // separators.
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

bool IsRegularFile(const QString& path) {
  struct stat st;
  // stat follows links. A directory, a missing path or an empty path gives false.
  return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Text of an M3U or PLS file: UTF-8 when it says so (a byte-order mark, or the .m3u8 name) or when it
// is valid UTF-8 holding more than ASCII (many players write UTF-8 into .m3u), else Windows-1252.
QString DecodePlaylistText(const QByteArray& bytes, bool utf8Name) {
  // The UTF-8 byte-order mark is stripped before decoding, so it never appears in the first entry.
  if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
  if (utf8Name) return QString::fromUtf8(bytes);
  QString text;
  // Pure ASCII also passes the strict check; it decodes the same in either encoding.
  if (DecodeUtf8Strict(bytes, &text)) return text;
  return DecodeAnsi(bytes);
}

QStringList Lines(const QString& text) {
  // "\r\n" comes first in the alternation, so a CRLF pair is one break rather than two.
  static const QRegularExpression kBreak(QStringLiteral("\r\n|\r|\n"));
  return text.split(kBreak);
}

// WPL and ASX: media/@src and ref/@href in any letter case (ASX is usually written in capitals).
QStringList XmlEntries(const QByteArray& bytes, bool wpl) {
  QStringList out;
  const QString element = wpl ? QStringLiteral("media") : QStringLiteral("ref");
  const QString attribute = wpl ? QStringLiteral("src") : QStringLiteral("href");
  QXmlStreamReader xml(bytes);
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name().compare(element, Qt::CaseInsensitive) != 0) continue;
    for (const QXmlStreamAttribute& a : xml.attributes()) {
      // Only the first matching attribute of an element is taken.
      if (a.name().compare(attribute, Qt::CaseInsensitive) == 0) {
        out << a.value().toString().trimmed();
        break;
      }
    }
  }
  if (!xml.hasError()) return out;
  // Hand-written ASX files are often not well-formed XML (a bare "&" in a URL): read what the tags say.
  out.clear();
  // The fallback pattern accepts double- or single-quoted values and ignores letter case, for
  // example <REF HREF='a.wma'>.
  const QString pattern = QStringLiteral("<\\s*%1\\b[^>]*?\\b%2\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')").arg(element, attribute);
  const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
  QString text;
  if (!DecodeUtf8Strict(bytes, &text)) text = DecodeAnsi(bytes);
  for (auto it = re.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    const QString value = m.captured(1).isNull() ? m.captured(2) : m.captured(1);
    // the five entities of XML and numeric character references
    QString decoded;
    // The raw value is wrapped in a one-attribute element so the XML reader decodes its entities:
    // "a&amp;b" becomes "a&b". A value the reader rejects, such as "a&b", is kept raw.
    QXmlStreamReader one(QStringLiteral("<a v=\"%1\"/>").arg(value));
    one.readNextStartElement();
    decoded = one.hasError() ? value : one.attributes().value(QStringLiteral("v")).toString();
    out << decoded.trimmed();
  }
  return out;
}

}  // namespace

QString PlaylistExtension(TPlaylistKind kind) {
  switch (kind) {
    case pkM3U: return QStringLiteral(".m3u");
    case pkM3U8: return QStringLiteral(".m3u8");
    case pkPLS: return QStringLiteral(".pls");
    default: return QString();
  }
}

TPlaylistKind PlaylistKindOfName(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("m3u")) return pkM3U;
  if (suffix == QLatin1String("m3u8")) return pkM3U8;
  if (suffix == QLatin1String("pls")) return pkPLS;
  return pkNone;
}

QString WithPlaylistExtension(const QString& path, TPlaylistKind kind) {
  const QString ext = PlaylistExtension(kind);
  if (ext.isEmpty() || path.endsWith(ext, Qt::CaseInsensitive)) return path;
  return path + ext;
}

TPlaylistWriteOptions PlaylistOptionsFromSettings(TPlaylistKind kind) {
  const TgVars& g = gVars();
  TPlaylistWriteOptions o;
  o.kind = kind;
  o.extended = g.pls_m3u_extended;
  o.titleFormat = g.pls_ext_inf;
  o.pathForm = g.pls_items_format_idx;
  o.customFormat = g.pls_items_custom;
  return o;
}

bool HasControlCharacters(const QString& text) {
  for (const QChar c : text)
    if (IsControl(c.unicode())) return true;
  return false;
}

QString BlankControlCharacters(const QString& text) {
  QString out = text;
  for (QChar& c : out)
    if (IsControl(c.unicode())) c = u' ';
  return out;
}

QByteArray PlaylistBytes(const std::vector<TPlaylistEntry>& entries, TPlaylistKind kind, bool extended) {
  QString text;
  const QString crlf = QStringLiteral("\r\n");
  if (kind == pkPLS) {
    // PLS entries are numbered from 1, and NumberOfEntries comes after them.
    text += QStringLiteral("[playlist]") + crlf + QStringLiteral("PlaylistName=ZEBpls 001") + crlf;
    int n = 0;
    for (const TPlaylistEntry& e : entries) {
      const QString num = QString::number(++n);
      // Control characters are blanked here as well, so every field stays on one line whatever
      // entries are passed in.
      text += QStringLiteral("File") + num + u'=' + BlankControlCharacters(e.path) + crlf;
      text += QStringLiteral("Title") + num + u'=' + BlankControlCharacters(e.title) + crlf;
      text += QStringLiteral("Length") + num + u'=' + QString::number(e.seconds) + crlf;
    }
    text += QStringLiteral("NumberOfEntries=") + QString::number(n) + crlf + QStringLiteral("Version=2") + crlf;
  } else {
    if (extended) text += QStringLiteral("#EXTM3U") + crlf;
    for (const TPlaylistEntry& e : entries) {
      if (extended)
        text += QStringLiteral("#EXTINF:") + QString::number(e.seconds) + u',' + BlankControlCharacters(e.title) + crlf;
      text += BlankControlCharacters(e.path) + crlf;
    }
  }
  // Only M3U8 is written as UTF-8; M3U and PLS are encoded with the ANSI code page.
  return kind == pkM3U8 ? text.toUtf8() : EncodeAnsi(text);
}

bool MakePlaylistEntry(const QString& file, const QString& playlistPath, const TPlaylistWriteOptions& options,
                       TUNItag& tag, TPlaylistEntry* entry, QString* why) {
  // The one tag object is reused for every file, so the title and path tokens always reflect the
  // file just read.
  if (!tag.ReadFromFile(file)) {
    *why = QStringLiteral("could not be read");
    return false;
  }
  const QFileInfo info(file);
  QString path = info.absoluteFilePath();
  if (options.pathForm == ppRelative) {
    // A relative path is relative to the playlist's own folder, not to the working directory.
    path = QDir(QFileInfo(playlistPath).absolutePath()).relativeFilePath(path);
  } else if (options.pathForm == ppCustom && !options.customFormat.isEmpty()) {
    path = tag.ParseValue(options.customFormat, false, true);
    // A format that does not end in the file's name names its folder.
    if (!options.customFormat.toUpper().endsWith(QLatin1String("%F%"))) {
      if (!path.endsWith(u'/')) path += u'/';
      path += info.completeBaseName();
    }
    if (!info.suffix().isEmpty()) path += u'.' + info.suffix();
  }
  // A path with a control character is refused rather than blanked, since a changed path would
  // name another file.
  if (HasControlCharacters(path)) {
    *why = QStringLiteral("its name holds a line break or another control character");
    return false;
  }
  entry->path = path;
  entry->title = BlankControlCharacters(tag.ParseValue(options.titleFormat));
  entry->seconds = tag.Data().Duration;
  return true;
}

int SavePlayList(const QString& path, const QStringList& files, const TPlaylistWriteOptions& options,
                 QString* written, QString* error, bool quietWhenEmpty) {
  // The extension is forced first so that relative paths are computed against the final name.
  const QString target = WithPlaylistExtension(path, options.kind);
  if (written) *written = target;
  ResetTokenCounter();
  TUNItag tag;
  std::vector<TPlaylistEntry> entries;
  for (const QString& file : files) {
    TPlaylistEntry e;
    QString why;
    if (MakePlaylistEntry(file, target, options, tag, &e, &why))
      entries.push_back(std::move(e));
    else
      Log(file, why, lkWarning);
  }
  // With no usable entry, nothing is written and 0 is returned; the warning is logged unless
  // quietWhenEmpty is set.
  if (entries.empty()) {
    if (!quietWhenEmpty) Log(QFileInfo(target).fileName(), GetMsg(QStringLiteral("msgFNF")), lkWarning);
    return 0;
  }
  QString why;
  if (!SafeWriteFile(target, PlaylistBytes(entries, options.kind, options.extended), &why)) {
    if (error) *error = why;
    Log(target, why, lkError);
    return -1;
  }
  return int(entries.size());
}

QStringList PlaylistRawEntries(const QByteArray& bytes, const QString& ext) {
  const QString e = ext.toLower();
  QStringList out;
  if (e == QLatin1String("m3u") || e == QLatin1String("m3u8")) {
    for (const QString& raw : Lines(DecodePlaylistText(bytes, e == QLatin1String("m3u8")))) {
      const QString line = raw.trimmed();
      // Comment and extension lines such as #EXTM3U and #EXTINF are dropped.
      if (!line.isEmpty() && !line.startsWith(u'#')) out << line;
    }
  } else if (e == QLatin1String("pls")) {
    for (const QString& raw : Lines(DecodePlaylistText(bytes, false))) {
      const QString line = raw.trimmed();
      const qsizetype eq = line.indexOf(u'=');
      // Only keys beginning with "file" in any case and having a value are taken. Title and Length
      // lines are ignored.
      if (line.left(4).compare(QLatin1String("file"), Qt::CaseInsensitive) == 0 && eq > 0) {
        const QString value = line.mid(eq + 1).trimmed();
        if (!value.isEmpty()) out << value;
      }
    }
  } else if (e == QLatin1String("wpl") || e == QLatin1String("asx")) {
    // Any other extension gives an empty list.
    out = XmlEntries(bytes, e == QLatin1String("wpl"));
  }
  return out;
}

QString ResolvePlaylistEntry(const QString& entry, const QString& playlistFolder, const QStringList& roots) {
  QString e = entry.trimmed();
  // file: URLs become local paths. Any other URL, containing "://", is not a file and gives an
  // empty result.
  if (e.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) e = QUrl(e).toLocalFile();
  if (e.isEmpty() || e.contains(QLatin1String("://"))) return QString();
  // Backslashes become slashes and doubled slashes are collapsed, so a UNC "\\server\x" ends up as
  // "/server/x".
  e.replace(u'\\', u'/');
  while (e.contains(QLatin1String("//"))) e.replace(QLatin1String("//"), QLatin1String("/"));
  const bool drive = e.size() >= 2 && e[1] == u':' && e[0].isLetter();
  if (drive) e = e.mid(2);
  const bool absolute = e.startsWith(u'/');
  // An absolute path without a drive letter is tried as it is. If that fails, it is not looked for
  // under the roots.
  if (absolute && !drive && IsRegularFile(e)) return QDir::cleanPath(e);
  if (!absolute) {
    const QString inFolder = QDir::cleanPath(QDir(playlistFolder).absoluteFilePath(e));
    if (IsRegularFile(inFolder)) return inFolder;
  }
  // A file kept on another volume under the same path (a Windows path with its drive letter dropped).
  if (drive || !absolute) {
    const QString rest = absolute ? e.mid(1) : e;
    for (const QString& root : roots) {
      // Roots are joined to the rest without an added separator. Example: "C:\Music\a.mp3" gives
      // rest "Music/a.mp3", which is tried under every root in turn.
      const QString candidate = QDir::cleanPath(root + rest);
      if (IsRegularFile(candidate)) return candidate;
    }
  }
  return QString();
}

QStringList ParsePlayListFile(const QString& path, QStringList* missing, bool* readable) {
  QFile f(path);
  const bool ok = f.open(QIODevice::ReadOnly);
  if (readable) *readable = ok;
  if (!ok) {
    // An unreadable file is logged and yields an empty list, with *readable false so callers can
    // tell it from an empty playlist.
    Log(path, f.errorString(), lkError);
    return {};
  }
  const QFileInfo info(path);
  const QStringList raw = PlaylistRawEntries(f.readAll(), info.suffix());
  const QStringList roots = LogicalDrives();
  QStringList found;
  for (const QString& entry : raw) {
    const QString file = ResolvePlaylistEntry(entry, info.absolutePath(), roots);
    if (file.isEmpty()) {
      // Each unresolved entry is logged and, when asked for, collected in *missing in playlist
      // order.
      Log(GetMsg(QStringLiteral("msgFNEX")), entry, lkWarning);
      if (missing) *missing << entry;
    } else {
      found << file;
    }
  }
  return found;
}

}  // namespace zeb
