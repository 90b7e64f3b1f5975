// zebtagger-cli driven from outside: read, write and remove on copies of the MP3 fixtures.
#include "cli/cli_run.h"
#include "test_files.h"
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using TRun = TCliRun;


// Runs the built program against copies of fixtures in a temporary folder that is removed with the
// fixture, so the fixtures themselves never change. The folder's "home" subfolder is passed as
// ZEBTAGGER_HOME on every Run.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(QFile::exists(kCli)) << "build the zebtagger-cli target first";
  }
  TRun Run(const QStringList& args) { return RunCli(args, dir_.filePath(QStringLiteral("home"))); }
  // read prints a JSON array with one object per file; this expects exactly one object and returns
  // it. Failures are recorded with EXPECT, so the caller still gets the object back and continues.
  QJsonObject ReadJson(const QString& file) {
    const TRun r = Run({QStringLiteral("read"), file});
    EXPECT_EQ(r.rc, 0) << r.err.constData();
    const QJsonArray a = QJsonDocument::fromJson(r.out).array();
    EXPECT_EQ(a.size(), 1);
    return a.first().toObject();
  }
  QString Copy(const QString& fixture, const QString& name) {
    const QString to = dir_.filePath(name);
    EXPECT_TRUE(QFile::copy(QStringLiteral(ZEB_TEST_DATA "/") + fixture, to));
    // Owner read and write are set on the copy so the program can rewrite it, whatever permissions
    // the fixture itself carries.
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return to;
  }
  // The audio bytes the JSON locates must equal the given bytes.
  void ExpectAudio(const QString& file, const QByteArray& audio) {
    // The audio slice is found from audioStart and audioSize in read's output. Callers pass the
    // whole bytes of an untagged fixture, so a match shows that tag writes moved the audio intact.
    const QJsonObject a = ReadJson(file)[QStringLiteral("audio")].toObject();
    const qint64 start = a[QStringLiteral("audioStart")].toInteger();
    const qint64 size = a[QStringLiteral("audioSize")].toInteger();
    EXPECT_EQ(ReadAll(file).mid(start, size), audio) << file.toStdString();
  }
  QTemporaryDir dir_;
};

// The bytes scripts see: keys in byte order, four spaces a level, UTF-8 outside ASCII, short escapes
// where JSON has them, lower-case \u escapes for the other control characters.
TEST_F(CliTest, ReadPrintsTheSameBytesAsAlways) {
  const QString f = Copy(QStringLiteral("mp3/cbr64_mono_44k.mp3"), QStringLiteral("esc.mp3"));
  // The literal is split after "\x01" because a hex escape would otherwise swallow the following
  // hex digit "b". The value mixes control characters, a tab, a quote, a backslash, é and an emoji
  // so that every escaping rule is exercised.
  const QString title = QStringLiteral("a\x01" "b\tc\"q\\ é😀\x1f");
  ASSERT_EQ(Run({QStringLiteral("write"), f, QStringLiteral("--set"), QStringLiteral("Title=") + title}).rc, 0);
  const TRun r = Run({QStringLiteral("read"), f});
  ASSERT_EQ(r.rc, 0) << r.err.constData();
  // The exact prefix pins the layout: the array, then its object at four spaces and nested keys at
  // eight and twelve. "audio" comes first, and "audioSize" leads its object.
  EXPECT_TRUE(r.out.startsWith("[\n    {\n        \"audio\": {\n            \"audioSize\": ")) << r.out.constData();
  EXPECT_TRUE(r.out.contains(QStringLiteral("\"Title\": \"a\\u0001b\\tc\\\"q\\\\ é😀\\u001f\"").toUtf8()))
      << r.out.constData();
  // An empty array is printed over two lines, with its "]" at the indent of its key.
  EXPECT_TRUE(r.out.contains("\"pictures\": [\n        ],\n")) << r.out.constData();
  EXPECT_TRUE(r.out.endsWith("\n    }\n]\n")) << r.out.constData();
  // Parsing the output back yields the original title, so the escapes lose nothing.
  EXPECT_EQ(QJsonDocument::fromJson(r.out).array()[0].toObject()["fields"].toObject()["Title"].toString(), title);
  // Keys of every object in byte order: "fields" < "file" < "fileType", "tagCaption" < "tagExists".
  const QList<QByteArray> order = {"\"audio\"", "\"caption\"", "\"fields\"", "\"file\"", "\"fileType\"", "\"id3v1\"",
                                   "\"id3v2\"", "\"ok\"", "\"pictures\"", "\"tagCaption\"", "\"tagExists\"",
                                   "\"tagFamily\"", "\"userFields\""};
  // Each key is looked up at the eight-space indent of a file object, starting from the previous
  // key's position. EXPECT_GT(next, at - 1) means next >= at, so a missing key (-1) or one found
  // out of order fails. std::max keeps at from moving back after a failure.
  qsizetype at = 0;
  for (const QByteArray& key : order) {
    const qsizetype next = r.out.indexOf("\n        " + key + ": ", at);
    EXPECT_GT(next, at - 1) << key.constData();
    at = std::max(at, next);
  }
}

