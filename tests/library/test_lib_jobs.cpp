// The library's bulk jobs on a library built from fixture files: batch jobs (replace, update tag,
// clean, copy), parse lists, remove and zap, maintenance and modify key fields.
#include <QProcess>
#include <QSqlRecord>

#include <unistd.h>

#include "app/base/ini_file.h"
#include "app/base/journal.h"
#include "library/lib_fixture.h"
#include "library/lib_fields.h"
#include "library/lib_jobs.h"
#include "workbench/tag_peer.h"

namespace zeb::test {
namespace {

// Bytes of the whole file, or an empty array when it cannot be opened. Tests compare these
// snapshots before and after a job to prove that a file was or was not rewritten.
QByteArray ReadAll(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed read is still reported as a test failure naming the file. The field value is returned
// either way, so a caller's own comparison fails as well instead of the test stopping here.
QString TagValue(const QString& file, int field) {
  TUNItag tag;
  EXPECT_TRUE(tag.ReadFromFile(file)) << qPrintable(file);
  return tag.FieldGet(field);
}

// A file that cannot be written: read-only for a plain user, immutable for the superuser (whom
// permissions do not stop). False when the system offers neither.
bool MakeUnwritable(const QString& file) {
  // Permission bits stop only a plain user, so for one the file is left owner-read-only and the
  // result of setPermissions is returned.
  if (::geteuid() != 0) return QFile::setPermissions(file, QFileDevice::ReadOwner);
  // The superuser ignores permission bits, so the file's immutable attribute is set instead. A
  // missing chattr or a file system without the attribute gives a non-zero exit, which turns into
  // false so the caller can skip.
  return QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), file}) == 0;
}
// Undoes either way MakeUnwritable may have worked: it clears the immutable attribute as
// superuser, then gives the owner read and write back so the fixture can delete the file.
void MakeWritable(const QString& file) {
  if (::geteuid() == 0) QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), file});
  QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// An update-tag job with only the named items ticked. Each code is compared with every entry of
// LibTagItemCodes, so an unknown code ticks nothing and a repeated code just ticks the same item
// again.
TLibUpdateTagJob Items(std::initializer_list<const char*> codes) {
  TLibUpdateTagJob job;
  for (const char* c : codes) {
    const auto& all = LibTagItemCodes();
    for (int i = 0; i < kLibTagItemCount; ++i)
      if (QLatin1String(all[std::size_t(i)]) == QLatin1String(c)) job.items[std::size_t(i)] = true;
  }
  return job;
}

// Three tracks of two artists on the music folder's volume, scanned; a second volume whose root is
// missing (an unplugged disk) with one row on it.
class LibJobs : public LibFixture {
 protected:
  // The base fixture must set up first, because the library, the music folder and the helpers used
  // below come from it.
  void SetUp() override {
    LibFixture::SetUp();
    // The global picture-in-tag setting is cleared before the scan, so every test starts from the
    // same value.
    gVars().lib_pic_tag = false;
    a = Track(QStringLiteral("Abba/Gold/01.mp3"), QStringLiteral("Abba"), QStringLiteral("Gold"), QStringLiteral("One"),
              [](TUNItag& t) { t.FieldSet(fldGenre, QStringLiteral("Pop")); });
    b = Track(QStringLiteral("Abba/Gold/02.mp3"), QStringLiteral("Abba"), QStringLiteral("Gold"), QStringLiteral("Two"),
              [](TUNItag& t) { t.FieldSet(fldGenre, QStringLiteral("Pop")); });
    c = Track(QStringLiteral("Queen/Jazz/01.mp3"), QStringLiteral("Queen"), QStringLiteral("Jazz"),
              QStringLiteral("Three"), [](TUNItag& t) { t.FieldSet(fldGenre, QStringLiteral("Rock")); });
    // After the scan, the ASSERT stops the setup, and with it the test, if the three files did not
    // become exactly three rows.
    TLIBUpdater u(lib);
    Scan(u, {a, b, c});
    ASSERT_EQ(Count(QStringLiteral("trk")), 3);
    // All three tracks are on the music folder's volume, so any one of them gives its id.
    volId = One(QStringLiteral("SELECT vol_id FROM trk LIMIT 1")).toInt();
    // A root in the temp folder that is never created. It stands for the unplugged disk, and it
    // ends in '/' like the other volume roots in this file.
    gone = dir.filePath(QStringLiteral("gone")) + u'/';
    Sql(QStringLiteral("INSERT INTO vol (drive, serial, name, volume, type) VALUES ('%1', 'X1', 'usb', 'USB', 'Fixed')")
            .arg(gone));
    // The volume row just inserted has the largest id.
    goneVol = One(QStringLiteral("SELECT max(id) FROM vol")).toInt();
    // Copies a's artist and album onto a row on the unplugged volume. That row keeps Abba, Gold
    // and the unplugged volume referenced, which the clean, maintenance and modify tests below
    // rely on. It also makes the trk count four.
    Sql(QStringLiteral("INSERT INTO trk (vol_id, art_id, alb_id, path, file, title) SELECT %1, art_id, alb_id, "
                       "'Abba/', 'away.mp3', 'Away' FROM trk WHERE id=%2")
            .arg(goneVol)
            .arg(Id(a)));
  }
  // Files made unwritable are made writable again before the base teardown, so the temp folder can
  // be removed.
  void TearDown() override {
    for (const QString& f : unwritable) MakeWritable(f);
    LibFixture::TearDown();
  }
  // A track's row, found by file name and by path below the music volume's root. No volume is
  // named, so a row elsewhere with the same path and name would match too; none of the rows added
  // in this file does.
  qint64 Id(const QString& file) {
    return One(QStringLiteral("SELECT id FROM trk WHERE file=? AND path=?"),
               {QFileInfo(file).fileName(), LibPathBelow(file, LibDriveInfo(music).root)})
        .toLongLong();
  }
  // Every track id: an empty TLibWhere sets no condition.
  QList<qint64> All() {
    QList<qint64> ids;
    EXPECT_TRUE(LibTrackIds(lib, TLibWhere(), &ids));
    return ids;
  }
  // GTEST_SKIP here only returns from this helper, so each caller checks IsSkipped() right after.
  // Files are only recorded once they really became unwritable, so TearDown restores just those.
  void Unwritable(const QString& file) {
    if (!MakeUnwritable(file)) GTEST_SKIP() << "no way to make a file unwritable here";
    unwritable << file;
  }
  // A row for a missing file on the music folder's mount point, on a volume of its own with that type.
  qint64 MissingOn(const QString& type) {
    Sql(QStringLiteral("INSERT INTO vol (drive, serial, type) SELECT drive, '%1', '%1' FROM vol WHERE id=%2")
            .arg(type)
            .arg(volId));
    const int vol = One(QStringLiteral("SELECT max(id) FROM vol")).toInt();
    // The row copies c's artist, album and path under the name "missing-" plus the first three
    // letters of the type, for example "missing-Rem.mp3" for "Removable". Calls with the same type
    // give rows with the same name, so callers keep the returned ids.
    Sql(QStringLiteral("INSERT INTO trk (vol_id, art_id, alb_id, path, file) SELECT %1, art_id, alb_id, path, "
                       "'missing-%2.mp3' FROM trk WHERE id=%3")
            .arg(vol)
            .arg(type.left(3))
            .arg(Id(c)));
    // The track row just inserted has the largest id.
    return One(QStringLiteral("SELECT max(id) FROM trk")).toLongLong();
  }
  // True only when exactly one row has the id, so a deleted row gives false.
  bool Exists(qint64 id) { return One(QStringLiteral("SELECT count(*) FROM trk WHERE id=?"), {id}).toInt() == 1; }
  // The flag text of a row. A NULL flag reads as an empty string, which the clean test takes as
  // "not flagged".
  QString Flag(qint64 id) { return One(QStringLiteral("SELECT flagged FROM trk WHERE id=?"), {id}).toString(); }

