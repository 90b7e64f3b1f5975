#include "fuzz/fuzz_targets.h"

#include "app/base/event_log.h"
#include "app/base/file_rename.h"
#include "app/base/ini_file.h"
#include "app/base/journal.h"
#include "app/base/paths.h"
#include "formats/mpeg_audio.h"
#include "formats/tag_common.h"
#include "formats/tag_id3v1.h"
#include "formats/tag_id3v2.h"
#include "formats/tag_uni.h"
#include "formats/tag_mp4.h"
#include "library/lib_query.h"
#include "online/freedb_parse.h"
#include "online/musicbrainz_parse.h"
#include "organise/import_tag_list.h"
#include "organise/playlist_files.h"
#include "workbench/working_list.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <unistd.h>

namespace zeb::fuzz {
namespace {

QString Path(const char* p) { return QString::fromLocal8Bit(p); }

void RunId3v1(const char* path) {
  TTagData d;
  TID3v1 tag;
  if (!tag.ReadFromFile(Path(path), &d)) return;
  tag.SaveToFile(Path(path), &d);
  tag.ReadFromFile(Path(path), &d);
  tag.RemoveFromFile(Path(path), &d, true);
}

void RunId3v2(const char* path) {
  TTagData d;
  TID3v2 tag;
  if (!tag.ReadFromFile(Path(path), &d)) return;
  tag.SaveToFile(Path(path), &d);
  TTagData again;
  tag.ReadFromFile(Path(path), &again);
}

void RunMpeg(const char* path) {
  TTagData d;
  TMPEGaudio mpeg;
  mpeg.ReadFromFile(Path(path), d);
}

// Any file type through the unified tag: read, change a field, write, read again.
void RunUni(const char* path) {
  TUNItag tag;
  if (!tag.ReadFromFile(Path(path))) return;
  tag.FieldSet(fldTitle, QStringLiteral("fuzz"));
  tag.SaveToFile(0, false);
  TUNItag again;
  again.ReadFromFile(Path(path));
}

void RunMp4(const char* path) {
  TTagData d;
  TMp4file mp4;
  if (!mp4.ReadFromFile(Path(path), &d)) return;
  d.Fields[fldTitle] += QString(600, 'x');  // outgrows most reserves: the rewrite runs too
  if (mp4.SaveToFile(Path(path), &d)) mp4.ReadFromFile(Path(path), &d);
  mp4.RemoveFromFile(Path(path), &d);
}

QByteArray Bytes(const char* path) {
  QFile f(Path(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ---- playlists: every reader on the same bytes, and the entries resolved ----------------------------

void RunPlaylist(const char* path) {
  ParsePlayListFile(Path(path));  // the reader the program calls: by the file's extension
  const QByteArray bytes = Bytes(path);
  const QString folder = QFileInfo(Path(path)).absolutePath();
  const QStringList roots = {QStringLiteral("/"), folder + u'/'};
  for (const char* ext : {"m3u", "m3u8", "pls", "wpl", "asx"}) {
    const QStringList entries = PlaylistRawEntries(bytes, QString::fromLatin1(ext));
    for (qsizetype i = 0; i < entries.size() && i < 64; ++i) {
      const QString file = ResolvePlaylistEntry(entries[i], folder, roots);
      Require(file.isEmpty() || QFileInfo(file).isFile(), "a resolved playlist entry is a regular file");
    }
  }
}

// ---- the CDDB replies: status lines, match lists, xmcd entries; the drive's table of contents ------

void RunCddb(const char* path) {
  const QByteArray bytes = Bytes(path);
  for (const char* level : {"6", "5"}) {
    const QStringList lines = ReplyLines(bytes, QString::fromLatin1(level));
    if (!lines.isEmpty()) {
      ReplyCode(lines.first());
      const TFreedbServer server = ParseServerEntry(lines.first());
      FreedbBaseUrl(server, QStringLiteral("~cddb/cddb.cgi"));
    }
    ParseResultLines(lines);
    ParseAlbum(lines);
  }
  if (const std::optional<TCdToc> toc = TocFromMmcReply(bytes)) {
    DiscId(*toc);
    QueryText(*toc);
  }
}

// ---- MusicBrainz: search and release replies; the Cover Art Archive's JSON --------------------------

void RunMusicBrainz(const char* path) {
  const QByteArray bytes = Bytes(path);
  std::vector<TMbResult> results;
  if (ParseMbSearch(bytes, results)) {
    for (const TMbResult& r : results) r.Columns();
    FilterMbResults(results, QStringLiteral("a*b?[c-"), 50);
  }
  TMbRelease release;
  if (ParseMbRelease(bytes, release)) {
    MbTrackInfos(release, release.sArtist, false);
    MbTrackInfos(release, QString(), true);
    MbCredits(release, true);
    IsMbid(release.sId);
  }
}

void RunCoverArt(const char* path) {
  const QByteArray bytes = Bytes(path);
  ParseCaaFront(bytes);
  ImageExtension(bytes);
}

// ---- the delimited import: split, mapped by the header, rows made ------------------------------------

void RunImport(const char* path) {
  for (const char* delimiter : {";", ",", "/t"}) {
    TTagListImport import;
    QString error;
    if (!import.Load(Path(path), QString::fromLatin1(delimiter), QStringLiteral("\""), &error)) continue;
    std::vector<TImportMapRow> mapping = ImportMappingRows();
    AutoMapImport(mapping, import.Header());
    if (!import.CheckMapping(mapping).isEmpty())  // the first field as the file, the others in turn
      for (std::size_t i = 0; i < mapping.size(); ++i)
        mapping[i].source = mapping[i].column == col::File ? 0 : int(i % 4) - 2;
    TUNItag tag;
    TWorkingList list(tag);
    import.Parse(list, mapping, &error);
    for (int row = 1; row <= list.RowCount(); ++row) {
      const QString name = list.Cell(row, col::NewName);
      if (name.trimmed().isEmpty()) continue;
      const QString file = list.RowFile(row);
      const QString target = NewPathInFolder(file, name.trimmed());
      Require(target.isEmpty() || QFileInfo(target).absolutePath() == QFileInfo(file).absolutePath(),
              "an imported new name stays in its file's folder");
    }
  }
}

// ---- the settings files' reader: what is read survives a write of another key -------------------

void RunIni(const char* path) {
  const QString kOwn = QStringLiteral("ZebFuzz");
  TIniFile ini(Path(path));
  const QStringList sections = ini.ReadSections();
  std::vector<QList<QPair<QString, QString>>> values;
  for (const QString& s : sections) values.push_back(ini.ReadSectionValues(s));
  if (!sections.isEmpty()) {
    const QStringList keys = ini.ReadSection(sections.first());
    if (!keys.isEmpty()) {
      ini.ReadInteger(sections.first(), keys.first(), 0);
      ini.ValueExists(sections.first(), keys.first());
    }
  }
  if (!ini.WriteString(kOwn, QStringLiteral("key"), QStringLiteral("value"))) return;
  TIniFile again(Path(path));
  QStringList expected = sections;
  if (!sections.contains(kOwn, Qt::CaseInsensitive)) expected << kOwn;
  Require(again.ReadSections() == expected, "the sections read back after a write");
  for (qsizetype i = 0; i < sections.size(); ++i)
    if (sections[i].compare(kOwn, Qt::CaseInsensitive) != 0)
      Require(again.ReadSectionValues(sections[i]) == values[std::size_t(i)], "the values read back after a write");
  Require(again.ReadString(kOwn, QStringLiteral("key"), QString()) == QLatin1String("value"), "the new key reads back");
  again.DeleteKey(kOwn, QStringLiteral("key"));
  again.EraseSection(kOwn);
}

// ---- saved queries: the condition text ----------------------------------------------------------

void RunQuery(const char* path) {
  const QString text = QString::fromUtf8(Bytes(path));
  std::vector<TQueryLine> lines;
  QString error;
  if (!ParseQueryText(text, &lines, &error)) return;
  const TQueryFilter filter = BuildQueryCondition(lines);
  if (!filter.ok) return;
  // The values are bound, never SQL text; the parentheses close in order.
  const QString& sql = filter.where.sql;
  Require(!sql.contains(u'\'') && !sql.contains(u'"'), "no quoted text in the condition");
  Require(sql.count(u'?') == filter.where.binds.size(), "one placeholder per bound value");
  int depth = 0;
  for (const QChar c : sql) {
    depth += c == u'(' ? 1 : c == u')' ? -1 : 0;
    Require(depth >= 0, "no parenthesis closes before it opens");
  }
  Require(depth == 0, "the parentheses balance");
  // The text form of a working query means the same query.
  std::vector<TQueryLine> again;
  Require(ParseQueryText(QueryLinesToText(lines), &again, &error), "the text form of a query reads back");
  const TQueryFilter back = BuildQueryCondition(again);
  Require(back.ok && back.where == filter.where, "the text form of a query builds the same condition");
}

// ---- the batch journal: read as the undo command reads it ----------------------------------------

// A checksum over each record lets a mutated journal fail at its first record; the copy with every
// record's checksum made right again lets the mutations reach the record fields.
QByteArray Resealed(QByteArray j) {
  constexpr qsizetype kHead = 17, kHash = 32;
  if (!j.startsWith("ZEBJRNL1")) return j;
  qsizetype pos = 8;
  while (j.size() - pos >= kHead) {
    const quint64 fields = qFromLittleEndian<quint32>(j.constData() + pos + 5);
    const quint64 blob = qFromLittleEndian<quint64>(j.constData() + pos + 9);
    const quint64 left = quint64(j.size() - pos - kHead);
    if (fields > left || blob > left - fields || quint64(kHash) > left - fields - blob) break;
    const qsizetype end = pos + kHead + qsizetype(fields + blob);
    j.replace(end, kHash, QCryptographicHash::hash(QByteArrayView(j.constData() + pos, end - pos),
                                                   QCryptographicHash::Sha256));
    pos = end + kHash;
  }
  return j;
}

void RunJournal(const char* path) {
  const QByteArray bytes = Bytes(path);
  const QString journal = ProgramFolder() + QStringLiteral("journal/batch.zbj");
  QDir().mkpath(QFileInfo(journal).absolutePath());
  for (const QByteArray& variant : {bytes, Resealed(bytes)}) {
    QFile f(journal);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    f.write(variant);
    f.close();
    LastBatchCaption();
  }
  QFile::remove(journal);
}

// Settings, journal and logs of the fuzzed readers go to a folder of their own, never to the user's.
void UseScratchHome() {
  static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/zeb-fuzz-home-XXXXXX"));
  if (qEnvironmentVariable("ZEBTAGGER_HOME") == home.path()) return;
  qputenv("ZEBTAGGER_HOME", QFile::encodeName(home.path()));
  ResetProgramFolder();
}

}  // namespace

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz target: property broken: %s\n", what);
  std::abort();
}

const std::vector<TFuzzTarget>& Targets() {
  static const std::vector<TFuzzTarget> targets = {
      {"id3v1", "mp3", "mp3", RunId3v1},
      {"id3v2", "mp3", "id3v2", RunId3v2},
      {"mpeg", "mp3", "mp3", RunMpeg},
      {"aac", "aac", "streams", RunUni},
      {"wav", "wav", "streams", RunUni},
      {"wavpack", "wv", "streams", RunUni},
      {"musepack", "mpc", "streams", RunUni},
      {"monkey", "ape", "streams", RunUni},
      {"tta", "tta", "streams", RunUni},
      {"vorbis", "ogg", "ogg", RunUni},
      {"opus", "opus", "ogg", RunUni},
      {"speex", "spx", "ogg", RunUni},
      {"oggflac", "oga", "ogg", RunUni},
      {"flac", "flac", "flac", RunUni},
      {"mp4", "m4a", "mp4", RunMp4},
      {"playlist", "m3u", "playlists", RunPlaylist, true},
      {"cddb", "txt", "cddb", RunCddb, true},
      {"musicbrainz", "xml", "musicbrainz", RunMusicBrainz},
      {"coverart", "json", "musicbrainz", RunCoverArt},
      {"csv", "txt", "import", RunImport, true},
      {"ini", "ini", "ini", RunIni, true},
      {"query", "txt", "query", RunQuery, true},
      {"journal", "zbj", "journal", RunJournal, true},
  };
  return targets;
}

const TFuzzTarget* FindTarget(const char* name) {
  for (const TFuzzTarget& t : Targets())
    if (std::strcmp(t.name, name) == 0) return &t;
  return nullptr;
}

void RunOnBytes(const TFuzzTarget& target, const std::uint8_t* data, std::size_t size) {
  UseScratchHome();
  static const QByteArray dir = QFile::encodeName(QDir::tempPath());
  const QByteArray path = dir + "/zeb-fuzz-" + QByteArray::number(::getpid()) + "." + target.ext;
  {
    QFile f(QFile::decodeName(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    f.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  target.run(path.constData());
  QFile::remove(QFile::decodeName(path));
  QFile::remove(QFile::decodeName(path) + "~");
  LogEntries().clear();  // a long run would otherwise keep every reader's complaints
}

}  // namespace zeb::fuzz