// --files-from takes the names from a list (here standard input), for more files than a command line
// holds; a blank line is skipped, and the FILE arguments come first.
TEST_F(CliTest, ReadTakesFileNamesFromAList) {
  const QString a = Copy(QStringLiteral("mp3/cbr64_mono_44k.mp3"), QStringLiteral("list a.mp3"));
  const QString b = Copy(QStringLiteral("id3v2/v24_utf8.mp3"), QStringLiteral("list ü.mp3"));
  const QString c = Copy(QStringLiteral("mp3/cbr128_stereo_44k.mp3"), QStringLiteral("c.mp3"));
  // QProcess is used directly instead of RunCli because the list has to be written to the
  // program's standard input.
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("ZEBTAGGER_HOME"), dir_.filePath(QStringLiteral("home")));
  p.setProcessEnvironment(env);
  p.start(kCli, {QStringLiteral("read"), c, QStringLiteral("--files-from"), QStringLiteral("-")});
  ASSERT_TRUE(p.waitForStarted());
  // A space and "ü" in the names show that each whole line is one UTF-8 name; the empty line
  // between them is skipped.
  p.write((a + u'\n' + u'\n' + b + u'\n').toUtf8());
  // Closing the channel gives the program end of input, without which it would wait for more names
  // until the timeout.
  p.closeWriteChannel();
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
  const QJsonArray files = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
  ASSERT_EQ(files.size(), 3);
  // The FILE argument c comes first, then the listed names in list order.
  EXPECT_EQ(files[0].toObject()["file"].toString(), c);
  EXPECT_EQ(files[1].toObject()["file"].toString(), a);
  EXPECT_EQ(files[2].toObject()["file"].toString(), b);
  // A missing list argument is a usage error (2); a list file that does not exist is a run failure
  // (1).
  EXPECT_EQ(Run({QStringLiteral("read"), QStringLiteral("--files-from")}).rc, 2);
  EXPECT_EQ(Run({QStringLiteral("read"), QStringLiteral("--files-from"), dir_.filePath(QStringLiteral("none.txt"))}).rc, 1);
}