  // Absolute paths of the three scanned files, and the root of the unplugged volume.
  QString a, b, c, gone;
  // Ids of the music folder's volume and of the unplugged volume.
  int volId = 0, goneVol = 0;
  // Files to make writable again in TearDown.
  QStringList unwritable;
};

// ---------------------------------------------------------------------------------------------------
// Clean.

TEST_F(LibJobs, CleanTakesMissingFilesOfTheTickedDriveTypesAndSkipsVolumesNotMounted) {
  // b's row now points at a missing file on the music folder's volume, which the default drive
  // types take.
  QFile::remove(b);
  // One missing file on a removable volume and one on a volume of unknown type, plus the row on
  // the unplugged disk, which no case may touch.
  const qint64 idB = Id(b), removable = MissingOn(QStringLiteral("Removable")),
               other = MissingOn(QStringLiteral("Unknown")), away = One(QStringLiteral("SELECT id FROM trk WHERE file='away.mp3'")).toLongLong();
  struct TCase {
    const char* name;
    bool removable, other, flag, dryRun;
    std::vector<qint64> taken;
  };
  // For each case, the rows the job should delete or flag. idB is always among them because fixed
  // and network volumes are taken by default.
  const std::vector<TCase> cases = {
      {"defaults: fixed and network, delete", false, false, false, false, {idB}},
      {"dry run changes nothing", false, false, false, true, {idB}},
      {"removable too, flagged", true, false, true, false, {idB, removable}},
      {"unknown / other too", false, true, false, false, {idB, other}},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Every case runs in a transaction that is rolled back at the end, so each one starts from the
    // same rows.
    lib.Db().transaction();  // each case from the same rows
    TLibCleanJob job;
    job.removable = tc.removable;
    job.other = tc.other;
    job.flag = tc.flag;
    job.flagText = QStringLiteral("gone");
    job.dryRun = tc.dryRun;
    TLibBatchRunner runner(lib);
    // With more rows per group than the list holds, the whole job is a single group.
    runner.groupRows = 1000;  // inside the case's own transaction
    const TLibJobResult res = runner.Clean(All(), job);
    EXPECT_TRUE(res.ok);
    EXPECT_EQ(res.done, int(tc.taken.size()));
    EXPECT_EQ(res.failed, 0);
    // The row on the unplugged disk is no missing file.
    EXPECT_EQ(res.unmounted, 1);
    EXPECT_TRUE(Exists(away));
    EXPECT_TRUE(res.Summary().contains(QStringLiteral("1 on volumes not mounted"))) << qPrintable(res.Summary());
    // A row left alone by a dry run, or not taken at all, stays unflagged. A taken row gets the
    // flag text when flagging is on, and is deleted otherwise.
    for (qint64 id : {idB, removable, other}) {
      const bool taken = std::find(tc.taken.begin(), tc.taken.end(), id) != tc.taken.end();
      if (tc.dryRun || !taken) {
        EXPECT_TRUE(Exists(id) && Flag(id).isEmpty()) << id;
      } else if (tc.flag) {
        EXPECT_EQ(Flag(id), QStringLiteral("gone"));
      } else {
        EXPECT_FALSE(Exists(id));
      }
    }
    // Files that are still on disk are never taken, whatever is ticked.
    EXPECT_TRUE(Exists(Id(a)) && Exists(Id(c)));
    lib.Db().rollback();
  }
}

TEST_F(LibJobs, VolumeRootMountedOnlyForAnExistingMountPoint) {
  // "/" and the music folder's own mount root both exist as mount points, so both count as
  // mounted. The root that was never created and the empty string do not.
  EXPECT_TRUE(LibVolumeRootMounted(QStringLiteral("/")));
  EXPECT_TRUE(LibVolumeRootMounted(LibDriveInfo(music).root));
  EXPECT_FALSE(LibVolumeRootMounted(gone));
  EXPECT_FALSE(LibVolumeRootMounted(QString()));
  // An empty folder where a disk would be mounted is not the disk.
  if (LibDriveInfo(music).root != music + u'/') EXPECT_FALSE(LibVolumeRootMounted(music + u'/'));
}

