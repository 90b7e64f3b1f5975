// Files of the APE family that carry ID3 tags instead of (or beside) an APE tag: an ID3v2 tag at
// the start, an ID3v1 tag at the end. Their values show while there is no APE tag, the stream is
// found after the ID3v2 tag, and a write adds an APE tag without touching either ID3 tag.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/base/event_log.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "formats/tag_uni.h"
#include "test_files.h"

using namespace zeb;

namespace {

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

struct TCase {
  const char* fixture;  // below tests/data/streams, without a tag of its own
};

class ApeFamilyId3 : public ::testing::TestWithParam<TCase> {
 protected:
  void SetUp() override {
    ResetSettingsRecord();
    InitMessages(false, QString());
    SetLogSink(nullptr);
    ASSERT_TRUE(dir_.isValid());
  }
  QTemporaryDir dir_;
};

TEST_P(ApeFamilyId3, ShowsId3ValuesAndKeepsThemOnWrite) {
  const QString name = QString::fromLatin1(GetParam().fixture);
  const QByteArray plain = ReadAll(QStringLiteral(ZEB_TEST_DATA "/streams/") + name);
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

INSTANTIATE_TEST_SUITE_P(Fixtures, ApeFamilyId3,
                         ::testing::Values(TCase{"stereo_22k.tta"}, TCase{"ape_c2.ape"}, TCase{"wv_lossless.wv"},
                                           TCase{"mpc_sv8.mpc"}),
                         [](const auto& info) {
                           QString n = QString::fromLatin1(info.param.fixture);
                           n.replace(u'.', u'_');
                           return n.toStdString();
                         });

}  // namespace