TEST_F(CliTest, ReadGivesTheContractKeys) {
  const QString a = Copy(QStringLiteral("id3v2/v24_utf8.mp3"), QStringLiteral("a.mp3"));
  const QString b = Copy(QStringLiteral("mp3/cbr128_stereo_44k.mp3"), QStringLiteral("b.mp3"));
  const TRun r = Run({QStringLiteral("read"), a, b});
  ASSERT_EQ(r.rc, 0) << r.err.constData();
  const QJsonArray files = QJsonDocument::fromJson(r.out).array();
  ASSERT_EQ(files.size(), 2);
  const QJsonObject o = files[0].toObject();
  for (const char* key : {"file", "ok", "fileType", "tagFamily", "caption", "tagCaption", "tagExists", "fields",
                          "id3v1", "id3v2", "userFields", "pictures", "audio"})
    EXPECT_TRUE(o.contains(QLatin1String(key))) << key;
  EXPECT_EQ(o["file"].toString(), a);
  EXPECT_TRUE(o["ok"].toBool());
  // For this fixture read reports fileType 1 with caption "Mp3".
  EXPECT_EQ(o["fileType"].toInt(), 1);
  EXPECT_EQ(o["caption"].toString(), QStringLiteral("Mp3"));
  EXPECT_EQ(o["tagCaption"].toString(), QStringLiteral("ID3 v2.4"));
  // One character per tag kind: this fixture has only ID3v2, so "010". Writing both gives "110",
  // and removing ID3v2 afterwards gives "100", which places ID3v1 first.
  EXPECT_EQ(o["tagExists"].toString(), QStringLiteral("010"));
  EXPECT_EQ(o["fields"].toObject()["Title"].toString(), QStringLiteral("UTF-8 é日"));
  EXPECT_EQ(o["id3v2"].toObject()["Artist"].toString(), QStringLiteral("Artïst"));
  ASSERT_EQ(o["pictures"].toArray().size(), 1);
  const QJsonObject pic = o["pictures"].toArray()[0].toObject();
  EXPECT_EQ(pic["type"].toInt(), 4);
  EXPECT_EQ(pic["mime"].toString(), QStringLiteral("image/png"));
  const QJsonObject audio = o["audio"].toObject();
  for (const char* key : {"bitrate", "mode", "sampleRate", "duration", "encoder", "vbr", "version", "layer",
                          "bits", "fileSize", "tagSize", "audioStart", "audioSize"})
    EXPECT_TRUE(audio.contains(QLatin1String(key))) << key;
  EXPECT_EQ(audio["sampleRate"].toString(), QStringLiteral("22050"));
  // The second fixture has no tags, so its audio spans the whole file and audioSize equals the
  // file size.
  EXPECT_EQ(files[1].toObject()["audio"].toObject()["audioSize"].toInteger(), ReadAll(b).size());
}