TEST_F(LibJobs, CleanCutShortKeepsFinishedGroupsAndLeavesNoTransactionOpen) {
  std::vector<qint64> missing;
  // Seven missing files on fixed volumes, which the default clean job takes.
  for (int i = 0; i < 7; ++i) missing.push_back(MissingOn(QStringLiteral("Fixed")));
  QList<qint64> ids(missing.begin(), missing.end());
  TLibBatchRunner runner(lib);
  // Groups of two rows, so the stop comes partway through the job.
  runner.groupRows = 2;
  int seen = 0;
  // The callback runs once per row. Returning false stops the job. Here the row at index 5 gets
  // false, so the rows at indices 0 to 4 are removed and those at 5 and 6 stay.
  runner.progress = [&](int index, int count, const QString& file) {
    EXPECT_EQ(count, 7);
    EXPECT_TRUE(file.endsWith(QLatin1String(".mp3")));
    seen = index;
    return index < 5;  // Escape before the sixth row
  };
  const TLibJobResult res = runner.Clean(ids, TLibCleanJob());
  EXPECT_TRUE(res.aborted);
  EXPECT_EQ(seen, 5);
  EXPECT_EQ(res.done, 5);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Exists(missing[std::size_t(i)]), i >= 5) << i;
  // Nothing pending: a new transaction starts and the rows stay gone after a reopen.
  EXPECT_TRUE(lib.Db().transaction());
  lib.Db().rollback();
  // Reopening reads the file from disk, showing that the removals were committed and not just
  // pending.
  ASSERT_TRUE(lib.Open(lib.FileName()));
  EXPECT_FALSE(Exists(missing[0]));
  EXPECT_TRUE(Exists(missing[6]));
}

// ---------------------------------------------------------------------------------------------------
// Replace.

TEST_F(LibJobs, ReplaceWritesTheColumnsAndTheMappedTagFields) {
  TLibReplaceJob job;
  // Each assignment is a trk column and its new value. user01 ends up in the tag's first extra
  // field.
  job.assignments = {{QStringLiteral("genre"), QStringLiteral("Disco")},
                     {QStringLiteral("publisher"), QStringLiteral("Polar")},  // the database only
                     {QStringLiteral("user01"), QStringLiteral("u1")}};
  TLibBatchRunner runner(lib);
  const TLibJobResult res = runner.Replace({Id(a), Id(c)}, job);
  ASSERT_TRUE(res.ok) << qPrintable(res.error);
  EXPECT_EQ(res.done, 2);
  for (const QString& f : {a, c}) {
    EXPECT_EQ(One(QStringLiteral("SELECT genre || '|' || publisher || '|' || user01 FROM trk WHERE id=?"), {Id(f)}),
              QStringLiteral("Disco|Polar|u1"));
    TUNItag tag;
    ASSERT_TRUE(tag.ReadFromFile(f));
    EXPECT_EQ(tag.FieldGet(fldGenre), QStringLiteral("Disco"));
    // The publisher only changes in the database, so the tag's field stays empty.
    EXPECT_TRUE(tag.FieldGet(fldPublisher).isEmpty());
    ASSERT_GE(tag.ExtraFieldsCount(), 1);
    EXPECT_EQ(tag.ExtraFieldValue(0), QStringLiteral("u1"));
  }
  EXPECT_EQ(TagValue(b, fldGenre), QStringLiteral("Pop"));
  // The same seen by another tag library.
  const TPeerTags peer = PeerTags(a);
  // TCON is the ID3v2 genre frame.
  EXPECT_EQ(peer.Value(QStringLiteral("TCON")), QStringLiteral("Disco"));
  // Unknown columns, and columns of other tables, are refused before anything runs.
  job.assignments = {{QStringLiteral("art.name"), QStringLiteral("x")}};
  EXPECT_FALSE(runner.Replace({Id(a)}, job).ok);
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM art WHERE name='x'")).toInt(), 0);
}

TEST_F(LibJobs, ReplaceFailsARowWhoseTagCannotBeReadOrSavedAndKeepsItsValues) {
  // b cannot be saved and c is removed next, so a is the only row that can succeed.
  Unwritable(b);
  // Unwritable skips through a helper, so the test must return here itself.
  if (IsSkipped()) return;
  QFile::remove(c);
  TLibReplaceJob job;
  job.assignments = {{QStringLiteral("genre"), QStringLiteral("Disco")}};
  TLibBatchRunner runner(lib);
  const TLibJobResult res = runner.Replace({Id(a), Id(b), Id(c)}, job);
  EXPECT_EQ(res.done, 1);
  EXPECT_EQ(res.failed, 2);
  // A row whose tag failed keeps its database values, so the database and the file do not
  // disagree.
  EXPECT_EQ(One(QStringLiteral("SELECT genre FROM trk WHERE id=?"), {Id(a)}), QStringLiteral("Disco"));
  EXPECT_EQ(One(QStringLiteral("SELECT genre FROM trk WHERE id=?"), {Id(b)}), QStringLiteral("Pop"));
  EXPECT_EQ(One(QStringLiteral("SELECT genre FROM trk WHERE id=?"), {Id(c)}), QStringLiteral("Rock"));
  EXPECT_EQ(TagValue(b, fldGenre), QStringLiteral("Pop"));
  // Each failure is in the event log under the file's name.
  int logged = 0;
  // Counts log entries whose event is b's or c's path; each match adds one.
  for (const TLogEntry& e : LogEntries()) logged += e.sEvent == b || e.sEvent == c;
  EXPECT_EQ(logged, 2);
  // Without "Update tag" the files are not looked at.
  job.updateTag = false;
  EXPECT_EQ(runner.Replace({Id(b), Id(c)}, job).done, 2);
}

// ---------------------------------------------------------------------------------------------------
// Update tag.

