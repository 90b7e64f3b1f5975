#include "cli/cli_commands.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>
#include <optional>

#include "app/base/event_log.h"
#include "app/base/journal.h"
#include "app/base/messages.h"
#include "formats/tag_common.h"
#include "formats/tag_tokens.h"
#include "formats/tag_uni.h"

namespace zeb::cli {

namespace {

int UsageError(const QString& text) {
  std::fprintf(stderr, "zebtagger-cli: %s\n", qPrintable(text));
  return 2;
}

void PrintLine(const QString& line) { std::fputs((line + u'\n').toUtf8().constData(), stdout); }

QString Absolute(const QString& file) { return QFileInfo(file).absoluteFilePath(); }

// A missing file gets the same log entry a read would give it.
bool CheckFileExists(const QString& file) {
  if (QFileInfo(file).isFile()) return true;
  Log(GetMsg(QStringLiteral("msgINVF")) + QStringLiteral(" - ") + QFileInfo(file).fileName(),
      file + u'\n' + GetMsg(QStringLiteral("msgFNEX")), lkError);
  return false;
}

// A type whose tags are read but never written (WAV): a write or removal is an error, not a success
// that changed nothing.
bool CheckWritable(const QString& file) {
  int fileType = 0, family = 0;
  FileTypeFromName(file, &fileType, &family);
  if (fileType != ftWAV) return true;
  Log(GetMsg(QStringLiteral("msgERR")) + QStringLiteral(" - ") + QFileInfo(file).fileName(),
      file + QStringLiteral("\nThe tags of this file type can be read but not written"), lkError);
  return false;
}

// A command that changes one file runs as a batch of its own, so that `undo` reverts it and a
// write cut short is rolled back at the next start.
class TOneFileBatch {
 public:
  explicit TOneFileBatch(const QString& caption) { BeginBatch(caption); }
  ~TOneFileBatch() { EndBatch(); }
  TOneFileBatch(const TOneFileBatch&) = delete;
  TOneFileBatch& operator=(const TOneFileBatch&) = delete;
};

// "NAME=VALUE" split at the first '='.
bool SplitAssignment(const QString& text, QString* name, QString* value) {
  const qsizetype eq = text.indexOf(u'=');
  if (eq <= 0) return false;
  *name = text.left(eq);
  *value = text.mid(eq + 1);
  return true;
}

QJsonObject ViewJson(const std::initializer_list<std::pair<int, const QString*>>& items) {
  QJsonObject o;
  for (const auto& [index, value] : items)
    if (!value->isEmpty()) o.insert(QString::fromLatin1(FieldCatalogue()[std::size_t(index)].scriptName), *value);
  return o;
}

// The MIME type of a picture file: from its first bytes, else from its suffix.
QString PictureExt(const QByteArray& data, const QString& path) {
  if (data.startsWith("\x89PNG")) return QStringLiteral("png");
  if (data.startsWith("\xFF\xD8")) return QStringLiteral("jpeg");
  if (data.startsWith("GIF8")) return QStringLiteral("gif");
  if (data.startsWith("BM")) return QStringLiteral("bmp");
  const QString suffix = QFileInfo(path).suffix().toLower();
  return suffix == QLatin1String("jpg") ? QStringLiteral("jpeg") : suffix;
}

struct TPictureArg {
  QString path;
  int type = 3;
};

// "PATH[:TYPE]": a trailing ":N" with N a picture type 0..20 is the type, else part of the path.
TPictureArg ParsePictureArg(const QString& arg) {
  TPictureArg p{arg, 3};
  const qsizetype colon = arg.lastIndexOf(u':');
  if (colon > 0) {
    bool ok = false;
    const int type = arg.mid(colon + 1).toInt(&ok);
    if (ok && type >= 0 && type < kPictureTypeCount) p = {arg.left(colon), type};
  }
  return p;
}

}  // namespace

QJsonObject FileToJson(const TUNItag& tag, const QString& file, bool ok) {
  const TTagData& d = tag.Data();
  QJsonObject o;
  o.insert(QStringLiteral("file"), file);
  o.insert(QStringLiteral("ok"), ok);
  if (!ok) {
    if (!TagLastError().isEmpty()) o.insert(QStringLiteral("error"), TagLastError());
    return o;
  }
  o.insert(QStringLiteral("fileType"), tag.FileType());
  o.insert(QStringLiteral("tagFamily"), tag.TagFamily());
  o.insert(QStringLiteral("caption"), tag.Caption());
  o.insert(QStringLiteral("tagCaption"), tag.TagCaption());
  o.insert(QStringLiteral("tagExists"), tag.TagExistsToString());

  QJsonObject fields;
  for (int i = fldTrack; i <= kLastTagField; ++i) {
    const QString value = i == fldGenre ? tag.Genre() : d.Fields[std::size_t(i)];
    if (!value.isEmpty()) fields.insert(QString::fromLatin1(FieldCatalogue()[std::size_t(i)].scriptName), value);
  }
  o.insert(QStringLiteral("fields"), fields);

  if (tag.FileType() == ftMP3 || tag.FileType() == ftAAC) {
    o.insert(QStringLiteral("id3v1"),
             ViewJson({{fldTrack, &d.Track1}, {fldArtist, &d.Artist1}, {fldAlbum, &d.Album1},
                       {fldTitle, &d.Title1}, {fldYear, &d.Year1}, {fldGenre, &d.Genre1},
                       {fldComment, &d.Comment1}, {fldLyrics, &d.Lyrics1}, {fldLyricist, &d.Lyricist1}}));
    const QString genre2 = tag.Genre2();
    o.insert(QStringLiteral("id3v2"),
             ViewJson({{fldTrack, &d.Track2}, {fldArtist, &d.Artist2}, {fldAlbum, &d.Album2},
                       {fldTitle, &d.Title2}, {fldYear, &d.Year2}, {fldGenre, &genre2},
                       {fldComment, &d.Comment2}, {fldLyrics, &d.Lyrics2}, {fldLyricist, &d.Lyricist2}}));
  }

  QJsonArray user;
  for (const TExtraFields& e : d.ExtraFields)
    user.append(QJsonObject{{QStringLiteral("id"), e.ID}, {QStringLiteral("value"), e.Data},
                            {QStringLiteral("comment"), e.IsComment}});
  o.insert(QStringLiteral("userFields"), user);

  QJsonArray pictures;
  for (const TPictureInfo& p : d.Pictures)
    pictures.append(QJsonObject{
        {QStringLiteral("mime"), QString::fromLatin1(p.mime)},
        {QStringLiteral("type"), int(p.ptype)},
        {QStringLiteral("description"), p.Description},
        {QStringLiteral("size"), qint64(p.Data.size())},
        {QStringLiteral("md5"), QString::fromLatin1(QCryptographicHash::hash(p.Data, QCryptographicHash::Md5).toHex())}});
  o.insert(QStringLiteral("pictures"), pictures);

  QJsonObject audio;
  audio.insert(QStringLiteral("bitrate"), d.Bitrate);
  audio.insert(QStringLiteral("mode"), d.Mode);
  audio.insert(QStringLiteral("sampleRate"), d.SampleRate);
  audio.insert(QStringLiteral("duration"), d.Duration);
  audio.insert(QStringLiteral("encoder"), d.EncoderUsed);
  audio.insert(QStringLiteral("vbr"), d.VBR);
  audio.insert(QStringLiteral("version"), d.Version);
  audio.insert(QStringLiteral("layer"), d.Layer);
  audio.insert(QStringLiteral("bits"), d.Bits);
  audio.insert(QStringLiteral("fileSize"), qint64(d.FileSize));
  audio.insert(QStringLiteral("tagSize"), qint64(d.TagSize));
  audio.insert(QStringLiteral("audioStart"), qint64(tag.AudioStart()));
  audio.insert(QStringLiteral("audioSize"), qint64(tag.AudioSize()));
  o.insert(QStringLiteral("audio"), audio);
  return o;
}

int RunRead(const QStringList& args) {
  if (args.isEmpty()) return UsageError(QStringLiteral("read needs at least one FILE"));
  TUNItag tag;
  QJsonArray out;
  bool allOk = true;
  for (const QString& arg : args) {
    const QString file = Absolute(arg);
    const bool ok = tag.ReadFromFile(file);
    allOk = allOk && ok;
    out.append(FileToJson(tag, file, ok));
  }
  std::fputs(QJsonDocument(out).toJson(QJsonDocument::Indented).constData(), stdout);
  return allOk ? 0 : 1;
}

int RunWrite(const QStringList& args) {
  if (args.isEmpty()) return UsageError(QStringLiteral("write needs a FILE"));
  const QString file = Absolute(args.first());
  std::vector<std::pair<int, QString>> sets;
  std::vector<std::pair<QString, QString>> users;
  std::vector<TPictureArg> pictures;
  bool clearPictures = false;
  int iFlg = 0;
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& opt = args[i];
    if (opt == QLatin1String("--clear-pictures")) {
      clearPictures = true;
      continue;
    }
    if (i + 1 >= args.size()) return UsageError(QStringLiteral("option %1 needs a value").arg(opt));
    const QString value = args[++i];
    QString name, text;
    if (opt == QLatin1String("--set")) {
      if (!SplitAssignment(value, &name, &text)) return UsageError(QStringLiteral("--set needs NAME=VALUE"));
      const int index = FieldIndexByScriptName(name);
      if (index < 0) return UsageError(QStringLiteral("unknown field '%1'").arg(name));
      sets.emplace_back(index, text);
    } else if (opt == QLatin1String("--user")) {
      if (!SplitAssignment(value, &name, &text)) return UsageError(QStringLiteral("--user needs NAME=VALUE"));
      users.emplace_back(name, text);
    } else if (opt == QLatin1String("--picture")) {
      pictures.push_back(ParsePictureArg(value));
    } else if (opt == QLatin1String("--tags")) {
      if (value == QLatin1String("both")) iFlg = 0;
      else if (value == QLatin1String("id3v1")) iFlg = 1;
      else if (value == QLatin1String("id3v2")) iFlg = 2;
      else return UsageError(QStringLiteral("--tags takes id3v1, id3v2 or both"));
    } else {
      return UsageError(QStringLiteral("unknown option '%1'").arg(opt));
    }
  }

