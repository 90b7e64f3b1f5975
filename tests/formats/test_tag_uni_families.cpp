// Every plugged-in file type through the unified tag: read, write, read back, removal, with the audio
// part unchanged (its MD5 before and after) and a peer (python3-mutagen) reading what was written.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "app/base/event_log.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "formats/tag_uni.h"
#include "test_files.h"
#include "test_tools.h"

using namespace zeb;

namespace {

struct TFamilyCase {
  const char* fixture;    // below tests/data
  const char* existsEmpty;  // TagExistsToString without a tag
  const char* existsTagged;
  const char* peerLoader;    // the mutagen call that opens this format's tag
  const char* peerTitleKey;  // how mutagen names the title item of this format
  // False where a write may legitimately rewrite the audio container bytes (Ogg pages renumbered
  // when the comment changes its page count): the decoded samples are compared instead.
  bool rawAudioStable = true;
  // False where ffprobe reads another tag than the one compared (for raw AAC it prefers ID3v1).
  bool ffprobeReadsIt = true;
};

const TFamilyCase kCases[] = {
    {"mp3/cbr128_stereo_44k.mp3", "000", "110", "mutagen.id3.ID3", "TIT2"},
    {"id3v2/v24_utf8.mp3", "000", "110", "mutagen.id3.ID3", "TIT2"},
    {"streams/adts_cbr96_stereo_44k.aac", "000", "110", "mutagen.id3.ID3", "TIT2", true, false},
    {"streams/adts_id3v2_id3v1.aac", "000", "110", "mutagen.id3.ID3", "TIT2", true, false},
    {"streams/wv_lossless.wv", "03", "33", "mutagen.apev2.APEv2", "Title"},
    {"streams/wv_hybrid_tagged.wv", "03", "33", "mutagen.apev2.APEv2", "Title"},
    {"streams/mpc_sv8.mpc", "03", "33", "mutagen.apev2.APEv2", "Title"},
    {"streams/ape_c2.ape", "03", "33", "mutagen.apev2.APEv2", "Title"},
    {"streams/stereo_22k.tta", "03", "33", "mutagen.apev2.APEv2", "Title"},
    {"streams/tta_ape.tta", "03", "33", "mutagen.apev2.APEv2", "Title"},
    {"ogg/vorbis_stereo.ogg", "02", "22", "mutagen.File", "title"},
    {"ogg/vorbis_tagged.ogg", "02", "22", "mutagen.File", "title"},
    {"ogg/vorbis_long.ogg", "02", "22", "mutagen.File", "title", false},
    {"ogg/opus_6ch.opus", "02", "22", "mutagen.File", "title"},
    {"ogg/opus_tagged.opus", "02", "22", "mutagen.File", "title"},
    {"ogg/speex_nb.spx", "02", "22", "mutagen.File", "title"},
    {"ogg/speex_tagged.spx", "02", "22", "mutagen.File", "title"},
    {"flac/stereo_22k.flac", "02", "22", "mutagen.File", "title"},
    {"flac/nopadding_mono_16k.flac", "02", "22", "mutagen.File", "title"},
    {"flac/streaminfo_only.flac", "02", "22", "mutagen.File", "title"},
    {"flac/mutagen_tagged.flac", "02", "22", "mutagen.File", "title"},
    {"mp4/bare_moovlast.m4a", "04", "44", "mutagen.File", "\xC2\xA9nam"},
    {"mp4/bare_moovfirst.m4a", "04", "44", "mutagen.File", "\xC2\xA9nam"},
    {"mp4/tagged_moovfirst.m4a", "04", "44", "mutagen.File", "\xC2\xA9nam"},
};

// The title mutagen reads from the file, or "<no mutagen>" when the peer is not installed.
QString PeerTitle(const QString& path, const char* loader, const char* key) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"),
          {QStringLiteral("-c"),
           QStringLiteral("import sys\ntry:\n import mutagen, mutagen.apev2, mutagen.id3\nexcept ImportError:\n print('<no mutagen>'); sys.exit()\n"
                          "t = %1(sys.argv[1])\nt = getattr(t, 'tags', t)\nv = t.get(sys.argv[2]) if t else None\n"
                          "sys.stdout.buffer.write(str(v[0] if isinstance(v, list) else v).encode('utf-8'))")
               .arg(QString::fromLatin1(loader)),
           path, QString::fromUtf8(key)});
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The title ffprobe reads: the container's tags, else those of the first audio stream (Ogg keeps its
// comments there). "<no ffprobe>" when the peer is not installed.
QString FfprobeTitle(const QString& path) {
  for (const char* entries : {"format_tags=title", "stream_tags=title"}) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                        QStringLiteral("a:0"), QStringLiteral("-show_entries"),
                                        QString::fromLatin1(entries), QStringLiteral("-of"),
                                        QStringLiteral("default=nw=1:nk=1"), path});
    if (!p.waitForStarted(10000)) return QStringLiteral("<no ffprobe>");
    p.waitForFinished(60000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    if (!out.isEmpty()) return out.section(u'\n', 0, 0).trimmed();
  }
  return QString();
}


