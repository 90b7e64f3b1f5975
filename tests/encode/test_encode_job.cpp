// The encode and decode jobs with the real Debian tools on small fixtures: every source kind a job
// reads, tags carried over (checked with mutagen), the source touched only after the new file is in
// place, undo of the whole job, and the faults of running tools: a tool that fails, an abort while
// tools run, names a shell would take for commands, an unrelated file under the target's name.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

#include "app/base/event_log.h"
#include "app/base/journal.h"
#include "encode/encode_job.h"
#include "encode/encode_presets.h"
#include "formats/tag_uni.h"
#include "test_app.h"
#include "test_files.h"
#include "test_tools.h"
#include "workbench/music_folder_test.h"

using namespace zeb;

namespace {

const QString kData = QStringLiteral(ZEB_TEST_DATA);

struct TResult {
  QString source, newFile, error;
};

// mutagen's view of a file: its type name and its title/artist, whatever the tag kind.
QJsonObject MutagenTags(const QString& file) {
  const QByteArray out = ToolOutput(
      QStringLiteral("/usr/bin/python3"),
      {QStringLiteral("-c"),
       QStringLiteral("import sys, json, mutagen\n"
                      "f = mutagen.File(sys.argv[1])\n"
                      "def get(*keys):\n"
                      "    for k in keys:\n"
                      "        if f.tags is not None and k in f.tags:\n"
                      "            v = f.tags[k]\n"
                      "            return str(v.text[0]) if hasattr(v, 'text') else str(v[0] if isinstance(v, list) else v)\n"
                      "    return ''\n"
                      "print(json.dumps({'type': type(f).__name__, 'title': get('TIT2', 'title', 'Title'),\n"
                      "                  'artist': get('TPE1', 'artist', 'Artist')}))\n"),
       file});
  return QJsonDocument::fromJson(out).object();
}

bool Alive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

class EncodeJobTest : public MusicFolderTest {
 protected:
  void SetUp() override {
    MusicFolderTest::SetUp();
    TestApp();
    for (const char* tool : {"lame", "oggenc", "oggdec", "mpcenc", "mpcdec", "flac"})
      if (FindTool(QLatin1String(tool)).isEmpty()) GTEST_SKIP() << tool << " is not installed (./zeb setup installs it)";
  }

  // A copy of a fixture in the music folder under name, with a title and an artist written by our
  // own tag writer.
  QString Source(const QString& fixture, const QString& name, bool tagged = true) {
    const QString path = root_ + u'/' + name;
    EXPECT_TRUE(QFile::copy(kData + u'/' + fixture, path));
    QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (tagged) {
      TUNItag tag;
      EXPECT_TRUE(tag.ReadFromFile(path));
      tag.FieldSet(fldTitle, QStringLiteral("Zeb Title"));
      tag.FieldSet(fldArtist, QStringLiteral("Zeb Artist"));
      EXPECT_TRUE(tag.SaveToFile()) << tag.ResultStr().toStdString();
    }
    return path;
  }