TEST_F(LibJobs, UpdateTagWritesTheLibraryValuesAndFailsRowsItCannotReadOrSave) {
  // The library values now differ from every file's tag: titles get " (live)" and every genre
  // becomes Jazz.
  Sql(QStringLiteral("UPDATE trk SET title = title || ' (live)', genre = 'Jazz'"));
  // A renamed artist shows that the artist name is taken from the art table.
  Sql(QStringLiteral("UPDATE art SET name = 'ABBA' WHERE name = 'Abba'"));
  Unwritable(b);
  if (IsSkipped()) return;
  // A path in a's folder that does not exist, for a row that claims it.
  const QString missing = dir.filePath(QStringLiteral("music/Abba/Gold/02-missing.mp3"));
  Sql(QStringLiteral("INSERT INTO trk (vol_id, art_id, alb_id, path, file, title) SELECT vol_id, art_id, alb_id, path, "
                     "'02-missing.mp3', 'Lost' FROM trk WHERE id=%1")
          .arg(Id(a)));
  const qint64 idMissing = One(QStringLiteral("SELECT max(id) FROM trk")).toLongLong();
  // A snapshot of b, proving that a failed save leaves the file byte for byte as it was.
  const QByteArray before = ReadAll(b);
  TLibBatchRunner runner(lib);
  // The missing file comes right after a good one: it must not be given that file's tag.
  const TLibJobResult res = runner.UpdateTags({Id(a), idMissing, Id(b), Id(c)}, Items({"A", "T", "G"}));
  EXPECT_EQ(res.done, 2);
  EXPECT_EQ(res.failed, 2);
  // One result per id, in input order, so the missing file and b are at indices 1 and 2.
  ASSERT_EQ(res.rows.size(), 4u);
  EXPECT_EQ(res.rows[1].status, TLibRowStatus::Failed);
  EXPECT_EQ(res.rows[2].status, TLibRowStatus::Failed);
  // A failed row must not create the file it points at.
  EXPECT_FALSE(QFile::exists(missing));
  EXPECT_EQ(ReadAll(b), before);
  const TPeerTags peer = PeerTags(a);
  EXPECT_EQ(peer.Value(QStringLiteral("TPE1")), QStringLiteral("ABBA"));
  EXPECT_EQ(peer.Value(QStringLiteral("TIT2")), QStringLiteral("One (live)"));
  EXPECT_EQ(peer.Value(QStringLiteral("TCON")), QStringLiteral("Jazz"));
  EXPECT_EQ(TagValue(c, fldTitle), QStringLiteral("Three (live)"));
  EXPECT_EQ(TagValue(c, fldAlbum), QStringLiteral("Jazz"));  // not ticked: left as it was
}

TEST_F(LibJobs, UpdateTagPrefersAlbumValuesOnlyWhereAsked) {
  // Every album has tones, styles and a review. The tracks' own values are cleared except on b, so
  // a has nothing of its own and b has everything.
  Sql(QStringLiteral("UPDATE alb SET albtones='Dark', albstyles='Album style', review='Album review'"));
  Sql(QStringLiteral("UPDATE trk SET tones='', styles='', comment=''"));
  Sql(QStringLiteral("UPDATE trk SET tones='Bright', styles='Own style', comment='Own' WHERE id=%1").arg(Id(b)));
  struct TCase {
    bool preferAlbum, whenEmpty;
    const char *tonesA, *tonesB, *stylesB, *commentB;
  };
  // Without preferAlbum the track's own values are written, even when empty. With preferAlbum
  // alone, the album's values replace them, and the review goes into the comment. With whenEmpty
  // as well, album values only fill what the track leaves empty, so a gets "Dark" and b keeps its
  // own values.
  const TCase cases[] = {
      {false, false, "", "Bright", "Own style", "Own"},
      {true, false, "Dark", "Dark", "Album style", "Album review"},
      {true, true, "Dark", "Bright", "Own style", "Own"},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(testing::Message() << tc.preferAlbum << tc.whenEmpty);
    // The ticked items are the ones checked below: tones, styles and comment.
    TLibUpdateTagJob job = Items({"XT", "XS", "C"});
    job.preferAlbum = tc.preferAlbum;
    job.whenEmpty = tc.whenEmpty;
    EXPECT_EQ(TLibBatchRunner(lib).UpdateTags({Id(a), Id(b)}, job).done, 2);
    EXPECT_EQ(TagValue(a, fldTones), QLatin1String(tc.tonesA));
    EXPECT_EQ(TagValue(b, fldTones), QLatin1String(tc.tonesB));
    EXPECT_EQ(TagValue(b, fldStyles), QLatin1String(tc.stylesB));
    EXPECT_EQ(TagValue(b, fldComment), QLatin1String(tc.commentB));
  }
  // An album the row points at must exist when album values are asked for.
  Sql(QStringLiteral("PRAGMA foreign_keys=OFF"));
  Sql(QStringLiteral("UPDATE trk SET alb_id=9999 WHERE id=%1").arg(Id(c)));
  // Asking for an album value on that row fails it rather than writing nothing.
  TLibUpdateTagJob job = Items({"IP"});
  EXPECT_EQ(TLibBatchRunner(lib).UpdateTags({Id(c)}, job).failed, 1);
}

TEST_F(LibJobs, UpdateTagPicturesComeFromTheAlbumButAnAlbumWithoutAnyLeavesThemAlone) {
  // a and c get their own front picture (type 3) with a description of their own. Gold's stored
  // front should replace it on a, while Jazz has none, so c keeps it.
  const QByteArray own = JpegBytes('o');
  for (const QString& f : {a, c}) {
    TUNItag tag;
    ASSERT_TRUE(tag.ReadFromFile(f));
    tag.AddPicture(own, QStringLiteral("My front"), QStringLiteral("jpg"), 3);
    ASSERT_TRUE(tag.SaveToFile(2, false));
  }
  // No album has a stored picture except the two stored for Gold next. The two type spellings,
  // with and without a dot, are both expected to give a JPEG MIME type.
  Sql(QStringLiteral("UPDATE alb SET pic_front=NULL, pic_back=NULL, pic_inside=NULL, pic_other=NULL"));
  QSqlQuery q(lib.Db());
  q.prepare(QStringLiteral("UPDATE alb SET pic_front=?, pic_front_type='.jpg', pic_back=?, pic_back_type='jpg', "
                           "credits=? WHERE name='Gold'"));
  q.addBindValue(JpegBytes('f'));
  q.addBindValue(JpegBytes('b'));
  // Credits are stored as CRLF-separated name=value lines and should reach the tag as one
  // ';'-terminated people list.
  q.addBindValue(QStringLiteral("Producer=Joe\r\nMix=Ann"));
  ASSERT_TRUE(q.exec());
  const TLibJobResult res = TLibBatchRunner(lib).UpdateTags({Id(a), Id(c)}, Items({"PT", "IP"}));
  EXPECT_EQ(res.done, 2);
  const TPeerTags gold = PeerTags(a);
  ASSERT_EQ(gold.pictures.size(), 2u);
  // The album's front replaces the picture of the same type but keeps the tag's description. The
  // back cover (type 4) is new, so it gets the type's default description.
  EXPECT_EQ(gold.pictures[0].type, 3);
  EXPECT_EQ(gold.pictures[0].description, QStringLiteral("My front"));  // the tag's own description kept
  EXPECT_EQ(gold.pictures[0].md5, Md5(JpegBytes('f')));
  EXPECT_EQ(gold.pictures[1].type, 4);
  EXPECT_EQ(gold.pictures[1].description, QStringLiteral("Cover (back)"));  // the type's default
  EXPECT_TRUE(gold.pictures[1].mime.startsWith(QStringLiteral("image/jp"))) << qPrintable(gold.pictures[1].mime);
  // mutagen reads an ID3v2.3 people list as TIPL.
  EXPECT_EQ(gold.Value(QStringLiteral("IPLS")) + gold.Value(QStringLiteral("TIPL")), QStringLiteral("Producer=Joe;Mix=Ann;"));
  // Jazz has no stored picture: the file keeps its own.
  const TPeerTags jazz = PeerTags(c);
  ASSERT_EQ(jazz.pictures.size(), 1u);
  EXPECT_EQ(jazz.pictures[0].md5, Md5(own));
  EXPECT_EQ(jazz.pictures[0].description, QStringLiteral("My front"));
}