TEST_F(CliTest, WriteReadBackAndRemoveKeepAudio) {
  const QString f = Copy(QStringLiteral("mp3/cbr128_stereo_44k.mp3"), QStringLiteral("a.mp3"));
  const QByteArray original = ReadAll(f);
  const QString png = dir_.filePath(QStringLiteral("cover.png"));
  const QByteArray pngBytes("\x89PNG\r\n\x1a\n-not-really-an-image", 28);
  {
    QFile out(png);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(pngBytes);
  }
  // Field names on --set match without case ("title", "ARTIST"), and the ":4" suffix on the
  // picture path sets its picture type to 4.
  TRun r = Run({QStringLiteral("write"), f, QStringLiteral("--set"), QStringLiteral("title=Song"),
                QStringLiteral("--set"), QStringLiteral("ARTIST=Band"), QStringLiteral("--set"),
                QStringLiteral("Track=3/12"), QStringLiteral("--user"), QStringLiteral("MY FIELD=mine"),
                QStringLiteral("--picture"), png + QStringLiteral(":4")});
  ASSERT_EQ(r.rc, 0) << r.err.constData();
  EXPECT_TRUE(r.out.contains("ID3v1:updated ID3v2:updated"));
  QJsonObject o = ReadJson(f);
  EXPECT_EQ(o["tagExists"].toString(), QStringLiteral("110"));
  EXPECT_EQ(o["fields"].toObject()["Title"].toString(), QStringLiteral("Song"));
  EXPECT_EQ(o["fields"].toObject()["Artist"].toString(), QStringLiteral("Band"));
  // ID3v1 keeps only the track number, so "3/12" is stored as "3".
  EXPECT_EQ(o["id3v1"].toObject()["Track"].toString(), QStringLiteral("3"));
  ASSERT_EQ(o["userFields"].toArray().size(), 1);
  EXPECT_EQ(o["userFields"].toArray()[0].toObject()["id"].toString(), QStringLiteral("MY FIELD"));
  EXPECT_EQ(o["userFields"].toArray()[0].toObject()["value"].toString(), QStringLiteral("mine"));
  ASSERT_EQ(o["pictures"].toArray().size(), 1);
  const QJsonObject pic = o["pictures"].toArray()[0].toObject();
  EXPECT_EQ(pic["type"].toInt(), 4);
  EXPECT_EQ(pic["mime"].toString(), QStringLiteral("image/png"));
  // The md5 in read's output is the hex digest of the picture bytes exactly as given, which shows
  // the file was stored unchanged.
  EXPECT_EQ(pic["md5"].toString(),
            QString::fromLatin1(QCryptographicHash::hash(pngBytes, QCryptographicHash::Md5).toHex()));
  ExpectAudio(f, original);

  // Empty values clear; pictures can be dropped.
  r = Run({QStringLiteral("write"), f, QStringLiteral("--set"), QStringLiteral("Title="), QStringLiteral("--user"),
           QStringLiteral("my field="), QStringLiteral("--clear-pictures")});
  ASSERT_EQ(r.rc, 0) << r.err.constData();
  o = ReadJson(f);
  EXPECT_FALSE(o["fields"].toObject().contains(QStringLiteral("Title")));
  EXPECT_TRUE(o["userFields"].toArray().isEmpty());
  EXPECT_TRUE(o["pictures"].toArray().isEmpty());
  ExpectAudio(f, original);

  r = Run({QStringLiteral("remove"), f, QStringLiteral("--tag"), QStringLiteral("id3v2")});
  ASSERT_EQ(r.rc, 0) << r.err.constData();
  EXPECT_TRUE(r.out.contains("ID3v2:removed"));
  EXPECT_EQ(ReadJson(f)["tagExists"].toString(), QStringLiteral("100"));
  ExpectAudio(f, original);

  r = Run({QStringLiteral("remove"), f});
  ASSERT_EQ(r.rc, 0) << r.err.constData();
  // With ID3v2 already gone, remove reports it as N/A. Once both tags are removed, the file is
  // back to the fixture's bytes exactly.
  EXPECT_TRUE(r.out.contains("ID3v1:removed ID3v2 N/A"));
  EXPECT_EQ(ReadAll(f), original);
}

// write and remove are batches of one file: undo gives back the bytes of before, and a file of a
// type whose tags are read only is an error, never a success that wrote nothing.
TEST_F(CliTest, WriteAndRemoveAreUndoneAndReadOnlyTypesFail) {
  const QString f = Copy(QStringLiteral("id3v2/v23_latin1.mp3"), QStringLiteral("u.mp3"));
  const QByteArray original = ReadAll(f);
  const QStringList changes[] = {
      {QStringLiteral("write"), f, QStringLiteral("--set"), QStringLiteral("Title=") + QString(3000, u'x')},
      {QStringLiteral("write"), f, QStringLiteral("--set"), QStringLiteral("Album=B"), QStringLiteral("--tags"),
       QStringLiteral("id3v1")},
      {QStringLiteral("remove"), f},
  };
  // Each change is followed at once by undo, whose output starts with "undo", a tab and the
  // command undone. The file must then equal the original bytes, including after a 3000-character
  // title.
  for (const QStringList& change : changes) {
    SCOPED_TRACE(change.join(u' ').left(80).toStdString());
    TRun r = Run(change);
    ASSERT_EQ(r.rc, 0) << r.err.constData();
    r = Run({QStringLiteral("undo")});
    EXPECT_EQ(r.rc, 0) << r.out.constData();
    EXPECT_TRUE(r.out.startsWith("undo\t" + change[0].toUtf8() + "\n")) << r.out.constData();
    EXPECT_EQ(ReadAll(f), original);
  }

  const QString wav = Copy(QStringLiteral("streams/pcm16_stereo_8k.wav"), QStringLiteral("w.wav"));
  const QByteArray wavBytes = ReadAll(wav);
  const QStringList refused[] = {
      {QStringLiteral("write"), wav, QStringLiteral("--set"), QStringLiteral("Title=X")},
      {QStringLiteral("remove"), wav},
      {QStringLiteral("remove"), wav, QStringLiteral("--tag"), QStringLiteral("id3v1")},
  };
  // A WAV file is read but its tags are refused for writing and removal. Each such call exits with
  // 1 and the message, and leaves the bytes as they were.
  for (const QStringList& args : refused) {
    const TRun r = Run(args);
    EXPECT_EQ(r.rc, 1) << args.join(u' ').toStdString();
    EXPECT_TRUE(r.err.contains("can be read but not written")) << r.err.constData();
    EXPECT_EQ(ReadAll(wav), wavBytes);
  }
}

