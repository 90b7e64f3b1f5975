// The shared read-only file source: head and tail windows, reads inside, across and outside them,
// reads past the end, empty and shrinking files, files that are not regular files, and the unified
// tag reading every file type through it, also where tags and stream headers lie beyond the windows.
#include "formats/file_source.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/stat.h>

#include "app/base/event_log.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "formats/tag_uni.h"

using namespace zeb;

namespace {

constexpr std::int64_t kHead = TFileSource::kHeadWindow;
constexpr std::int64_t kTail = TFileSource::kTailWindow;

// Bytes whose value tells their offset apart within a window-sized run.
QByteArray Pattern(std::int64_t size) {
  QByteArray a(qsizetype(size), '\0');
  for (std::int64_t i = 0; i < size; ++i) a[qsizetype(i)] = char((i * 31 + i / 251) % 256);
  return a;
}

QString Write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  EXPECT_EQ(f.write(bytes), bytes.size());
  return path;
}

// What the file holds in [offset, offset + length), clipped to it.
QByteArray Expected(const QByteArray& file, std::int64_t offset, std::int64_t length) {
  if (offset < 0 || length <= 0 || offset >= file.size()) return {};
  return file.mid(qsizetype(offset), qsizetype(std::min<std::int64_t>(length, file.size() - offset)));
}

// Both ways of reading give the file's bytes.
void ExpectRead(TFileSource& src, const QByteArray& file, std::int64_t offset, std::int64_t length) {
  const QByteArray want = Expected(file, offset, length);
  QByteArray holder;
  EXPECT_EQ(src.Bytes(offset, length, holder).toByteArray(), want) << "Bytes " << offset << "+" << length;
  QByteArray out(qsizetype(std::clamp<std::int64_t>(length, 0, file.size())), '\0');
  const std::int64_t got = src.Read(offset, length, out.data());
  EXPECT_EQ(got, want.size()) << "Read " << offset << "+" << length;
  out.truncate(qsizetype(std::max<std::int64_t>(got, 0)));
  EXPECT_EQ(out, want) << "Read " << offset << "+" << length;
}

TEST(FileSource, ReadsMatchTheFileForEverySizeAndRange) {
  QTemporaryDir dir;
  const std::int64_t sizes[] = {0, 1, 200, kHead, kHead + kTail, kHead + kTail + 1, 5 * (kHead + kTail) + 7};
  for (const std::int64_t size : sizes) {
    SCOPED_TRACE(size);
    const QByteArray file = Pattern(size);
    TFileSource src(Write(dir, QStringLiteral("f.bin"), file));
    ASSERT_TRUE(src.IsOpen());
    EXPECT_EQ(src.Size(), size);
    const std::int64_t tailStart = size - kTail;
    const std::pair<std::int64_t, std::int64_t> ranges[] = {
        {0, 10},              {0, size},            {size - 128, 128},       // head, all, ID3v1
        {kHead - 5, 10},      {tailStart - 5, 10},  {tailStart, kTail},      // across the windows' edges
        {size / 2, 3458},     {kHead, tailStart - kHead},                    // between them
        {size - 3, 10},       {size, 1},            {size + 100, 5},         // at and past the end
        {-4, 8},              {5, 0},               {1, std::int64_t(1) << 40},  // nonsense, hostile
    };
    for (const auto& [offset, length] : ranges) ExpectRead(src, file, offset, length);
  }
}

TEST(FileSource, WindowsServeHeadAndTailFromMemory) {
  QTemporaryDir dir;
  const std::int64_t size = 4 * (kHead + kTail);
  TFileSource big(Write(dir, QStringLiteral("big.bin"), Pattern(size)));
  ASSERT_TRUE(big.IsOpen());
  EXPECT_NE(big.Window(0, kHead), nullptr);
  EXPECT_NE(big.Window(size - kTail, kTail), nullptr);
  EXPECT_EQ(big.Window(kHead - 1, 2), nullptr);  // crosses the head window's end
  EXPECT_EQ(big.Window(size / 2, 16), nullptr);
  EXPECT_EQ(big.Window(size - kTail - 1, 2), nullptr);
  EXPECT_EQ(big.Window(size - 1, 2), nullptr);    // past the end

  // A small file is held whole.
  TFileSource small(Write(dir, QStringLiteral("small.bin"), Pattern(kHead + kTail)));
  EXPECT_NE(small.Window(0, kHead + kTail), nullptr);
}