TEST_F(LibJobs, UpdateTagIsOneBatchThatUndoRestores) {
  const QByteArray beforeA = ReadAll(a), beforeC = ReadAll(c);
  // Titles and genres now differ from the tags, so the job has something to write.
  Sql(QStringLiteral("UPDATE trk SET title='Changed', genre='Changed genre'"));
  const TLibJobResult res = TLibBatchRunner(lib).UpdateTags({Id(a), Id(c)}, Items({"T", "G"}));
  ASSERT_EQ(res.done, 2);
  // Makes sure the job really changed a, so the comparison after undo means something.
  ASSERT_NE(ReadAll(a), beforeA);
  // The job is recorded as one batch under the runner's caption, and that is the batch undo acts
  // on.
  EXPECT_EQ(LastBatchCaption(), TLibBatchRunner::BatchCaption(1));
  QStringList problems;
  EXPECT_TRUE(UndoLastBatch(&problems)) << qPrintable(problems.join(u'\n'));
  EXPECT_EQ(ReadAll(a), beforeA);
  EXPECT_EQ(ReadAll(c), beforeC);
}

TEST_F(LibJobs, UpdateTagCutShortWritesNoFileAfterTheStop) {
  Sql(QStringLiteral("UPDATE trk SET title='Changed'"));
  TLibBatchRunner runner(lib);
  // Returns false from index 1 onwards, so only the first row may be written.
  runner.progress = [](int index, int, const QString&) { return index < 1; };
  const TLibJobResult res = runner.UpdateTags({Id(a), Id(b), Id(c)}, Items({"T"}));
  EXPECT_TRUE(res.aborted);
  EXPECT_EQ(res.done, 1);
  EXPECT_EQ(TagValue(a, fldTitle), QStringLiteral("Changed"));
  // b and c keep the titles they were scanned with.
  EXPECT_EQ(TagValue(b, fldTitle), QStringLiteral("Two"));
  EXPECT_EQ(TagValue(c, fldTitle), QStringLiteral("Three"));
}

TEST_F(LibJobs, UpdateTagLeavesTheTagSaveHookAsItWas) {
  struct THook : ITagSavedHook {
    int calls = 0;
    // Counts every tag save reported to the hook.
    void TagSaved(const QString&, const TUNItag&) override { ++calls; }
  } hook;
  // A hook installed before the job: the job's own saves must not reach it, and it must be back in
  // place afterwards.
  SetTagSavedHook(&hook);
  TLibBatchRunner(lib).UpdateTags({Id(a)}, Items({"T"}));
  EXPECT_EQ(hook.calls, 0);
  EXPECT_EQ(TagSavedHook(), &hook);
  // The hook lives on this test's stack, so it is removed before the test ends.
  SetTagSavedHook(nullptr);
}

// ---------------------------------------------------------------------------------------------------
// Copy.

TEST_F(LibJobs, CopyRecreatesFoldersRefusesExistingTargetsAndLogs) {
  const QString target = dir.filePath(QStringLiteral("copy"));
  // c is missing, so its copy is skipped rather than failed.
  QFile::remove(c);
  TLibCopyJob job;
  job.folder = target;
  // The folders below the volume root are made again under the target, so a lands at
  // copy/Abba/Gold/01.mp3.
  job.forceDirs = true;
  TLibBatchRunner runner(lib);
  TLibJobResult res = runner.Copy({Id(a), Id(c)}, job);
  EXPECT_EQ(res.done, 1);
  EXPECT_EQ(res.skipped, 1);  // the missing file
  const QString copied = target + u'/' + LibPathBelow(a, LibDriveInfo(music).root) + QStringLiteral("01.mp3");
  EXPECT_EQ(ReadAll(copied), ReadAll(a));
  EXPECT_EQ(LastBatchCaption(), TLibBatchRunner::BatchCaption(3));
  // Again: the target exists.
  LogEntries().clear();
  res = runner.Copy({Id(a)}, job);
  EXPECT_EQ(res.failed, 1);
  ASSERT_EQ(LogEntries().size(), 1u);
  EXPECT_EQ(LogEntries()[0].sEvent, a);
  // With overwrite on, the same copy that failed now succeeds.
  job.overwrite = true;
  EXPECT_EQ(runner.Copy({Id(a)}, job).done, 1);
  // Undo removes the copies and the folders made for them.
  QStringList problems;
  // Without forced folders, b lands directly in the target folder.
  job.overwrite = false;
  job.forceDirs = false;
  res = runner.Copy({Id(b)}, job);
  ASSERT_EQ(res.done, 1);
  EXPECT_TRUE(QFile::exists(target + QStringLiteral("/02.mp3")));
  EXPECT_TRUE(UndoLastBatch(&problems)) << qPrintable(problems.join(u'\n'));
  EXPECT_FALSE(QFile::exists(target + QStringLiteral("/02.mp3")));
}

// ---------------------------------------------------------------------------------------------------
// Parse lists.