TEST_F(CliTest, WriteOnlyTheChosenTag) {
  const QString f = Copy(QStringLiteral("mp3/vbr_v4_44k.mp3"), QStringLiteral("a.mp3"));
  const QByteArray original = ReadAll(f);
  TRun r = Run({QStringLiteral("write"), f, QStringLiteral("--set"), QStringLiteral("Album=Only v1"),
                QStringLiteral("--tags"), QStringLiteral("id3v1")});
  // Writing only ID3v1 to an untagged file appends exactly its last 128 bytes and leaves
  // everything before them as the original, so the file equals the original plus those 128 bytes.
  ASSERT_EQ(r.rc, 0) << r.err.constData();
  EXPECT_EQ(ReadJson(f)["tagExists"].toString(), QStringLiteral("100"));
  EXPECT_EQ(ReadAll(f), original + ReadAll(f).right(128));
  // A write with --tags id3v2 and no --set carries the values already read, here the ID3v1 album,
  // into the new ID3v2 tag.
  r = Run({QStringLiteral("write"), f, QStringLiteral("--tags"), QStringLiteral("id3v2")});
  ASSERT_EQ(r.rc, 0) << r.err.constData();
  EXPECT_EQ(ReadJson(f)["id3v2"].toObject()["Album"].toString(), QStringLiteral("Only v1"));
  ExpectAudio(f, original);
}

TEST_F(CliTest, FailuresAndUsageErrors) {
  const QString missing = dir_.filePath(QStringLiteral("missing.mp3"));
  // Each command names the missing file by its base name in the error and exits with 1.
  for (const QString& cmd : {QStringLiteral("read"), QStringLiteral("write"), QStringLiteral("remove")}) {
    const TRun r = Run({cmd, missing});
    EXPECT_EQ(r.rc, 1) << cmd.toStdString();
    EXPECT_TRUE(r.err.contains("INVALID file - missing.mp3")) << r.err.constData();
    EXPECT_TRUE(r.err.contains("File does not exist ?!")) << r.err.constData();
  }
  // One bad file among good ones fails the whole run but still lists every file.
  const QString good = Copy(QStringLiteral("mp3/cbr64_mono_44k.mp3"), QStringLiteral("g.mp3"));
  const TRun r = Run({QStringLiteral("read"), good, missing});
  EXPECT_EQ(r.rc, 1);
  const QJsonArray a = QJsonDocument::fromJson(r.out).array();
  ASSERT_EQ(a.size(), 2);
  EXPECT_TRUE(a[0].toObject()["ok"].toBool());
  EXPECT_FALSE(a[1].toObject()["ok"].toBool());

  // An unknown field name or tag name is a usage error (2), not a run failure.
  EXPECT_EQ(Run({QStringLiteral("write"), good, QStringLiteral("--set"), QStringLiteral("NoSuchField=1")}).rc, 2);
  EXPECT_EQ(Run({QStringLiteral("remove"), good, QStringLiteral("--tag"), QStringLiteral("vorbis")}).rc, 2);
  EXPECT_EQ(Run({QStringLiteral("--version")}).rc, 0);
}