  if (!CheckWritable(file)) return 1;
  TUNItag tag;
  if (!tag.ReadFromFile(file)) return 1;
  if (clearPictures) tag.ClearPictures();
  for (const auto& [index, value] : sets) tag.FieldSet(index, value);
  for (const auto& [name, value] : users) {
    if (!value.isEmpty()) {
      tag.ExtraFieldSet(name, value);
      continue;
    }
    auto& extra = tag.Data().ExtraFields;  // an empty value clears the field
    std::erase_if(extra, [&name](const TExtraFields& e) { return e.ID.compare(name, Qt::CaseInsensitive) == 0; });
  }
  for (const TPictureArg& p : pictures) {
    QFile f(p.path);
    if (!QFileInfo(p.path).isFile() || !f.open(QIODevice::ReadOnly)) {
      Log(GetMsg(QStringLiteral("msgINVF")) + QStringLiteral(" - ") + QFileInfo(p.path).fileName(),
          p.path + u'\n' + (f.errorString().isEmpty() ? GetMsg(QStringLiteral("msgFNEX")) : f.errorString()),
          lkError);
      return 1;
    }
    const QByteArray data = f.readAll();
    tag.AddPicture(data, QString(), PictureExt(data, p.path), p.type);
  }
  TOneFileBatch batch(QStringLiteral("write"));
  const bool ok = tag.SaveToFile(iFlg, false);
  PrintLine(file + u'\t' + tag.ResultStr());
  return ok ? 0 : 1;
}

