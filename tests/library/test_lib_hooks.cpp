// The library's hooks: a renamed file or folder takes its rows along, a saved tag rewrites its row
// and points it at its own artist and album.
#include "library/lib_fixture.h"

#include "app/base/file_rename.h"
#include "library/lib_hooks.h"

#include <QTemporaryDir>

using namespace zeb;
using namespace zeb::test;

namespace {

// Fixture that opens the shared dmLIB() on the fixture's library file and installs the hooks
// before each test. TearDown undoes these steps in reverse order: hooks first, then the library,
// then the base fixture.
class Hooks : public LibFixture {
 protected:
  void SetUp() override {
    LibFixture::SetUp();
    ASSERT_TRUE(dmLIB().Open(lib.FileName()));
    InstallLibraryHooks();
  }
  void TearDown() override {
    UninstallLibraryHooks();
    dmLIB().Close();
    LibFixture::TearDown();
  }
  // Scans the given files into the library through an updater bound to lib. The updater is
  // destroyed when Add returns.
  void Add(const QStringList& files) {
    TLIBUpdater u(lib);
    Scan(u, files);
  }
};

TEST_F(Hooks, RenamedFileAndFolderKeepTheirRowsAndNothingIsReplaced) {
  const QString a = Track(QStringLiteral("f/a.mp3"), QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("a"));
  const QString b = Track(QStringLiteral("f/b.mp3"), QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("b"));
  Add({a, b});
  // Track rows keep paths relative to the root of their file system, so folder is music's f
  // subfolder with that root cut off.
  const QString root = LibDriveInfo(music).root;
  const QString folder = (music + QStringLiteral("/f/")).mid(root.size());

  // A rename onto an existing file fails and changes no row.
  EXPECT_FALSE(RenameListedFile(a, b));
  EXPECT_EQ(One(QStringLiteral("SELECT file FROM trk WHERE title='a'")).toString(), QStringLiteral("a.mp3"));
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM trk WHERE file='b.mp3'")).toInt(), 1);

  // The rename rewrites the file column of the same row, and no row is added or removed.
  ASSERT_TRUE(RenameListedFile(a, music + QStringLiteral("/f/A new name.mp3")));
  EXPECT_EQ(One(QStringLiteral("SELECT file FROM trk WHERE title='a'")).toString(), QStringLiteral("A new name.mp3"));
  EXPECT_EQ(Count(QStringLiteral("trk")), 2);

  // A whole folder: every row below it follows.
  ASSERT_TRUE(RenameListedFile(music + QStringLiteral("/f"), music + QStringLiteral("/g")));
  const QString moved = (music + QStringLiteral("/g/")).mid(root.size());
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM trk WHERE path=?"), {moved}).toInt(), 2);
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM trk WHERE path=?"), {folder}).toInt(), 0);

  // Without syncren the rows stay.
  gVars().lib_sync_rename = false;
  // With lib_sync_rename off, the file is renamed on disk but its row still says b.mp3.
  ASSERT_TRUE(RenameListedFile(music + QStringLiteral("/g/b.mp3"), music + QStringLiteral("/g/c.mp3")));
  EXPECT_EQ(One(QStringLiteral("SELECT file FROM trk WHERE title='b'")).toString(), QStringLiteral("b.mp3"));
}

TEST_F(Hooks, MoveToAMountPointWithoutAVolumeAddsTheVolumeAndLeavesTheRow) {
  const TLibDriveInfo here = LibDriveInfo(music);
  const TLibDriveInfo shm = LibDriveInfo(QStringLiteral("/dev/shm"));
  // The test needs /dev/shm on a file system other than the music folder's, and it is skipped
  // otherwise.
  if (!shm.valid || shm.root == here.root) GTEST_SKIP() << "no second file system at /dev/shm to move to";
  const QString a = Track(QStringLiteral("a.mp3"), QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("a"));
  Add({a});
  QTemporaryDir there(QStringLiteral("/dev/shm/zeblib-XXXXXX"));
  ASSERT_TRUE(there.isValid());
  // The target file system has no vol row, so one is added with that file system's serial. The
  // track row keeps its old path and file name.
  ASSERT_TRUE(RenameListedFile(a, there.filePath(QStringLiteral("a.mp3"))));
  EXPECT_EQ(Count(QStringLiteral("vol")), 2);
  EXPECT_EQ(One(QStringLiteral("SELECT serial FROM vol WHERE drive=?"), {shm.root}).toString(), shm.serial);
  EXPECT_EQ(One(QStringLiteral("SELECT path FROM trk")).toString(), LibPathBelow(a, here.root));
  EXPECT_EQ(One(QStringLiteral("SELECT file FROM trk")).toString(), QStringLiteral("a.mp3"));
}

TEST_F(Hooks, SavedTagRepointsTheTrackInsteadOfRenamingSharedRows) {
  const QString a = Track(QStringLiteral("a.mp3"), QStringLiteral("Shared"), QStringLiteral("Album"), QStringLiteral("a"));
  const QString b = Track(QStringLiteral("b.mp3"), QStringLiteral("Shared"), QStringLiteral("Album"), QStringLiteral("b"));
  Add({a, b});
  gVars().lib_sync_tag = true;
  TUNItag tag;
  ASSERT_TRUE(tag.ReadFromFile(a));
  // The artist has surrounding spaces and the title is 150 characters long, to check that the hook
  // cuts values as Add does.
  tag.FieldSet(fldArtist, QStringLiteral("  Someone Else "));
  tag.FieldSet(fldTitle, QString(150, u't'));
  tag.FieldSet(fldPublisher, QStringLiteral("Label"));
  tag.FieldSet(fldDiscNumber, QStringLiteral("2"));
  tag.FieldSet(fldBPM, QStringLiteral("120"));
  tag.FieldSet(fldOrigAlbum, QStringLiteral("Orig"));
  tag.FieldSet(fldAlbumArtist, QStringLiteral("Various"));
  // Saving with lib_sync_tag on runs the installed hook, which rewrites this file's row.
  ASSERT_TRUE(tag.SaveToFile(2, false));

  // The shared artist and album keep their names and the other track.
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM art WHERE name='Shared'")).toInt(), 1);
  EXPECT_EQ(One(QStringLiteral("SELECT art.name FROM art JOIN trk ON art.id=trk.art_id WHERE file='b.mp3'")).toString(),
            QStringLiteral("Shared"));
  // The saved track points at the artist its tag names (the album artist, as Add takes it), cut
  // as Add cuts, with the columns Add writes.
  EXPECT_EQ(One(QStringLiteral("SELECT art.name FROM art JOIN trk ON art.id=trk.art_id WHERE file='a.mp3'")).toString(),
            QStringLiteral("Various"));
  // The 150-character title is stored cut to 100 characters.
  EXPECT_EQ(One(QStringLiteral("SELECT length(title) FROM trk WHERE file='a.mp3'")).toInt(), 100);
  EXPECT_EQ(One(QStringLiteral("SELECT publisher || discnumber || bpm || orialbum || albumartist FROM trk WHERE file='a.mp3'"))
                .toString(),
            QStringLiteral("Label2120OrigVarious"));
  // The hook also sets the row's update date.
  EXPECT_FALSE(One(QStringLiteral("SELECT upd_date FROM trk WHERE file='a.mp3'")).toString().isEmpty());

  // Without synctag the row is left alone.
  gVars().lib_sync_tag = false;
  // With lib_sync_tag off, the new title is saved to the file but not to its row.
  tag.FieldSet(fldTitle, QStringLiteral("quiet"));
  ASSERT_TRUE(tag.SaveToFile(2, false));
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM trk WHERE title='quiet'")).toInt(), 0);
}

TEST_F(Hooks, FileNotInTheLibraryIsLeftAlone) {
  const QString a = Track(QStringLiteral("a.mp3"), QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("a"));
  gVars().lib_sync_tag = true;
  TUNItag tag;
  ASSERT_TRUE(tag.ReadFromFile(a));
  // The file was never scanned, so saving and then renaming it find no row to change.
  ASSERT_TRUE(tag.SaveToFile(2, false));
  ASSERT_TRUE(RenameListedFile(a, music + QStringLiteral("/b.mp3")));
  // Neither the save nor the rename adds a track or artist row, and nothing is written to the log.
  EXPECT_EQ(Count(QStringLiteral("trk")) + Count(QStringLiteral("art")), 0);
  EXPECT_TRUE(LogEntries().empty());
}

}  // namespace