TEST_F(CliTest, MutagenReadsWhatWeWrite) {
  QString python;
  // The first interpreter that can import mutagen is used; if none can, the test is skipped rather
  // than failed.
  for (const QString& candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")})
    if (QProcess::execute(candidate, {QStringLiteral("-c"), QStringLiteral("import mutagen")}) == 0) {
      python = candidate;
      break;
    }
  if (python.isEmpty()) GTEST_SKIP() << "python3-mutagen is not installed";
  const QString f = Copy(QStringLiteral("mp3/cbr128_stereo_44k.mp3"), QStringLiteral("a.mp3"));
  const TRun r = Run({QStringLiteral("write"), f, QStringLiteral("--set"), QStringLiteral("Title=日本語")});
  ASSERT_EQ(r.rc, 0) << r.err.constData();
  QProcess py;
  // The script writes the TIT2 text as raw UTF-8 bytes to standard output, so the console encoding
  // cannot alter the comparison.
  py.start(python, {QStringLiteral("-c"),
                    QStringLiteral("import sys\nfrom mutagen.id3 import ID3\n"
                                   "sys.stdout.buffer.write(ID3(sys.argv[1])['TIT2'].text[0].encode('utf-8'))"),
                    f});
  ASSERT_TRUE(py.waitForFinished(30000));
  EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()), QStringLiteral("日本語")) << py.readAllStandardError().constData();
}

}  // namespace

