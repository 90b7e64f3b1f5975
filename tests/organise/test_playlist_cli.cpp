// The playlist, export and lyrics-pictures commands, run through the built program.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "cli/cli_run.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "test_files.h"
#include "workbench/music_folder_test.h"

namespace zeb {
namespace {

// Fixture: a home folder for the program's settings and two MP3s in root_/album. Each title starts
// with a spreadsheet formula, and each file has lyrics "words of <name>".
class OrganiseListsCliTest : public MusicFolderTest {
 protected:
  void SetUp() override {
    MusicFolderTest::SetUp();
    home_ = dir_.path() + QStringLiteral("/home");
    QDir().mkpath(home_);
    for (const char* name : {"01 one.mp3", "02 two.mp3"}) {
      const QString f = root_ + QStringLiteral("/album/") + QLatin1String(name);
      QDir().mkpath(root_ + QStringLiteral("/album"));
      ASSERT_TRUE(QFile::copy(QStringLiteral(ZEB_TEST_DATA "/mp3/cbr128_stereo_44k.mp3"), f));
      QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner);
      TUNItag tag;
      ASSERT_TRUE(tag.ReadFromFile(f));
      // The "=HYPERLINK" start of the title is what the CSV and HTML checks look for, quoted or
      // escaped.
      tag.FieldSet(fldTitle, QStringLiteral("=HYPERLINK(\"x\") ") + QLatin1String(name));
      tag.FieldSet(fldLyrics, QStringLiteral("words of ") + QLatin1String(name));
      ASSERT_TRUE(tag.SaveToFile());
      // files_ keeps the album order, which the playlist read output is compared against.
      files_ << f;
    }
  }
  // Every command runs through RunCli with home_, so settings and the undo journal are shared
  // between runs in a test.
  TCliRun Run(const QStringList& args) { return RunCli(args, home_); }
  QString home_;
  QStringList files_;
};

TEST_F(OrganiseListsCliTest, PlaylistWriteThenRead) {
  // Each playlist kind is written with relative paths and extended info, then read back.
  for (const char* name : {"list.m3u8", "list.m3u", "list.pls"}) {
    SCOPED_TRACE(name);
    const QString out = root_ + QStringLiteral("/lists/") + QLatin1String(name);
    QDir().mkpath(root_ + QStringLiteral("/lists"));
    const TCliRun w = Run({QStringLiteral("playlist"), QStringLiteral("write"), out, root_ + QStringLiteral("/album"),
                           QStringLiteral("--relative"), QStringLiteral("--extended")});
    ASSERT_EQ(w.rc, 0) << w.err.constData();
    // Standard output holds the written path, a tab and the number of entries, 2.
    EXPECT_EQ(w.out, QFile::encodeName(out) + "\t2\n");
    // From root_/lists the relative path to the album starts with "../album/".
    EXPECT_TRUE(ReadAll(out).contains("../album/01 one.mp3"));
    const TCliRun r = Run({QStringLiteral("playlist"), QStringLiteral("read"), out});
    ASSERT_EQ(r.rc, 0) << r.err.constData();
    // Read prints each entry as an absolute path on its own line, in album order.
    EXPECT_EQ(QString::fromUtf8(r.out), files_.join(u'\n') + u'\n');
  }
  // a missing entry goes to stderr and fails the command; the others are still listed
  WriteAll(root_ + QStringLiteral("/gap.pls"), "[playlist]\nFile1=album/01 one.mp3\nFile2=album/lost.mp3\n");
  const TCliRun r = Run({QStringLiteral("playlist"), QStringLiteral("read"), root_ + QStringLiteral("/gap.pls")});
  EXPECT_EQ(r.rc, 1);
  // Only the existing first entry is printed; the lost one goes to stderr with rc 1.
  EXPECT_EQ(QString::fromUtf8(r.out), files_[0] + u'\n');
  EXPECT_TRUE(r.err.contains("album/lost.mp3"));
  // An unknown playlist extension such as .doc gives rc 2.
  EXPECT_EQ(Run({QStringLiteral("playlist"), QStringLiteral("write"), root_ + QStringLiteral("/x.doc"), files_[0]}).rc, 2);
}

TEST_F(OrganiseListsCliTest, ExportFormats) {
  // The target "t" has no extension, and the export writes t.csv.
  const TCliRun csv = Run({QStringLiteral("export"), QStringLiteral("csv"), root_ + QStringLiteral("/t"), root_ + QStringLiteral("/album")});
  ASSERT_EQ(csv.rc, 0) << csv.err.constData();
  const QByteArray bytes = ReadAll(root_ + QStringLiteral("/t.csv"));
  // The CSV field is quoted, its inner quotes are doubled, and an apostrophe is put before the
  // leading "=".
  EXPECT_TRUE(bytes.contains("\"'=HYPERLINK(\"\"x\"\") 01 one.mp3\"")) << bytes.constData();
  // Two files give three CRLF line ends.
  EXPECT_EQ(bytes.count("\r\n"), 3);
  const TCliRun html = Run({QStringLiteral("export"), QStringLiteral("html"), root_ + QStringLiteral("/t.htm"), files_[1]});
  ASSERT_EQ(html.rc, 0) << html.err.constData();
  // The HTML export escapes the quotes as &quot;.
  EXPECT_TRUE(ReadAll(root_ + QStringLiteral("/t.htm")).contains("=HYPERLINK(&quot;x&quot;) 02 two.mp3"));
  // An unknown export format gives rc 2.
  EXPECT_EQ(Run({QStringLiteral("export"), QStringLiteral("doc"), root_ + QStringLiteral("/t"), files_[1]}).rc, 2);
}

TEST_F(OrganiseListsCliTest, LyricsExportedRemovedAndUndone) {
  const QString out = root_ + QStringLiteral("/lyrics");
  QDir().mkpath(out);
  const QByteArray before = ReadAll(files_[0]);
  EXPECT_EQ(Run({QStringLiteral("lyrics-pictures"), QStringLiteral("export"), files_[0]}).rc, 2);  // --out missing
  // "both" exports and removes. With --format "lyr %F%", the lyrics of "01 one.mp3" land in out as
  // "lyr 01 one.txt".
  const TCliRun run = Run({QStringLiteral("lyrics-pictures"), QStringLiteral("both"), root_ + QStringLiteral("/album"),
                           QStringLiteral("--out"), out, QStringLiteral("--format"), QStringLiteral("lyr %F%")});
  ASSERT_EQ(run.rc, 0) << run.err.constData() << run.out.constData();
  EXPECT_TRUE(run.out.contains("Lyrics Exported\\ID3v2 updated"));
  // On failure, the names found in out are listed.
  EXPECT_EQ(ReadAll(out + QStringLiteral("/lyr 01 one.txt")), QByteArray("words of 01 one.mp3"))
      << QDir(out).entryList().join(u',').toStdString();
  TUNItag tag;
  ASSERT_TRUE(tag.ReadFromFile(files_[0]));
  EXPECT_FALSE(tag.HasLyrics());
  // A separate undo run reverts the last batch from the journal. The MP3 gets its bytes back and
  // the exported .txt files are deleted.
  const TCliRun undo = Run({QStringLiteral("undo")});
  ASSERT_EQ(undo.rc, 0) << undo.err.constData() << undo.out.constData();
  EXPECT_EQ(ReadAll(files_[0]), before);
  EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
}

}  // namespace
}  // namespace zeb
