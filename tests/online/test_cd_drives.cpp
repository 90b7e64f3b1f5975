// The table of contents of a disc read through libcdio, from BIN/CUE images made here (a cue sheet over
// a raw file of silence), so no drive is needed.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "online/cd_drives.h"
#include "online/freedb.h"

namespace zeb {
namespace {

// Writes NAME.bin of `sectors` raw 2352-byte sectors of silence and NAME.cue over it; returns the cue.
QString MakeImage(const QTemporaryDir& dir, const char* name, int sectors, const QByteArray& tracks) {
  QFile bin(dir.filePath(QLatin1String(name) + QStringLiteral(".bin")));
  EXPECT_TRUE(bin.open(QIODevice::WriteOnly) && bin.resize(qint64(sectors) * 2352));
  const QString cue = dir.filePath(QLatin1String(name) + QStringLiteral(".cue"));
  QFile f(cue);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("FILE \"" + QByteArray(name) + ".bin\" BINARY\r\n" + tracks);
  return cue;
}

TEST(CdDrives, TocOfCueImage) {
  QTemporaryDir dir;
  // 10 s and 5 s 40 frames of audio, then a 4-second data track: 1465 sectors in all
  const QString cue = MakeImage(dir, "disc", 1465,
                                "  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                                "  TRACK 02 AUDIO\r\n    INDEX 01 00:10:00\r\n"
                                "  TRACK 03 MODE1/2352\r\n    INDEX 01 00:15:40\r\n");
  const std::optional<TCdToc> toc = ReadCdToc(cue);
  ASSERT_TRUE(toc);
  ASSERT_EQ(toc->TrackCount, 3);
  EXPECT_TRUE(toc->Entries[0].Audio);
  EXPECT_TRUE(toc->Entries[1].Audio);
  EXPECT_FALSE(toc->Entries[2].Audio);
  EXPECT_FALSE(toc->Entries[3].Audio);
  // 150 + 1465 sectors = 21 s 40 frames; digit sums 2 + 3 + 8 = 13, 19 seconds, 3 tracks
  EXPECT_EQ(QueryText(*toc), u"0d001303 3 150 900 1315 21");
  EXPECT_EQ(TFreedb::CalculateFromCD(cue), u"0d001303 3 150 900 1315 21");
}

TEST(CdDrives, UnreadableImagesGiveTheEmptyDiscQuery) {
  QTemporaryDir dir;
  const QString noTracks = MakeImage(dir, "empty", 10, "");
  const QString missing = dir.filePath(QStringLiteral("missing.cue"));
  for (const QString& cue : {noTracks, missing}) {
    EXPECT_FALSE(ReadCdToc(cue)) << cue.toStdString();
    EXPECT_EQ(TFreedb::CalculateFromCD(cue), kEmptyDiscQuery);
  }
}

TEST(CdDrives, InquiryFieldsAreBoundedByTheReply) {
  QByteArray inquiry(100, '\0');
  inquiry.replace(8, 8, "VENDOR  ");
  inquiry.replace(16, 16, "CD-ROM DRIVE    ");
  inquiry.replace(32, 4, "1.0 ");
  TCdRom drive;
  drive.device = QStringLiteral("/dev/sr0");
  FillFromInquiry(drive, inquiry);
  EXPECT_EQ(drive.Identification(), u"VENDOR  CD-ROM DRIVE    1.0 ");
  EXPECT_EQ(CdRomLines({drive}), QStringList{QStringLiteral("/dev/sr0: (VENDOR  CD-ROM DRIVE    1.0 )")});
  FillFromInquiry(drive, inquiry.left(20));  // a short reply: what it holds, nothing beyond
  EXPECT_EQ(drive.Identification(), u"VENDOR  CD-R");
  // the list itself works without a drive (it may be empty here)
  for (const TCdRom& d : ListCdRoms()) EXPECT_FALSE(d.device.isEmpty());
}

}  // namespace
}  // namespace zeb
