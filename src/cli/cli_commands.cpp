#include "cli/cli_commands.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/base/event_log.h"
#include "app/base/journal.h"
#include "app/base/messages.h"
#include "cli/json_out.h"
#include "formats/tag_common.h"
#include "formats/tag_tokens.h"
#include "formats/tag_uni.h"

namespace zeb::cli {

int UsageError(const QString& text, const char* usage) {
  std::fprintf(stderr, "zebtagger-cli: %s\n", qPrintable(text));
  if (usage) std::fprintf(stderr, "%s\n", usage);
  return 2;
}

namespace {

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

const std::vector<int>& FieldsByScriptName() {
  static const std::vector<int> order = [] {
    std::vector<int> v;
    for (int i = fldTrack; i <= kLastTagField; ++i) v.push_back(i);
    std::stable_sort(v.begin(), v.end(), [](int a, int b) {
      return std::strcmp(FieldCatalogue()[std::size_t(a)].scriptName, FieldCatalogue()[std::size_t(b)].scriptName) < 0;
    });
    return v;
  }();
  return order;
}

namespace {

const char* ScriptName(int field) { return FieldCatalogue()[std::size_t(field)].scriptName; }

// The fields of the two ID3 views of an MP3 or AAC file, and their order as keys.
constexpr std::array<int, 9> kViewFields = {fldTrack, fldArtist, fldAlbum,  fldTitle,   fldYear,
                                            fldGenre, fldComment, fldLyrics, fldLyricist};

const std::array<std::size_t, 9>& ViewKeyOrder() {
  static const std::array<std::size_t, 9> order = [] {
    std::array<std::size_t, 9> o;
    for (std::size_t i = 0; i < o.size(); ++i) o[i] = i;
    std::sort(o.begin(), o.end(), [](std::size_t a, std::size_t b) {
      return std::strcmp(ScriptName(kViewFields[a]), ScriptName(kViewFields[b])) < 0;
    });
    return o;
  }();
  return order;
}

// One view: its non-empty values (given in the order of kViewFields) by script name.
void WriteView(TPrettyJson& w, const std::array<const QString*, 9>& values) {
  w.StartObject();
  for (const std::size_t i : ViewKeyOrder()) {
    if (values[i]->isEmpty()) continue;
    w.Name(ScriptName(kViewFields[i]));
    w.Text(*values[i]);
  }
  w.EndObject();
}

// The MD5 of a picture. Every track of an album tends to carry the same cover, so the sums of the last
// few pictures are kept with their bytes: comparing bytes costs a small part of hashing them.
const QByteArray& PictureMd5(const QByteArray& data) {
  constexpr qsizetype kLargest = 4 << 20;  // what the memo may hold at most: 8 pictures of 4 MiB
  if (data.size() > kLargest) {
    static QByteArray large;
    large = QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
    return large;
  }
  struct TEntry {
    QByteArray data, hex;  // data shares the tag's buffer: no copy
  };
  static std::array<TEntry, 8> recent;
  static std::size_t next = 0;
  for (const TEntry& e : recent)
    if (!e.hex.isEmpty() && e.data.size() == data.size() && e.data == data) return e.hex;
  TEntry& e = recent[next++ % recent.size()];
  e.hex = QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
  e.data = data;
  return e.hex;
}

}  // namespace

void WriteFileJson(TPrettyJson& w, const TUNItag& tag, const QString& file, bool ok) {
  // The keys of every object in byte order of their names, as the output always had them.
  w.StartObject();
  if (!ok) {
    if (!TagLastError().isEmpty()) {
      w.Name("error");
      w.Text(TagLastError());
    }
    w.Name("file");
    w.Text(file);
    w.Name("ok");
    w.Bool(false);
    w.EndObject();
    return;
  }
  const TTagData& d = tag.Data();
  const bool id3Views = tag.FileType() == ftMP3 || tag.FileType() == ftAAC;

  w.Name("audio");
  w.StartObject();
  w.Name("audioSize");
  w.Int64(tag.AudioSize());
  w.Name("audioStart");
  w.Int64(tag.AudioStart());
  w.Name("bitrate");
  w.Text(d.Bitrate);
  w.Name("bits");
  w.Int(d.Bits);
  w.Name("duration");
  w.Int(d.Duration);
  w.Name("encoder");
  w.Text(d.EncoderUsed);
  w.Name("fileSize");
  w.Int64(d.FileSize);
  w.Name("layer");
  w.Text(d.Layer);
  w.Name("mode");
  w.Text(d.Mode);
  w.Name("sampleRate");
  w.Text(d.SampleRate);
  w.Name("tagSize");
  w.Int64(d.TagSize);
  w.Name("vbr");
  w.Bool(d.VBR);
  w.Name("version");
  w.Text(d.Version);
  w.EndObject();

  w.Name("caption");
  w.Text(tag.Caption());

  w.Name("fields");
  w.StartObject();
  const QString genre = tag.Genre();  // the genre as shown, not as stored
  for (const int i : FieldsByScriptName()) {
    const QString& value = i == fldGenre ? genre : d.Fields[std::size_t(i)];
    if (value.isEmpty()) continue;
    w.Name(ScriptName(i));
    w.Text(value);
  }
  w.EndObject();

  w.Name("file");
  w.Text(file);
  w.Name("fileType");
  w.Int(tag.FileType());

  if (id3Views) {
    w.Name("id3v1");
    WriteView(w, {&d.Track1, &d.Artist1, &d.Album1, &d.Title1, &d.Year1, &d.Genre1, &d.Comment1, &d.Lyrics1,
                  &d.Lyricist1});
    const QString genre2 = tag.Genre2();
    w.Name("id3v2");
    WriteView(w, {&d.Track2, &d.Artist2, &d.Album2, &d.Title2, &d.Year2, &genre2, &d.Comment2, &d.Lyrics2,
                  &d.Lyricist2});
  }

  w.Name("ok");
  w.Bool(true);

  w.Name("pictures");
  w.StartArray();
  for (const TPictureInfo& p : d.Pictures) {
    w.StartObject();
    w.Name("description");
    w.Text(p.Description);
    w.Name("md5");
    w.Latin1(PictureMd5(p.Data));
    w.Name("mime");
    w.Latin1(p.mime);
    w.Name("size");
    w.Int64(p.Data.size());
    w.Name("type");
    w.Int(p.ptype);
    w.EndObject();
  }
  w.EndArray();

  w.Name("tagCaption");
  w.Text(tag.TagCaption());
  w.Name("tagExists");
  w.Text(tag.TagExistsToString());
  w.Name("tagFamily");
  w.Int(tag.TagFamily());

  w.Name("userFields");
  w.StartArray();
  for (const TExtraFields& e : d.ExtraFields) {
    w.StartObject();
    w.Name("comment");
    w.Bool(e.IsComment);
    w.Name("id");
    w.Text(e.ID);
    w.Name("value");
    w.Text(e.Data);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
}

namespace {

// The FILE arguments of read, then, for --files-from LIST, the lines of LIST ("-": standard input).
// The list is read as the files are, so that its length costs no memory.
class TFileArgs {
 public:
  // An empty text when the arguments are well formed, else the usage error.
  QString Parse(const QStringList& args) {
    for (qsizetype i = 0; i < args.size(); ++i) {
      if (args[i] == QLatin1String("--files-from")) {
        if (i + 1 >= args.size()) return QStringLiteral("--files-from needs a LIST (\"-\" for standard input)");
        if (!listName_.isEmpty()) return QStringLiteral("--files-from may be given once");
        listName_ = args[++i];
      } else {
        files_ << args[i];
      }
    }
    if (files_.isEmpty() && listName_.isEmpty()) return QStringLiteral("read needs at least one FILE");
    return QString();
  }
  bool Open() {
    if (listName_.isEmpty()) return true;
    list_ = listName_ == QLatin1String("-") ? stdin : std::fopen(QFile::encodeName(listName_).constData(), "r");
    if (!list_) std::fprintf(stderr, "zebtagger-cli: cannot open %s\n", qPrintable(listName_));
    return list_ != nullptr;
  }
  ~TFileArgs() {
    if (list_ && list_ != stdin) std::fclose(list_);
    std::free(line_);
  }
  // The next file name; false after the last.
  bool Next(QString* file) {
    if (next_ < files_.size()) {
      *file = files_[next_++];
      return true;
    }
    while (list_) {
      const ssize_t n = ::getline(&line_, &capacity_, list_);
      if (n < 0) return false;
      qsizetype len = n;
      while (len > 0 && (line_[len - 1] == '\n' || line_[len - 1] == '\r')) --len;
      if (len == 0) continue;  // blank lines separate nothing
      *file = QFile::decodeName(QByteArray::fromRawData(line_, len));
      return true;
    }
    return false;
  }

 private:
  QStringList files_;
  qsizetype next_ = 0;
  QString listName_;
  std::FILE* list_ = nullptr;
  char* line_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace

int RunRead(const QStringList& args) {
  TFileArgs files;
  const QString error = files.Parse(args);
  if (!error.isEmpty()) return UsageError(error);
  if (!files.Open()) return 1;
  TJsonStream out(stdout);
  TPrettyJson w(out);
  w.StartArray();
  TUNItag tag;
  bool allOk = true;
  QString arg;
  while (files.Next(&arg)) {
    const QString file = Absolute(arg);
    const bool ok = tag.ReadFromFile(file);
    allOk = allOk && ok;
    WriteFileJson(w, tag, file, ok);
    out.EndItem();
  }
  w.EndArray();
  out.Put('\n');
  out.Finish();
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