TEST(FileSource, FileShrinkingAfterOpenGivesShortReads) {
  QTemporaryDir dir;
  const std::int64_t size = 4 * (kHead + kTail);
  const QByteArray file = Pattern(size);
  const QString path = Write(dir, QStringLiteral("shrink.bin"), file);
  TFileSource src(path);
  ASSERT_TRUE(src.IsOpen());
  ASSERT_TRUE(QFile::resize(path, kHead + 100));
  QByteArray holder;
  // The windows were read at open; bytes outside them come from the file as it is now.
  EXPECT_EQ(src.Bytes(0, 16, holder).toByteArray(), file.left(16));
  EXPECT_EQ(src.Bytes(kHead, 1000, holder).toByteArray(), file.mid(qsizetype(kHead), 100));
  EXPECT_TRUE(src.Bytes(size / 2, 1000, holder).isEmpty());
  QByteArray out(1000, '\0');
  EXPECT_EQ(src.Read(size / 2, 1000, out.data()), 0);
  EXPECT_EQ(src.Error(), 0);
  EXPECT_EQ(src.Size(), size);  // the size stays the one seen at open
}

TEST(FileSource, ReopeningSeesNewBytes) {
  QTemporaryDir dir;
  const QString path = Write(dir, QStringLiteral("f.bin"), QByteArray("old bytes"));
  TFileSource src(path);
  QByteArray holder;
  EXPECT_EQ(src.Bytes(0, 100, holder).toByteArray(), QByteArray("old bytes"));
  src.Close();
  EXPECT_FALSE(src.IsOpen());
  EXPECT_EQ(src.Read(0, 1, holder.data()), -1);
  Write(dir, QStringLiteral("f.bin"), QByteArray("new, longer bytes"));
  ASSERT_TRUE(src.Open(path));
  EXPECT_EQ(src.Bytes(0, 100, holder).toByteArray(), QByteArray("new, longer bytes"));
}

TEST(FileSource, AttachReadsThroughAnOpenFile) {
  QTemporaryDir dir;
  const QByteArray file = Pattern(3 * kHead);
  QFile f(Write(dir, QStringLiteral("f.bin"), file));
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  {
    TFileSource src;
    ASSERT_TRUE(src.Attach(f.handle()));
    ExpectRead(src, file, kHead - 3, 9);
  }
  // The descriptor still belongs to the QFile.
  ASSERT_TRUE(f.seek(0));
  EXPECT_EQ(f.read(4), file.left(4));
}

TEST(FileSource, OnlyRegularFilesOpen) {
  QTemporaryDir dir;
  TFileSource src;
  EXPECT_FALSE(src.Open(dir.filePath(QStringLiteral("missing"))));
  EXPECT_EQ(src.Error(), ENOENT);
  EXPECT_FALSE(src.ErrorString().isEmpty());
  EXPECT_FALSE(src.Open(dir.path()));
  EXPECT_EQ(src.Error(), EISDIR);
  // A named pipe is refused at once instead of waiting for a writer.
  const QString fifo = dir.filePath(QStringLiteral("pipe"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  EXPECT_FALSE(src.Open(fifo));
  EXPECT_FALSE(src.IsOpen());
}

// The unified tag reads every file type through one source: names that are no regular file are
// refused as missing, a read after a write sees the written tag, and what lies beyond the windows is
// read as if the windows were not there.
class FileSourceUniTag : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettingsRecord();
    TagGlobals() = TTagGlobals();
    InitMessages(false, QString());
    SetLogSink(nullptr);
    LogEntries().clear();
  }
  void TearDown() override {
    ResetSettingsRecord();
    TagGlobals() = TTagGlobals();
  }
  QTemporaryDir dir_;
};