class UniFamilies : public ::testing::TestWithParam<TFamilyCase> {
 protected:
  void SetUp() override {
    ResetSettingsRecord();
    InitMessages(false, QString());
    SetLogSink(nullptr);
    ASSERT_TRUE(dir_.isValid());
  }
  QTemporaryDir dir_;
};

TEST_P(UniFamilies, WriteReadRemoveKeepsTheAudio) {
  const TFamilyCase& c = GetParam();
  const QString file = dir_.filePath(QString::fromLatin1(c.fixture).section(u'/', -1));
  ASSERT_TRUE(QFile::copy(QStringLiteral(ZEB_TEST_DATA "/") + c.fixture, file));
  QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

  TUNItag tag;
  ASSERT_TRUE(tag.ReadFromFile(file));
  const QString audioMd5 = tag.GetMD5Str(true);
  ASSERT_EQ(audioMd5.size(), 32);
  const QString decodedMd5 = c.rawAudioStable ? QString() : DecodedMd5(file);
  // The audio is the same when its bytes are, or, where the container may be renumbered, its samples.
  auto sameAudio = [&](TUNItag& t) {
    if (c.rawAudioStable) return t.GetMD5Str(true) == audioMd5;
    return !decodedMd5.isEmpty() && DecodedMd5(file) == decodedMd5;
  };
  const std::int64_t audioSize = tag.AudioSize();

  const QString title = QString::fromUtf8("Tïtle – 日本語");
  tag.FieldSet(fldTitle, title);
  tag.FieldSet(fldArtist, QStringLiteral("Some Artist"));
  tag.FieldSet(fldTrack, QStringLiteral("3/12"));
  tag.ExtraFieldSet(QStringLiteral("MY FIELD"), QStringLiteral("mine"));
  ASSERT_TRUE(tag.SaveToFile(0, false)) << tag.ResultStr().toStdString();

  TUNItag again;
  ASSERT_TRUE(again.ReadFromFile(file));
  EXPECT_EQ(again.FieldGet(fldTitle), title);
  EXPECT_EQ(again.FieldGet(fldArtist), "Some Artist");
  EXPECT_EQ(again.FieldGet(fldTrack), "3/12");
  EXPECT_EQ(again.ExtraFieldGet(QStringLiteral("my field")), "mine");
  EXPECT_EQ(again.TagExistsToString(), c.existsTagged);
  if (c.rawAudioStable) {
    EXPECT_EQ(again.AudioSize(), audioSize);
  }
  EXPECT_TRUE(sameAudio(again));
  const QString peer = PeerTitle(file, c.peerLoader, c.peerTitleKey);
  EXPECT_EQ(peer, title) << "mutagen";
  if (c.ffprobeReadsIt) {
    EXPECT_EQ(FfprobeTitle(file), title) << "ffprobe";
  }

  ASSERT_TRUE(again.RemoveFromFile(0, false, true)) << again.ResultStr().toStdString();
  TUNItag stripped;
  ASSERT_TRUE(stripped.ReadFromFile(file));
  EXPECT_EQ(stripped.TagExistsToString(), c.existsEmpty);
  EXPECT_TRUE(stripped.FieldGet(fldTitle).isEmpty());
  EXPECT_TRUE(sameAudio(stripped));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, UniFamilies, ::testing::ValuesIn(kCases), [](const auto& info) {
  QString n = QString::fromLatin1(info.param.fixture).section(u'/', -1);
  n.replace(u'.', u'_');
  return n.toStdString();
});