int RunRemove(const QStringList& args) {
  if (args.isEmpty()) return UsageError(QStringLiteral("remove needs a FILE"));
  const QString file = Absolute(args.first());
  int iFlg = 0;
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (args[i] != QLatin1String("--tag") || i + 1 >= args.size())
      return UsageError(QStringLiteral("remove takes --tag all|id3v1|id3v2|lyrics3|ape"));
    static const QStringList kinds = {QStringLiteral("all"), QStringLiteral("id3v1"), QStringLiteral("id3v2"),
                                      QStringLiteral("lyrics3"), QStringLiteral("ape")};
    iFlg = int(kinds.indexOf(args[++i]));
    if (iFlg < 0) return UsageError(QStringLiteral("remove takes --tag all|id3v1|id3v2|lyrics3|ape"));
  }
  if (!CheckWritable(file)) return 1;
  TUNItag tag;
  int fileType = 0, family = 0;
  FileTypeFromName(file, &fileType, &family);
  // A tag kind foreign to the file's family (ID3 on an APE-family file, APE on an MP3) is stripped
  // by the forced path, which needs no reader of the file's own format.
  const bool forced = iFlg != 0 && (family == tfID3 ? iFlg == 4 : iFlg != 4 || family != tfAPE);
  bool ok;
  if (forced) {
    if (!CheckFileExists(file)) return 1;
    tag.SetFileName(file);
    TOneFileBatch batch(QStringLiteral("remove"));
    ok = tag.RemoveFromFile(iFlg, true, false);
  } else {
    if (!tag.ReadFromFile(file)) return 1;
    TOneFileBatch batch(QStringLiteral("remove"));
    ok = tag.RemoveFromFile(iFlg, false, true);
  }
  PrintLine(file + u'\t' + tag.ResultStr());
  return ok ? 0 : 1;
}

int RunFormat(const QStringList& args) {
  const QString usage = QStringLiteral("format takes FILE FORMAT [--rename] [--counter N]");
  if (args.size() < 2) return UsageError(usage);
  bool rename = false;
  std::optional<int> counter;
  for (qsizetype i = 2; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--rename")) {
      rename = true;
    } else if (args[i] == QLatin1String("--counter") && i + 1 < args.size()) {
      bool ok = false;
      counter = args[++i].toInt(&ok);
      if (!ok) return UsageError(usage);
    } else {
      return UsageError(usage);
    }
  }
  TUNItag tag;
  if (!tag.ReadFromFile(Absolute(args[0]))) return 1;
  ResetTokenCounter();
  if (counter) SetTokenCounter(*counter);
  PrintLine(tag.ParseValue(args[1], true, rename));
  return 0;
}

int RunUndo(const QStringList& args) {
  if (!args.isEmpty()) return UsageError(QStringLiteral("undo takes no arguments"));
  const QString caption = LastBatchCaption();
  if (!caption.isEmpty()) PrintLine(QStringLiteral("undo\t") + caption);
  QStringList problems, restored;
  const bool ok = UndoLastBatch(&problems, &restored);
  for (const QString& file : restored) PrintLine(QStringLiteral("restored\t") + file);
  for (const QString& problem : problems) PrintLine(QStringLiteral("problem\t") + problem);
  return ok ? 0 : 1;
}

}  // namespace zeb::cli