TEST_F(FileSourceUniTag, NamesThatAreNoRegularFileReadAsMissing) {
  QStringList names;
  // A pipe must neither block the open nor be read as a file, whatever reader its name picks.
  for (const char* ext : {"mp3", "aac", "ogg", "flac", "wv", "m4a", "wav"}) {
    const QString folder = dir_.filePath(QStringLiteral("folder.") + QLatin1String(ext));
    const QString fifo = dir_.filePath(QStringLiteral("pipe.") + QLatin1String(ext));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    names << folder << fifo;
  }
  TUNItag tag;
  for (const QString& name : names) {
    EXPECT_FALSE(tag.ReadFromFile(name));
    ASSERT_FALSE(LogEntries().empty());
    EXPECT_TRUE(LogEntries().back().sInfo.endsWith(QStringLiteral("\nFile does not exist ?!")))
        << LogEntries().back().sInfo.toStdString();
  }
}

TEST_F(FileSourceUniTag, ReadAfterWriteSeesTheNewTag) {
  const QString path = dir_.filePath(QStringLiteral("a.mp3"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(ZEB_TEST_DATA "/id3v2/v23_latin1.mp3"), path));
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  TUNItag tag;
  ASSERT_TRUE(tag.ReadFromFile(path));
  const std::int64_t audioStart = tag.Data().AudioStart;
  // Long enough that the ID3v2 tag no longer fits in place: the file is rewritten.
  tag.Data().Fields[fldTitle] = QString(40000, u'x');
  tag.Data().Fields[fldArtist] = QStringLiteral("Someone Else");
  ASSERT_TRUE(tag.SaveToFile(2));
  ASSERT_TRUE(tag.ReadFromFile(path));
  EXPECT_EQ(tag.Data().Fields[fldTitle], QString(40000, u'x'));
  EXPECT_EQ(tag.Data().Fields[fldArtist], QStringLiteral("Someone Else"));
  EXPECT_GT(tag.Data().AudioStart, audioStart);
  EXPECT_EQ(tag.Data().AudioStart, tag.Data().TagSize2);
  EXPECT_EQ(tag.Data().FileSize, QFileInfo(path).size());
}

// An ID3v2.3 tag of size bytes in all: a title frame, then padding.
QByteArray PaddedId3v2(std::int64_t size) {
  const QByteArray title = QByteArray("\0Front", 6);
  QByteArray tag = "ID3\x03";
  tag += QByteArray(2, '\0');
  const std::int64_t body = size - 10;
  for (int shift : {21, 14, 7, 0}) tag += char((body >> shift) & 0x7F);
  tag += "TIT2";
  tag += QByteArray(3, '\0') + char(title.size()) + QByteArray(2, '\0') + title;
  return tag + QByteArray(qsizetype(size - tag.size()), '\0');
}

QByteArray FixtureBytes(const char* fixture) {
  QFile f(QStringLiteral(ZEB_TEST_DATA "/") + QLatin1String(fixture));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << fixture;
  return f.readAll();
}

// The stream properties of a record, for comparing two reads of the same audio. The Ogg readers
// take the bit rate from the size of the whole file, so it counts only where that stays.
std::string Properties(const TTagData& d, bool bitrate) {
  return QStringLiteral("%1 kbit/s, %2 Hz, %3, %4 s, %5 bits, %6, version %7")
      .arg(bitrate ? d.Bitrate : QStringLiteral("-"), d.SampleRate, d.Mode)
      .arg(d.Duration)
      .arg(d.Bits)
      .arg(d.EncoderUsed, d.Version)
      .toStdString();
}

bool IsOgg(const char* fixture) { return QLatin1String(fixture).startsWith(QLatin1String("ogg/")); }