QByteArray BE32(std::uint32_t v) {
  QByteArray b(4, '\0');
  for (int i = 0; i < 4; ++i) b[3 - i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return b;
}

QByteArray TextFrame(const char* id, const QByteArray& text) {
  return QByteArray(id) + BE32(text.size() + 1) + QByteArray(2, '\0') + '\0' + text;
}

// An ID3v2.3 tag with title, artist and album, and some padding.
QByteArray Id3v2Tag() {
  const QByteArray body = TextFrame("TIT2", "Id3 Title") + TextFrame("TPE1", "Id3 Artist") +
                          TextFrame("TALB", "Id3 Album") + QByteArray(40, '\0');
  QByteArray size(4, '\0');
  for (int i = 0; i < 4; ++i) size[3 - i] = static_cast<char>((body.size() >> (7 * i)) & 0x7F);
  return QByteArray("ID3\x03\x00\x00", 6) + size + body;
}

QByteArray Id3v1Tag() {
  QByteArray t = "TAG" + QByteArray("V1 Title").leftJustified(30, '\0') + QByteArray("V1 Artist").leftJustified(30, '\0');
  t += QByteArray(125 - t.size(), '\0');
  return t + QByteArray("\0\x07\x11", 3);  // ID3v1.1, track 7, genre 17
}

class UniApeFamilyId3 : public UniFamilies {};

// Files of the APE family that carry ID3 tags instead of an APE tag: an ID3v2 tag at the start, an
// ID3v1 tag at the end. Their values show while there is no APE tag, the stream is found after the
// ID3v2 tag, and a write adds an APE tag without touching either ID3 tag.
TEST_P(UniApeFamilyId3, ShowsId3ValuesAndKeepsThemOnWrite) {
  const QString name = QString::fromLatin1(GetParam().fixture).section(u'/', -1);
  const QByteArray plain = ReadAll(QStringLiteral(ZEB_TEST_DATA "/") + GetParam().fixture);
  ASSERT_FALSE(plain.isEmpty());
  const QString plainCopy = dir_.filePath(QStringLiteral("plain_") + name);
  WriteAll(plainCopy, plain);
  TUNItag ref;
  ASSERT_TRUE(ref.ReadFromFile(plainCopy));
  ASSERT_GT(ref.Data().Duration, 0);

  struct TLayout {
    const char* name;
    QByteArray head, tail;
    const char* title;
    const char* artist;
  };
  const TLayout layouts[] = {
      {"ID3v2", Id3v2Tag(), {}, "Id3 Title", "Id3 Artist"},
      {"ID3v1", {}, Id3v1Tag(), "V1 Title", "V1 Artist"},
      {"ID3v2 + ID3v1", Id3v2Tag(), Id3v1Tag(), "Id3 Title", "Id3 Artist"},
  };
  for (const TLayout& l : layouts) {
    SCOPED_TRACE(l.name);
    const QString file = dir_.filePath(name);
    WriteAll(file, l.head + plain + l.tail);

    TUNItag tag;
    ASSERT_TRUE(tag.ReadFromFile(file));
    EXPECT_EQ(tag.FieldGet(fldTitle), l.title);
    EXPECT_EQ(tag.FieldGet(fldArtist), l.artist);
    EXPECT_EQ(tag.TagExistsToString(), "03");  // no APE tag yet
    // The stream is found after the ID3v2 tag and measured without the tags.
    const TTagData& d = tag.Data();
    EXPECT_EQ(d.Duration, ref.Data().Duration);
    EXPECT_EQ(d.SampleRate, ref.Data().SampleRate);
    EXPECT_EQ(d.Mode, ref.Data().Mode);
    EXPECT_EQ(d.Bitrate, ref.Data().Bitrate);
    EXPECT_EQ(tag.AudioStart(), l.head.size());
    EXPECT_EQ(tag.AudioSize(), plain.size());

    tag.FieldSet(fldAlbum, QStringLiteral("New Album"));
    ASSERT_TRUE(tag.SaveToFile(0, false)) << tag.ResultStr().toStdString();
    const QByteArray bytes = ReadAll(file);
    EXPECT_TRUE(bytes.startsWith(l.head + plain));
    EXPECT_TRUE(bytes.endsWith(l.tail));

    TUNItag again;
    ASSERT_TRUE(again.ReadFromFile(file));
    EXPECT_EQ(again.TagExistsToString(), "33");
    EXPECT_EQ(again.FieldGet(fldTitle), l.title);  // the values shown went into the APE tag
    EXPECT_EQ(again.FieldGet(fldArtist), l.artist);
    EXPECT_EQ(again.FieldGet(fldAlbum), "New Album");
    EXPECT_EQ(again.Data().Duration, ref.Data().Duration);
    EXPECT_EQ(again.Data().Bitrate, ref.Data().Bitrate);
    EXPECT_EQ(again.AudioStart(), l.head.size());
    EXPECT_EQ(again.AudioSize(), plain.size());

    // Removing the APE tag gives back the file as it was.
    ASSERT_TRUE(again.RemoveFromFile(0, false, true)) << again.ResultStr().toStdString();
    EXPECT_EQ(ReadAll(file), l.head + plain + l.tail);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, UniApeFamilyId3,
                         ::testing::Values(kCases[4], kCases[6], kCases[7], kCases[8]), [](const auto& info) {
                           QString n = QString::fromLatin1(info.param.fixture).section(u'/', -1);
                           n.replace(u'.', u'_');
                           return n.toStdString();
                         });

TEST(UniForcedRemoval, ApeTagStrippedFromAnMp3) {
  ResetSettingsRecord();
  InitMessages(false, QString());
  QTemporaryDir dir;
  const QString mp3 = dir.filePath("x.mp3"), tta = QStringLiteral(ZEB_TEST_DATA "/streams/tta_ape.tta");
  // An MP3 body with the TTA fixture's APE tag appended: the tag of another family.
  QFile in(QStringLiteral(ZEB_TEST_DATA "/mp3/cbr128_stereo_44k.mp3")), ape(tta);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly) && ape.open(QIODevice::ReadOnly));
  const QByteArray body = in.readAll();
  TUNItag probe;
  ASSERT_TRUE(probe.ReadFromFile(tta));
  ape.seek(probe.Data().FileSize - probe.Data().TagSize);
  QFile out(mp3);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(body + ape.readAll());
  out.close();

  TUNItag tag;
  ASSERT_TRUE(tag.ReadFromFile(mp3));
  EXPECT_TRUE(tag.RemoveFromFile(4, true, false));
  EXPECT_EQ(tag.ResultStr(), "APE:removed");
  QFile check(mp3);
  ASSERT_TRUE(check.open(QIODevice::ReadOnly));
  EXPECT_EQ(check.readAll(), body);
  EXPECT_TRUE(tag.RemoveFromFile(4, true, false));
  EXPECT_EQ(tag.ResultStr(), "APE N/A");
}

}  // namespace