// This test is not in the fixture because it writes its own zeb.ini before the first run. trkpad=2
// pads the track to three digits, and numberpad=2 pads the counter to three.
TEST(CliFormat, ExpandsTokensForAFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString home = dir.filePath(QStringLiteral("home"));
  ASSERT_TRUE(QDir().mkpath(home));
  {
    QFile ini(home + QStringLiteral("/zeb.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Rename]\ntrkpad=2\ntrkpadtags=1\n[General]\nnumberpad=2\n");
  }
  const QString file = dir.filePath(QStringLiteral("Album/Latin Artist - Cafe.mp3"));
  ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Album"))));
  ASSERT_TRUE(QFile::copy(QStringLiteral(ZEB_TEST_DATA "/id3v2/v23_latin1.mp3"), file));
  // The lambda prepends "format" to every call. It reads the exit code without checking how the
  // process ended.
  auto run = [&](const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZEBTAGGER_HOME"), home);
    p.setProcessEnvironment(env);
    p.start(kCli, QStringList{QStringLiteral("format")} + args);
    EXPECT_TRUE(p.waitForFinished(30000));
    return TRun{p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
  };
  struct Case { QStringList args; const char* out; };
  // Tokens are filled from the tags, the folder ("%D%" is "Album") and the parts of the file name
  // split at " - " ("%F2%" is "Cafe"). --rename applies the track padding, giving "003/012". Each
  // "%#%" takes the next counter value, and --counter sets the start.
  const Case cases[] = {
      {{file, QStringLiteral("%A% - %T%")}, "Latin Artist - Café Title\n"},
      {{file, QStringLiteral("%R% [%D%] %F2%")}, "03/12 [Album] Cafe\n"},
      {{file, QStringLiteral("%R%"), QStringLiteral("--rename")}, "003/012\n"},
      {{file, QStringLiteral("%#%-%#%")}, "001-002\n"},  // counter from numberstart, padded by numberpad
      {{file, QStringLiteral("%#%-%#%"), QStringLiteral("--counter"), QStringLiteral("41")}, "041-042\n"},
      {{file, QStringLiteral("plain")}, "plain\n"},
  };
  for (const Case& c : cases) {
    const TRun r = run(c.args);
    EXPECT_EQ(r.rc, 0) << r.err.constData();
    EXPECT_EQ(r.out, QByteArray(c.out)) << c.out;
  }
  // A missing template, a non-numeric counter and an unknown option are usage errors. A missing
  // file exits with 1 and prints nothing to standard output.
  EXPECT_EQ(run({file}).rc, 2);
  EXPECT_EQ(run({file, QStringLiteral("%A%"), QStringLiteral("--counter"), QStringLiteral("x")}).rc, 2);
  EXPECT_EQ(run({file, QStringLiteral("%A%"), QStringLiteral("--bogus")}).rc, 2);
  const TRun missing = run({dir.filePath(QStringLiteral("none.mp3")), QStringLiteral("%A%")});
  EXPECT_EQ(missing.rc, 1);
  EXPECT_TRUE(missing.out.isEmpty());
}

// update: "Artist - Title.mp3" files get their tags from the name and are renamed by the format; the
// dry run shows exactly that first and changes nothing.
TEST_F(CliTest, UpdateTagsAndRenamesFromFileNames) {
  const QString folder = dir_.filePath(QStringLiteral("music"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString a = Copy(QStringLiteral("mp3/cbr128_stereo_44k.mp3"), QStringLiteral("music/Band One - Song A.mp3"));
  const QString b = Copy(QStringLiteral("mp3/cbr64_mono_44k.mp3"), QStringLiteral("music/Band Two - Song B.mp3"));
  const QByteArray aBytes = ReadAll(a), bBytes = ReadAll(b);
  const QStringList args = {QStringLiteral("update"), folder, QStringLiteral("--template"), QStringLiteral("Artist=%F1%"),
                            QStringLiteral("--template"), QStringLiteral("title=%F2%"), QStringLiteral("--mode"),
                            QStringLiteral("both"), QStringLiteral("--rename"), QStringLiteral("%T% (%A%)")};

  // The dry run prints one JSON object per file, in order. The template key "title" comes back as
  // "Title". Both files' bytes are then checked as unchanged.
  TRun r = Run(args + QStringList{QStringLiteral("--dry-run")});
  ASSERT_EQ(r.rc, 0) << r.err.constData();
  const QList<QByteArray> lines = r.out.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 2);
  const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
  EXPECT_EQ(first["file"].toString(), a);
  EXPECT_EQ(first["newName"].toString(), QStringLiteral("Song A (Band One).mp3"));
  EXPECT_EQ(first["fields"].toObject(),
            (QJsonObject{{QStringLiteral("Artist"), QStringLiteral("Band One")}, {QStringLiteral("Title"), QStringLiteral("Song A")}}));
  EXPECT_EQ(ReadAll(a), aBytes);
  EXPECT_EQ(ReadAll(b), bBytes);

  r = Run(args);
  ASSERT_EQ(r.rc, 0) << r.err.constData();
  const QString movedA = folder + QStringLiteral("/Song A (Band One).mp3");
  // Each applied row is printed as the new path, a tab, the tag results, then "|Success".
  EXPECT_TRUE(r.out.contains((movedA + QStringLiteral("\tID3v1:updated ID3v2:updated|Success\n")).toUtf8())) << r.out.constData();
  EXPECT_FALSE(QFile::exists(a));
  const QJsonObject o = ReadJson(folder + QStringLiteral("/Song B (Band Two).mp3"));
  EXPECT_EQ(o["fields"].toObject()["Artist"].toString(), QStringLiteral("Band Two"));
  EXPECT_EQ(o["fields"].toObject()["Title"].toString(), QStringLiteral("Song B"));

  // The journal of that run brings both files back, names and bytes.
  r = Run({QStringLiteral("undo")});
  ASSERT_EQ(r.rc, 0) << r.out.constData() << r.err.constData();
  EXPECT_EQ(ReadAll(a), aBytes);
  EXPECT_EQ(ReadAll(b), bBytes);
  EXPECT_FALSE(QFile::exists(movedA));
}

// A stored template preset chosen by name; an unknown name is a usage error.
TEST_F(CliTest, UpdateWithTemplatePreset) {
  const QString home = dir_.filePath(QStringLiteral("home"));
  ASSERT_TRUE(QDir().mkpath(home));
  QFile ini(home + QStringLiteral("/zeb.ini"));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  // A preset stored under the [TagPresets] list is selected here by "live". Its checks "001" apply
  // only the third value, which lands in Album and leaves Artist unset.
  ini.write("[TagPresets]\npreset0=$$$Live\n[$$$Live]\nchecks=001\nvalues=\"x,x,\"From Preset\"\"\n");
  ini.close();
  const QString f = Copy(QStringLiteral("mp3/cbr128_stereo_44k.mp3"), QStringLiteral("p.mp3"));
  const TRun r = Run({QStringLiteral("update"), f, QStringLiteral("--preset"), QStringLiteral("live")});
  ASSERT_EQ(r.rc, 0) << r.err.constData();
  const QJsonObject fields = ReadJson(f)["fields"].toObject();
  EXPECT_EQ(fields["Album"].toString(), QStringLiteral("From Preset"));
  EXPECT_FALSE(fields.contains(QStringLiteral("Artist")));
  // A preset name with no stored preset is a usage error.
  EXPECT_EQ(Run({QStringLiteral("update"), f, QStringLiteral("--preset"), QStringLiteral("none")}).rc, 2);
}

// Two files that would take the same name: both are found before writing, keep their own names
// with the reason as their result, and the exit status says so. A second run writes nothing.
TEST_F(CliTest, UpdateRenameCollisionFails) {
  const QString folder = dir_.filePath(QStringLiteral("music"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString a = Copy(QStringLiteral("mp3/cbr128_stereo_44k.mp3"), QStringLiteral("music/a.mp3"));
  const QString b = Copy(QStringLiteral("mp3/cbr64_mono_44k.mp3"), QStringLiteral("music/b.mp3"));
  const QStringList args = {QStringLiteral("update"), a, b, QStringLiteral("--template"), QStringLiteral("TITLE=same"),
                            QStringLiteral("--mode"), QStringLiteral("both"), QStringLiteral("--rename"), QStringLiteral("%T%")};
  // Both files would be renamed to "same.mp3". Their tags are still written, but each keeps its
  // name with the collision reason as its result, and the run exits with 1. No rename is
  // attempted, so no rename error reaches standard error.
  TRun r = Run(args);
  EXPECT_EQ(r.rc, 1);
  for (const QString& f : {a, b})
    EXPECT_TRUE(r.out.contains(
        (f + QStringLiteral("\tID3v1:updated ID3v2:updated|Not renamed: Another row gets the same name\n")).toUtf8()))
        << r.out.constData();
  EXPECT_FALSE(r.err.contains("Cannot rename file!!"));
  EXPECT_TRUE(QFile::exists(a));
  EXPECT_TRUE(QFile::exists(b));
  EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/same.mp3")));
  const QByteArray aBytes = ReadAll(a);
  // On the second run the tags already match, so the result reads "Unchanged" with the same
  // reason, and the bytes stay as they were.
  r = Run(args);
  EXPECT_TRUE(r.out.contains((a + QStringLiteral("\tUnchanged|Not renamed: Another row gets the same name\n")).toUtf8()))
      << r.out.constData();
  EXPECT_EQ(ReadAll(a), aBytes);
  // An unknown --mode value is a usage error.
  EXPECT_EQ(Run({QStringLiteral("update"), a, QStringLiteral("--mode"), QStringLiteral("sideways")}).rc, 2);
}