// Stream headers past the head window (the audio behind a large ID3v2 tag) and the last Ogg page
// past the tail window (bytes appended after the stream) give the same properties as the plain file.
TEST_F(FileSourceUniTag, StreamHeadersBeyondTheWindowsAreRead) {
  struct TCase {
    const char* fixture;
    QByteArray before, after;
    bool audioStartShown;  // the record's AudioStart tells where the stream begins
  };
  const QByteArray id3 = PaddedId3v2(kHead + 8000);
  const QByteArray junk(qsizetype(kTail + 4000), 'x');
  const TCase cases[] = {
      {"streams/wv_hybrid_tagged.wv", id3, {}, true},       {"streams/wv_lossless.wv", id3, {}, true},
      {"streams/mpc_sv8_mono48_tagged.mpc", id3, {}, true}, {"streams/ape_c2.ape", id3, {}, true},
      {"streams/tta_ape.tta", id3, {}, true},               {"streams/adts_vbr_stereo_44k.aac", id3, {}, false},
      {"ogg/vorbis_long.ogg", {}, junk, false},             {"ogg/opus_6ch.opus", {}, junk, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.fixture);
    const QByteArray plain = FixtureBytes(c.fixture);
    const QString name = QString::fromLatin1(c.fixture).section(u'/', -1);
    TUNItag tag;
    ASSERT_TRUE(tag.ReadFromFile(Write(dir_, QStringLiteral("plain_") + name, plain)));
    const std::string want = Properties(tag.Data(), c.after.isEmpty());
    ASSERT_GT(tag.Data().Duration, 0) << want;
    ASSERT_TRUE(tag.ReadFromFile(Write(dir_, QStringLiteral("moved_") + name, c.before + plain + c.after)));
    EXPECT_EQ(Properties(tag.Data(), c.after.isEmpty()), want);
    if (c.audioStartShown) {
      EXPECT_EQ(tag.Data().AudioStart, c.before.size());
    }
  }
}

// Tags larger than both windows (a big cover) are read whole, for every family.
TEST_F(FileSourceUniTag, TagsLargerThanTheWindowsAreReadWhole) {
  QByteArray cover("\x89PNG\r\n\x1a\n", 8);
  cover += Pattern(kHead + kTail + 5000);
  for (const char* fixture : {"streams/wv_hybrid_tagged.wv", "streams/ape_c2.ape", "streams/mpc_sv8.mpc",
                              "streams/tta_ape.tta", "flac/mutagen_tagged.flac", "ogg/vorbis_tagged.ogg",
                              "ogg/opus_tagged.opus", "ogg/speex_tagged.spx", "mp4/tagged_moovfirst.m4a",
                              "id3v2/v23_latin1.mp3", "streams/adts_id3v2_id3v1.aac"}) {
    SCOPED_TRACE(fixture);
    const QString file =
        Write(dir_, QString::fromLatin1(fixture).section(u'/', -1), FixtureBytes(fixture));
    TUNItag tag;
    ASSERT_TRUE(tag.ReadFromFile(file));
    const std::string properties = Properties(tag.Data(), !IsOgg(fixture));
    tag.FieldSet(fldTitle, QStringLiteral("After the cover"));
    tag.Data().Pictures.clear();
    TPictureInfo pic;
    pic.Data = cover;
    pic.mime = "image/png";
    pic.ptype = 3;
    tag.Data().Pictures.push_back(pic);
    ASSERT_TRUE(tag.SaveToFile(0, false)) << tag.ResultStr().toStdString();

    TUNItag again;
    ASSERT_TRUE(again.ReadFromFile(file));
    EXPECT_EQ(again.FieldGet(fldTitle), QStringLiteral("After the cover"));
    ASSERT_EQ(again.Data().Pictures.size(), 1u);
    EXPECT_TRUE(again.Data().Pictures[0].Data == cover);
    EXPECT_EQ(Properties(again.Data(), !IsOgg(fixture)), properties);
  }
}

}  // namespace