TEST_F(LibJobs, ParseListsSplitsAtEachSeparatorAndKeepsTheFirstSpelling) {
  // Values are split at every separator character and trimmed. "rock" is dropped as a
  // case-insensitive repeat of "Rock", which was met first.
  EXPECT_EQ(LibParseValues({QStringLiteral("Rock; Pop,rock")}, QStringLiteral(";,")),
            (QStringList{QStringLiteral("Rock"), QStringLiteral("Pop")}));
  // An empty input gives one empty value, not an empty list.
  EXPECT_EQ(LibParseValues({QString()}, QStringLiteral(",")), QStringList{QString()});
  // Values longer than 50 characters are cut to 50; the space before the comma goes too.
  EXPECT_EQ(LibParseValues({QString(60, u'x') + QStringLiteral(" ,y")}, QStringLiteral(",")),
            (QStringList{QString(50, u'x'), QStringLiteral("y")}));

  // The genre needs splitting, and the styles come from three tables, with "Glam" and "glam"
  // differing only in case.
  Sql(QStringLiteral("UPDATE trk SET genre='Rock; Pop,rock', styles='Glam'"));
  Sql(QStringLiteral("UPDATE alb SET albstyles='Disco'"));
  Sql(QStringLiteral("UPDATE art SET artstyles='glam'"));
  TLibParseSettings s = TLibParseSettings::Read();
  // The settings always list five fields.
  ASSERT_EQ(s.fields.size(), 5u);
  // Only genre and styles are ticked, and the genre splits at both ';' and ','.
  for (TLibParseField& f : s.fields) {
    f.checked = f.column == QLatin1String("genre") || f.column == QLatin1String("styles");
    if (f.column == QLatin1String("genre")) f.delims = QStringLiteral(";,");
  }
  // Written so that the Read passed to LibParseLists sees these choices.
  s.Write();
  // List rows are keyed by the column's field position. The ticked genre should lose its stale
  // entry, and the unticked tones should keep its entry.
  Sql(QStringLiteral("INSERT INTO lst (id, name) VALUES (%1, 'stale')").arg(GetFieldPosFromName(QStringLiteral("genre"))));
  Sql(QStringLiteral("INSERT INTO lst (id, name) VALUES (%1, 'kept')").arg(GetFieldPosFromName(QStringLiteral("tones"))));
  QStringList captions;
  QString error;
  // The callback gets a caption per ticked field; returning true lets the job go on.
  ASSERT_TRUE(LibParseLists(lib, TLibParseSettings::Read(), [&](int, int, const QString& t) {
    captions << t;
    return true;
  }, &error)) << qPrintable(error);
  EXPECT_EQ(captions.size(), 2);
  // The list of one column, in the order its rows were inserted.
  auto list = [&](const char* column) {
    QStringList names;
    QSqlQuery q(lib.Db());
    q.prepare(QStringLiteral("SELECT name FROM lst WHERE id=? ORDER BY rowid"));
    q.addBindValue(GetFieldPosFromName(QLatin1String(column)));
    EXPECT_TRUE(q.exec());
    while (q.next()) names << q.value(0).toString();
    return names;
  };
  EXPECT_EQ(list("genre"), (QStringList{QStringLiteral("Rock"), QStringLiteral("Pop")}));
  // From trk, alb and art; "Glam" and "glam" once, in the spelling met first.
  const QStringList styles = list("styles");
  EXPECT_EQ(styles.join(u'|').toLower().split(u'|').size(), 2);
  EXPECT_TRUE(styles.contains(QStringLiteral("Disco")));
  EXPECT_EQ(styles.filter(QStringLiteral("glam"), Qt::CaseInsensitive).size(), 1);
  EXPECT_EQ(list("tones"), QStringList{QStringLiteral("kept")});  // not ticked
  // The saved choices survive, missing characters meaning ticked and ",".
  LibIni().WriteString(QStringLiteral("Update"), QStringLiteral("lst_fields_checks"), QStringLiteral("0"));
  LibIni().WriteString(QStringLiteral("Update"), QStringLiteral("lst_fields_delims"), QStringLiteral(";"));
  s = TLibParseSettings::Read();
  EXPECT_FALSE(s.fields[0].checked);
  EXPECT_TRUE(s.fields[1].checked);
  EXPECT_EQ(s.fields[0].delims, QStringLiteral(";"));
  EXPECT_EQ(s.fields[1].delims, QStringLiteral(","));
}

// ---------------------------------------------------------------------------------------------------
// Remove and zap.

TEST_F(LibJobs, RemoveTakesTheConditionsTracksOnly) {
  // The condition can name artist columns, with the value bound to the '?'.
  TLibWhere where;
  where.sql = QStringLiteral("art.name = ?");
  where.binds = {QStringLiteral("Queen")};
  int removed = 0;
  ASSERT_TRUE(LibRemoveTracks(lib, where, &removed));
  EXPECT_EQ(removed, 1);
  // One of the four rows went; its artist stays, because removing only touches tracks.
  EXPECT_EQ(Count(QStringLiteral("trk")), 3);
  EXPECT_EQ(Count(QStringLiteral("art")), 2);
  // An empty condition takes every remaining track.
  ASSERT_TRUE(LibRemoveTracks(lib, TLibWhere(), &removed));
  EXPECT_EQ(removed, 3);
}

TEST_F(LibJobs, ZapEmptiesWhatIsTicked) {
  struct TCase {
    TLibZapJob job;
    int art, alb, vol;
  };
  // Tracks and lists always end up empty. Ticking more also empties albums, then artists, then
  // volumes, from two of each.
  const TCase cases[] = {
      {{false, false, false}, 2, 2, 2},
      {{true, false, false}, 2, 0, 2},
      {{true, true, false}, 0, 0, 2},
      {{true, true, true}, 0, 0, 0},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(testing::Message() << tc.job.albums << tc.job.artists << tc.job.volumes);
    // A savepoint per case, rolled back and released at the end, so each case starts from the
    // fixture's rows.
    Sql(QStringLiteral("SAVEPOINT zapcase"));
    // A list row, so emptying the lists is visible.
    Sql(QStringLiteral("INSERT INTO lst (id, name) VALUES (8, 'Pop')"));
    QString error;
    ASSERT_TRUE(LibZap(lib, tc.job, &error)) << qPrintable(error);
    EXPECT_EQ(Count(QStringLiteral("trk")), 0);
    EXPECT_EQ(Count(QStringLiteral("lst")), 0);
    EXPECT_EQ(Count(QStringLiteral("art")), tc.art);
    EXPECT_EQ(Count(QStringLiteral("alb")), tc.alb);
    EXPECT_EQ(Count(QStringLiteral("vol")), tc.vol);
    Sql(QStringLiteral("ROLLBACK TO zapcase"));
    Sql(QStringLiteral("RELEASE zapcase"));
  }
}