  // A tool of the test's own in the settings folder's Bin/, found before the real one.
  void FakeTool(const QString& name, const QByteArray& script) {
    const QString bin = QDir(qEnvironmentVariable("ZEBTAGGER_HOME")).filePath(QStringLiteral("Bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString path = bin + u'/' + name;
    WriteAll(path, "#!/bin/sh\n" + script);
    QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }

  std::vector<TResult> Run(TEncodeJob& job, const QStringList& files) {
    std::vector<TResult> results;
    QObject::connect(&job, &TEncodeJob::FileDone, [&](const QString& s, const QString& n, const QString& e) {
      results.push_back({s, n, e});
    });
    QObject::connect(&job, &TEncodeJob::LogLine, [this](const QString& l) { log_ << l; });
    job.AddSources(files);
    job.RunToEnd();
    return results;
  }

  std::vector<TResult> Run(int kind, const QString& switches, int source, const QStringList& files) {
    TEncodeJob job;
    job.SetOptions({kind, switches, source, QString(), nullptr});
    return Run(job, files);
  }

  QStringList log_;
};

}  // namespace

// Re-encoding an MP3 into its own folder: the new file takes the source's name (the source's old
// bytes are kept by the journal), the tags come along, and undo brings the original back.
TEST_F(EncodeJobTest, Mp3ToMp3InPlaceWithLeave) {
  const QString src = Source(QStringLiteral("mp3/cbr128_stereo_44k.mp3"), QStringLiteral("song.mp3"));
  const QByteArray before = ReadAll(src);
  const auto r = Run(jkLame, QStringLiteral("-b 64"), shLeave, {src});
  ASSERT_EQ(r.size(), 1u);
  ASSERT_TRUE(r[0].error.isEmpty()) << r[0].error.toStdString();
  EXPECT_EQ(r[0].newFile, src);
  EXPECT_NE(ReadAll(src), before);
  TUNItag check;
  ASSERT_TRUE(check.ReadFromFile(src));
  EXPECT_EQ(check.Data().Bitrate, QStringLiteral("64"));
  const QJsonObject tags = MutagenTags(src);
  EXPECT_EQ(tags[QStringLiteral("type")].toString(), QStringLiteral("MP3"));
  EXPECT_EQ(tags[QStringLiteral("title")].toString(), QStringLiteral("Zeb Title"));
  EXPECT_EQ(QDir(root_).entryList(QDir::Files), QStringList{QStringLiteral("song.mp3")});
  QStringList problems;
  ASSERT_TRUE(UndoLastBatch(&problems)) << problems.join(u'\n').toStdString();
  EXPECT_EQ(ReadAll(src), before);
}

// The encoders with each source kind they read, piped through a decoder where they cannot read it
// themselves, and each source handling: the new file reads as its type with the source's tags.
TEST_F(EncodeJobTest, EncodersCarryTagsOverAndTreatTheSourceLast) {
  struct TCase {
    const char* name;
    int kind;
    const char* switches;
    const char* fixture;
    const char* sourceName;
    int handling;
    const char* mutagenType;
    const char* sourceAfter;  // the source's name afterwards; empty: deleted
  };
  const TCase cases[] = {
      {"flac to mp3 (flac piped into lame), delete", jkLame, "-b 96", "flac/stereo_22k.flac", "a.flac", shDelete, "MP3", ""},
      {"mp3 to ogg (lame --decode piped into oggenc), leave", jkOgg, "-q 1", "mp3/cbr128_stereo_44k.mp3", "b.mp3", shLeave,
       "OggVorbis", "b.mp3"},
      {"ogg to mpc (oggdec piped into mpcenc), rename with suffix", jkMpc, "--thumb", "ogg/vorbis_stereo.ogg", "c.ogg",
       shRenameSuffix, "Musepack", "c_*.ogg"},
      {"wav to ogg (oggenc reads it), rename with prefix", jkOgg, "", "streams/pcm16_stereo_8k.wav", "d.wav", shRenamePrefix,
       "OggVorbis", "*_d.wav"},
      {"mpc to mp3 (mpcdec piped into lame), leave", jkLame, "--preset standard", "streams/mpc_sv8.mpc", "e.mpc", shLeave,
       "MP3", "e.mpc"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    const bool tagged = QByteArray(c.fixture).endsWith(".wav") == false;
    const QString src = Source(QLatin1String(c.fixture), QLatin1String(c.sourceName), tagged);
    const QByteArray before = ReadAll(src);
    const auto r = Run(c.kind, QLatin1String(c.switches), c.handling, {src});
    ASSERT_EQ(r.size(), 1u);
    ASSERT_TRUE(r[0].error.isEmpty()) << r[0].error.toStdString() << "\n" << log_.join(u'\n').toStdString();
    const QString target = QFileInfo(src).absolutePath() + u'/' + QFileInfo(src).completeBaseName() + TargetExtension(c.kind);
    EXPECT_EQ(r[0].newFile, target);
    const QJsonObject tags = MutagenTags(target);
    EXPECT_EQ(tags[QStringLiteral("type")].toString(), QLatin1String(c.mutagenType));
    if (tagged) {
      EXPECT_EQ(tags[QStringLiteral("title")].toString(), QStringLiteral("Zeb Title"));
      EXPECT_EQ(tags[QStringLiteral("artist")].toString(), QStringLiteral("Zeb Artist"));
    }
    const QStringList left = QDir(root_).entryList({QLatin1String(c.sourceAfter)}, QDir::Files);
    if (*c.sourceAfter) {
      ASSERT_EQ(left.size(), 1) << QDir(root_).entryList(QDir::Files).join(u' ').toStdString();
      EXPECT_EQ(ReadAll(root_ + u'/' + left[0]), before);
    } else {
      EXPECT_FALSE(QFileInfo::exists(src));
    }
    EXPECT_TRUE(log_.contains(src + QStringLiteral(" -> ") + target)) << log_.join(u'\n').toStdString();
    // Undo reverts the whole job: the new file goes, the source is back under its name.
    QStringList problems;
    ASSERT_TRUE(UndoLastBatch(&problems)) << problems.join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(ReadAll(src), before);
    QFile::remove(src);
  }
}

// When the tags cannot be written into the new file (here the disk fills up while they are written),
// the source keeps the only copy of them: it is neither deleted nor renamed.
TEST_F(EncodeJobTest, SourceIsKeptWhenItsTagsCannotBeCarriedOver) {
  const QString src = Source(QStringLiteral("mp3/cbr128_stereo_44k.mp3"), QStringLiteral("big.mp3"));
  {
    TUNItag tag;
    ASSERT_TRUE(tag.ReadFromFile(src));
    tag.FieldSet(fldLyrics, QString(300000, u'x'));
    ASSERT_TRUE(tag.SaveToFile()) << tag.ResultStr().toStdString();
  }
  const QByteArray before = ReadAll(src);
  for (const int handling : {int(shDelete), int(shRenameSuffix)}) {
    SCOPED_TRACE(handling);
    log_.clear();
    std::vector<TResult> r;
    {
      const TFileSizeLimit full(150000);  // the new audio fits, audio plus the tag does not
      r = Run(jkOgg, QStringLiteral("-q 1"), handling, {src});
    }
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(ReadAll(src), before) << log_.join(u'\n').toStdString();
    EXPECT_EQ(QDir(root_).entryList({QStringLiteral("*.mp3")}, QDir::Files), QStringList{QStringLiteral("big.mp3")});
    EXPECT_TRUE(log_.join(u'\n').contains(QStringLiteral("The source is kept as it was"))) << log_.join(u'\n').toStdString();
    QFile::remove(root_ + QStringLiteral("/big.ogg"));
  }
}

TEST_F(EncodeJobTest, EveryDecodeJobWritesWav) {
  const char* fixtures[] = {"mp3/cbr128_stereo_44k.mp3", "ogg/vorbis_stereo.ogg", "streams/mpc_sv8.mpc", "flac/stereo_22k.flac"};
  QStringList sources;
  for (const char* f : fixtures) sources << Source(QLatin1String(f), QFileInfo(QLatin1String(f)).fileName(), false);
  const QString out = dir_.path() + QStringLiteral("/wav");
  ASSERT_TRUE(QDir().mkpath(out));
  TEncodeJob job;
  job.SetOptions({jkDecode, QString(), shLeave, out, nullptr});
  const auto r = Run(job, sources);
  ASSERT_EQ(r.size(), sources.size());
  for (const TResult& x : r) {
    SCOPED_TRACE(x.source.toStdString());
    ASSERT_TRUE(x.error.isEmpty()) << x.error.toStdString();
    EXPECT_EQ(QFileInfo(x.newFile).absolutePath(), out);
    EXPECT_EQ(MutagenTags(x.newFile)[QStringLiteral("type")].toString(), QStringLiteral("WAVE"));
    EXPECT_GT(DecodedPcm(x.newFile).size(), 1000);
    EXPECT_TRUE(QFileInfo::exists(x.source));
  }
  // Monkey's Audio: decoded only with a `mac` tool; without one the file is refused with the reason.
  TEncodeJob ape;
  ape.SetOptions({jkDecode, QString(), shLeave, out, nullptr});
  QStringList lines;
  QObject::connect(&ape, &TEncodeJob::LogLine, [&](const QString& l) { lines << l; });
  const int queued = ape.AddSources({kData + QStringLiteral("/streams/ape_c2.ape")});
  if (FindTool(QStringLiteral("mac")).isEmpty()) {
    EXPECT_EQ(queued, 0);
    EXPECT_TRUE(lines.join(u'\n').contains(QStringLiteral("\"mac\" tool"))) << lines.join(u'\n').toStdString();
  } else {
    EXPECT_EQ(queued, 1);
  }
}

TEST_F(EncodeJobTest, OptimFrogAndSpeexSourcesAreRefusedWithALogLine) {
  TEncodeJob job;
  job.SetOptions({jkLame, QString(), shDelete, QString(), nullptr});
  QStringList lines;
  QObject::connect(&job, &TEncodeJob::LogLine, [&](const QString& l) { lines << l; });
  EXPECT_EQ(job.AddSources({root_ + QStringLiteral("/x.ofr"), root_ + QStringLiteral("/y.spx"),
                            root_ + QStringLiteral("/z.mp3")}),
            1);
  EXPECT_EQ(job.Queue(), QStringList{root_ + QStringLiteral("/z.mp3")});
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].contains(QStringLiteral("OptimFROG")));
  EXPECT_TRUE(lines[1].contains(QStringLiteral("Speex")));
}

// File names a shell would read as quoting, command substitution and a back-quoted command are
// passed as they are.
TEST_F(EncodeJobTest, NameWithQuotesDollarAndBackQuoteIsJustAName) {
  const QString name = QStringLiteral("it's \"x\" $(touch pwned1) `touch pwned2` ;touch pwned3.flac");
  const QString src = Source(QStringLiteral("flac/stereo_22k.flac"), name);
  const auto r = Run(jkLame, QStringLiteral("-b 64"), shLeave, {src});
  ASSERT_EQ(r.size(), 1u);
  ASSERT_TRUE(r[0].error.isEmpty()) << r[0].error.toStdString();
  EXPECT_EQ(QFileInfo(r[0].newFile).fileName(), QFileInfo(src).completeBaseName() + QStringLiteral(".mp3"));
  EXPECT_EQ(MutagenTags(r[0].newFile)[QStringLiteral("title")].toString(), QStringLiteral("Zeb Title"));
  for (const QString& where : {root_, QDir::currentPath(), QDir::tempPath()})
    for (const char* p : {"pwned1", "pwned2", "pwned3.flac"}) EXPECT_FALSE(QFileInfo::exists(where + u'/' + QLatin1String(p)));
}

// A tool that fails after writing part of its output: nothing counts as done, the source is not
// deleted, and the log says why with the end of the tool's error output.
TEST_F(EncodeJobTest, FailingToolDeletesNothingAndLogsItsErrorOutput) {
  FakeTool(QStringLiteral("lame"),
           "for a; do out=$a; done\n"
           "printf 'half an mp3' > \"$out\"\n"
           "echo 'progress line' >&2\n"
           "echo 'lame: fatal error: cannot read the input' >&2\n"
           "exit 1\n");
  const QString src = Source(QStringLiteral("mp3/cbr128_stereo_44k.mp3"), QStringLiteral("keep.mp3"), false);
  const QString wav = Source(QStringLiteral("streams/pcm16_stereo_8k.wav"), QStringLiteral("keep.wav"), false);
  const QByteArray before = ReadAll(src);
  const auto r = Run(jkLame, QString(), shDelete, {src, wav});
  ASSERT_EQ(r.size(), 2u);
  for (const TResult& x : r) {
    EXPECT_TRUE(x.newFile.isEmpty());
    EXPECT_TRUE(x.error.contains(QStringLiteral("exited with code 1"))) << x.error.toStdString();
    EXPECT_TRUE(x.error.contains(QStringLiteral("cannot read the input"))) << x.error.toStdString();
  }
  EXPECT_EQ(ReadAll(src), before);
  EXPECT_TRUE(QFileInfo::exists(wav));
  EXPECT_FALSE(QFileInfo::exists(root_ + QStringLiteral("/keep.mp3.~zeb")));
  EXPECT_EQ(QDir(root_).entryList(QDir::Files), (QStringList{QStringLiteral("keep.mp3"), QStringLiteral("keep.wav")}));
  bool logged = false;
  for (const TLogEntry& e : LogEntries())
    if (e.sEvent == wav && e.sInfo.contains(QStringLiteral("cannot read the input"))) logged = true;
  EXPECT_TRUE(logged);
}

// A file under the target's name that is not the source is replaced only when the owner agrees, and
// then undo puts it back.
TEST_F(EncodeJobTest, UnrelatedTargetIsReplacedOnlyWhenAllowed) {
  const QString src = Source(QStringLiteral("flac/stereo_22k.flac"), QStringLiteral("t.flac"), false);
  const QString target = root_ + QStringLiteral("/t.mp3");
  WriteAll(target, "precious bytes");
  for (bool allow : {false, true}) {
    SCOPED_TRACE(allow ? "allowed" : "refused");
    QStringList asked;
    TEncodeJob job;
    job.SetOptions({jkLame, QStringLiteral("-b 64"), shDelete, QString(), [&](const QString& t) {
                      asked << t;
                      return allow;
                    }});
    const auto r = Run(job, {src});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(asked, QStringList{target});
    if (!allow) {
      EXPECT_FALSE(r[0].error.isEmpty());
      EXPECT_EQ(ReadAll(target), "precious bytes");
      EXPECT_TRUE(QFileInfo::exists(src));
      EXPECT_TRUE(Leftovers(target).isEmpty()) << Leftovers(target).join(u' ').toStdString();
    } else {
      ASSERT_TRUE(r[0].error.isEmpty()) << r[0].error.toStdString();
      EXPECT_EQ(MutagenTags(target)[QStringLiteral("type")].toString(), QStringLiteral("MP3"));
      EXPECT_FALSE(QFileInfo::exists(src));
      ASSERT_TRUE(UndoLastBatch());
      EXPECT_EQ(ReadAll(target), "precious bytes");
      EXPECT_TRUE(QFileInfo::exists(src));
    }
  }
}

// Abort while both tools of a pipe run: both are gone, the private temporary folder with the part
// written is removed, the source is untouched and stays queued.
TEST_F(EncodeJobTest, AbortWhileToolsRunKillsEveryProcessAndLeavesNoTemporaryFile) {
  FakeTool(QStringLiteral("oggdec"), "echo '[  1.0%]' >&2\nexec sleep 60\n");
  FakeTool(QStringLiteral("mpcenc"), "for a; do out=$a; done\nprintf partial > \"$out\"\nexec sleep 61\n");
  const QString src = Source(QStringLiteral("ogg/vorbis_stereo.ogg"), QStringLiteral("long.ogg"), false);
  const QByteArray before = ReadAll(src);
  TEncodeJob job;
  job.SetOptions({jkMpc, QStringLiteral("--standard"), shDelete, QString(), nullptr});
  ASSERT_EQ(job.AddSources({src}), 1);
  QSignalSpy started(&job, &TEncodeJob::ToolsStarted);
  QSignalSpy finished(&job, &TEncodeJob::Finished);
  ASSERT_TRUE(job.Start());
  ASSERT_TRUE(!started.isEmpty() || started.wait(20000));
  const QString temp = job.TempFolder();
  ASSERT_FALSE(temp.isEmpty());
  EXPECT_TRUE(temp.startsWith(QDir::tempPath() + u'/'));
  // The encoder has written part of its output: that is the moment an abort must clean up after.
  QTRY_VERIFY_WITH_TIMEOUT(!QDir(temp).entryList(QDir::Files).isEmpty(), 20000);
  const QList<qint64> pids = job.Redirector().ProcessIDs();
  ASSERT_EQ(pids.size(), 2);
  for (qint64 pid : pids) ASSERT_TRUE(Alive(pid));
  job.Abort();
  ASSERT_TRUE(!finished.isEmpty() || finished.wait(20000));
  for (qint64 pid : pids) EXPECT_FALSE(Alive(pid)) << pid;
  EXPECT_FALSE(QFileInfo::exists(temp));
  EXPECT_EQ(ReadAll(src), before);
  EXPECT_FALSE(QFileInfo::exists(root_ + QStringLiteral("/long.mpc")));
  EXPECT_EQ(job.Queue(), QStringList{src});
  EXPECT_TRUE(job.Aborted());
}

TEST_F(EncodeJobTest, EachJobHasItsOwnTemporaryFolderRemovedAtTheEnd) {
  const QString src = Source(QStringLiteral("streams/pcm16_stereo_8k.wav"), QStringLiteral("w.wav"), false);
  QStringList folders;
  for (int i = 0; i < 2; ++i) {
    TEncodeJob job;
    job.SetOptions({jkOgg, QString(), shLeave, dir_.path(), [](const QString&) { return true; }});
    QObject::connect(&job, &TEncodeJob::ToolsStarted, [&] { folders << job.TempFolder(); });
    Run(job, {src});
  }
  ASSERT_EQ(folders.size(), 2);
  EXPECT_NE(folders[0], folders[1]);
  for (const QString& f : folders) EXPECT_FALSE(QFileInfo::exists(f));
}