// ---------------------------------------------------------------------------------------------------
// Maintenance.

TEST_F(LibJobs, MaintenanceOnALibraryWithoutOrphansDeletesNothing) {
  // The first three flags remove orphan albums, artists and volumes; the fourth, compaction, stays
  // off. The row on the unplugged disk keeps its volume in use.
  const TLibMaintenanceResult res = LibMaintenance(lib, {true, true, true, false});
  ASSERT_TRUE(res.ok);
  // Each step logs its heading and then its count, albums first.
  EXPECT_EQ(res.log, (QStringList{QStringLiteral("Remove obsolete albums"), QStringLiteral("  0 record(s) deleted"),
                                  QStringLiteral("Remove obsolete artists"), QStringLiteral("  0 record(s) deleted"),
                                  QStringLiteral("Remove obsolete volumes"), QStringLiteral("  0 record(s) deleted")}));
}

TEST_F(LibJobs, MaintenanceRemovesOrphansButNeverAnArtistWithAlbums) {
  // "Nobody" has neither tracks nor albums. "Album only" owns one album, "Empty", that has no
  // tracks.
  Sql(QStringLiteral("INSERT INTO art (name) VALUES ('Nobody')"));
  Sql(QStringLiteral("INSERT INTO art (name) VALUES ('Album only')"));
  Sql(QStringLiteral("INSERT INTO alb (art_id, name) SELECT max(id), 'Empty' FROM art"));
  // Queen's track moved to Abba while its album stays Queen's.
  Sql(QStringLiteral("UPDATE trk SET art_id=(SELECT id FROM art WHERE name='Abba') WHERE id=%1").arg(Id(c)));
  // With this row gone, the unplugged volume has no tracks left.
  Sql(QStringLiteral("DELETE FROM trk WHERE vol_id=%1").arg(goneVol));
  const TLibMaintenanceResult res = LibMaintenance(lib, {true, true, true, false});
  ASSERT_TRUE(res.ok) << qPrintable(res.error);
  EXPECT_EQ(res.albums, 1);   // "Empty"
  // Albums are handled before artists, so "Album only" is an orphan by the time artists are
  // checked.
  EXPECT_EQ(res.artists, 2);  // "Nobody", and "Album only" once its album is gone
  EXPECT_EQ(res.volumes, 1);  // the unplugged disk's
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM art WHERE name='Queen'")).toInt(), 1);
  EXPECT_EQ(Count(QStringLiteral("trk")), 3);
  // Counted through sFromAll, all three tracks are still found after the deletions.
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) ") + QLatin1String(sFromAll)).toInt(), 3);
}

TEST_F(LibJobs, CompactionRewritesInPlaceAndAFailureLeavesTheLibraryWhole) {
  // Twenty blobs of 100,000 bytes, then dropped, leave free pages that compaction can give back.
  Sql(QStringLiteral("CREATE TABLE padding (x BLOB)"));
  for (int i = 0; i < 20; ++i) Sql(QStringLiteral("INSERT INTO padding VALUES (zeroblob(100000))"));
  Sql(QStringLiteral("DROP TABLE padding"));
  TLibMaintenanceResult res = LibMaintenance(lib, {false, false, false, true});
  ASSERT_TRUE(res.ok) << qPrintable(res.error);
  EXPECT_GT(res.sizeBefore, res.sizeAfter);
  ASSERT_EQ(res.log.size(), 2);
  EXPECT_EQ(res.log[0], QStringLiteral("Compact database"));
  // The size line names the file and ends in bytes, with a comma grouping the digits.
  EXPECT_TRUE(res.log[1].startsWith(QStringLiteral("  zeb.db : ")) && res.log[1].endsWith(QStringLiteral(" bytes")))
      << qPrintable(res.log[1]);
  EXPECT_TRUE(res.log[1].contains(u','));
  // Three tracks plus the one on the unplugged disk survive compaction.
  EXPECT_EQ(Count(QStringLiteral("trk")), 4);
  // No temporary file with a '~' suffix is left beside the library.
  EXPECT_FALSE(QFile::exists(lib.FileName() + u'~'));

  // A statement still reading: the compaction cannot run; nothing is lost and the library works on.
  QSqlQuery reading(lib.Db());
  ASSERT_TRUE(reading.exec(QStringLiteral("SELECT id FROM trk")));
  ASSERT_TRUE(reading.next());
  LogEntries().clear();
  res = LibMaintenance(lib, {false, false, false, true});
  EXPECT_FALSE(res.ok);
  ASSERT_FALSE(LogEntries().empty());
  EXPECT_EQ(LogEntries().back().sEvent, QStringLiteral("System Error"));
  reading.finish();
  // Even after the failure the library file exists and still has its rows.
  EXPECT_TRUE(QFile::exists(lib.FileName()));
  EXPECT_EQ(Count(QStringLiteral("trk")), 4);
  // A second connection reopens the file, showing that what is on disk is whole.
  TdmLIB again;
  ASSERT_TRUE(again.Open(lib.FileName()));
  QSqlQuery q(again.Db());
  ASSERT_TRUE(q.exec(QStringLiteral("SELECT count(*) FROM trk")) && q.next());
  EXPECT_EQ(q.value(0).toInt(), 4);
}

// ---------------------------------------------------------------------------------------------------
// Modify key fields.

TEST_F(LibJobs, NewArtistTakesTheTracksAlbumAlongAndMaintenanceLosesNoTrack) {
  const int gold = One(QStringLiteral("SELECT id FROM alb WHERE name='Gold'")).toInt();
  Sql(QStringLiteral("UPDATE alb SET albyear='1992', albgenre='Pop' WHERE id=%1").arg(gold));
  TLibModifyJob job;
  // newMode with only a new artist creates that artist but no album, so newAlb stays -1.
  job.newMode = true;
  job.newArtist = QStringLiteral("The Band");
  int newArt = -1, newAlb = -1;
  const TLibJobResult res = LibModifyKeyFields(lib, {Id(a), Id(b)}, job, &newArt, &newAlb);
  ASSERT_TRUE(res.ok) << qPrintable(res.error);
  EXPECT_EQ(res.done, 2);
  EXPECT_GT(newArt, 0);
  EXPECT_EQ(newAlb, -1);
  EXPECT_EQ(One(QStringLiteral("SELECT altname FROM art WHERE id=?"), {newArt}).toString(), QStringLiteral("The Band"));
  // Both tracks share one new "Gold" under the new artist, with the album's values.
  const QVariant alb = One(QStringLiteral("SELECT alb_id FROM trk WHERE id=?"), {Id(a)});
  EXPECT_EQ(One(QStringLiteral("SELECT alb_id FROM trk WHERE id=?"), {Id(b)}), alb);
  EXPECT_NE(alb.toInt(), gold);
  // The new album is a copy of Gold under the new artist, with Gold's year and genre.
  EXPECT_EQ(One(QStringLiteral("SELECT art_id || '|' || name || '|' || albyear || '|' || albgenre FROM alb WHERE id=?"), {alb}),
            QStringLiteral("%1|Gold|1992|Pop").arg(newArt));
  // The row on the unplugged disk still holds the old Gold: it and Abba stay; moving it too empties them.
  TLibMaintenanceResult m = LibMaintenance(lib, {true, true, true, false});
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(m.albums, 0);
  EXPECT_EQ(m.artists, 0);
  // Once that row is gone, the old Gold and Abba have nothing left and are removed.
  Sql(QStringLiteral("DELETE FROM trk WHERE vol_id=%1").arg(goneVol));
  m = LibMaintenance(lib, {true, true, true, false});
  EXPECT_EQ(m.albums, 1);
  EXPECT_EQ(m.artists, 1);
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) ") + QLatin1String(sFromAll)).toInt(), 3);
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM art WHERE name='Abba'")).toInt(), 0);
}

TEST_F(LibJobs, ModifyModesMoveTracksToTheChosenOrNewRows) {
  const int queen = One(QStringLiteral("SELECT id FROM art WHERE name='Queen'")).toInt();
  const int jazz = One(QStringLiteral("SELECT id FROM alb WHERE name='Jazz'")).toInt();
  TLibModifyJob job;
  // One job can move a track to a chosen artist, album and volume at the same time.
  job.setArtistAlbum = true;
  job.artistId = queen;
  job.albumId = jazz;
  job.setVolume = true;
  job.volumeId = goneVol;
  ASSERT_EQ(LibModifyKeyFields(lib, {Id(a)}, job).done, 1);
  // The row is looked up by name and folder rather than with Id.
  EXPECT_EQ(One(QStringLiteral("SELECT art_id || '|' || alb_id || '|' || vol_id FROM trk WHERE file='01.mp3' AND "
                               "path LIKE '%Gold/'")),
            QStringLiteral("%1|%2|%3").arg(queen).arg(jazz).arg(goneVol));
  // An album of another artist is refused, and nothing changes.
  job.albumId = One(QStringLiteral("SELECT id FROM alb WHERE name='Gold'")).toInt();
  job.setVolume = false;
  EXPECT_FALSE(LibModifyKeyFields(lib, {Id(b)}, job).ok);
  // New album alone: under the current row's artist.
  TLibModifyJob fresh;
  fresh.newMode = true;
  fresh.newAlbum = QStringLiteral("Live");
  // With only a new album, the album is made under ownerArtistId.
  fresh.ownerArtistId = queen;
  int newAlb = -1;
  ASSERT_EQ(LibModifyKeyFields(lib, {Id(c)}, fresh, nullptr, &newAlb).done, 1);
  EXPECT_EQ(One(QStringLiteral("SELECT art_id FROM alb WHERE id=?"), {newAlb}).toInt(), queen);
  EXPECT_EQ(One(QStringLiteral("SELECT alb_id FROM trk WHERE id=?"), {Id(c)}).toInt(), newAlb);
  // Both: the album under the new artist.
  fresh.newArtist = QStringLiteral("Freddie");
  fresh.newAlbum = QStringLiteral("Solo");
  int newArt = -1;
  ASSERT_EQ(LibModifyKeyFields(lib, {Id(c)}, fresh, &newArt, &newAlb).done, 1);
  EXPECT_EQ(One(QStringLiteral("SELECT art_id FROM alb WHERE id=?"), {newAlb}).toInt(), newArt);
  EXPECT_EQ(One(QStringLiteral("SELECT art_id || '|' || alb_id FROM trk WHERE id=?"), {Id(c)}),
            QStringLiteral("%1|%2").arg(newArt).arg(newAlb));
}

TEST_F(LibJobs, SettingsRoundTrip) {
  // Defaults when nothing is saved: tags are updated on replace, clean takes fixed and network
  // drives without flagging, and copy does not overwrite.
  TLibBatchSettings s = TLibBatchSettings::Read();
  EXPECT_TRUE(s.replUpdTags);
  EXPECT_TRUE(s.clean.fixed && s.clean.network && !s.clean.removable && !s.clean.flag);
  EXPECT_FALSE(s.copy.overwrite);
  s.tag = Items({"R", "IP"});
  s.clean.flag = true;
  s.clean.flagText = QStringLiteral("x");
  s.copy.folder = QStringLiteral("/tmp/out");
  s.Write();
  // The ticked items are saved one character per item, '1' for ticked. Here the string is 30
  // characters long, with only the first and the last ticked.
  EXPECT_EQ(LibIni().ReadString(QStringLiteral("batch"), QStringLiteral("fld"), QString()),
            QStringLiteral("1") + QString(28, u'0') + u'1');
  const TLibBatchSettings t = TLibBatchSettings::Read();
  EXPECT_EQ(t.tag.items, s.tag.items);
  EXPECT_TRUE(t.clean.flag);
  EXPECT_EQ(t.clean.flagText, QStringLiteral("x"));
  EXPECT_EQ(t.copy.folder, QStringLiteral("/tmp/out"));
  // A short fld counts the missing items as unticked.
  TLibUpdateTagJob j;
  // "01" ticks only the second item; every item past the text counts as unticked.
  j.SetItemsText(QStringLiteral("01"));
  EXPECT_TRUE(j.items[1] && !j.items[0] && !j.items[2]);
}

}  // namespace
}  // namespace zeb::test
