// The library updater: adding and updating files, artists, albums and their pictures, reviews and
// credits, and the faults it must not have.
#include "library/lib_fixture.h"

#include "library/lib_fields.h"
#include "library/lib_scan.h"

using namespace zeb;
using namespace zeb::test;

namespace {

// Every test below uses LibFixture as it is, with no members of its own.
class Updater : public LibFixture {};

TEST_F(Updater, FolderAddedTwiceGivesOneRowPerFileAndArtistsAndAlbumsOnce) {
  // Only the first file gets a picture and credits, yet album "First" must show both once its two
  // tracks are stored, as the checks at the end show.
  const auto withExtras = [](TUNItag& t) {
    t.AddPicture(JpegBytes(), QString(), QStringLiteral("jpg"), 3);
    t.FieldSet(fldInvolvedPeople, QStringLiteral("producer=Someone;"));
  };
  const QStringList files = {Track(QStringLiteral("a/1.mp3"), QStringLiteral("Night Train"), QStringLiteral("First"),
                                   QStringLiteral("One"), withExtras),
                             Track(QStringLiteral("a/2.mp3"), QStringLiteral("Night Train"), QStringLiteral("First"),
                                   QStringLiteral("Two")),
                             Track(QStringLiteral("b/3.mp3"), QStringLiteral("Other"), QStringLiteral("Second"),
                                   QStringLiteral("Three"))};
  {
    // First run: 1.mp3 and 2.mp3 share artist and album, so three files give two artists and two
    // albums.
    TLIBUpdater u(lib);
    Scan(u, files);
    EXPECT_EQ(u.AddedFiles(), 3);
    EXPECT_EQ(u.AddedArtists(), 2);
    EXPECT_EQ(u.AddedAlbums(), 2);
  }
  {
    // A new updater on the same files finds all three stored: three updates and no new artist or
    // album rows.
    TLIBUpdater u(lib);
    Scan(u, files);
    EXPECT_EQ(u.AddedFiles(), 0);
    EXPECT_EQ(u.UpdatedFiles(), 3);
    EXPECT_EQ(u.AddedArtists() + u.AddedAlbums(), 0);
  }
  EXPECT_EQ(Count(QStringLiteral("trk")), 3);
  EXPECT_EQ(Count(QStringLiteral("art")), 2);
  EXPECT_EQ(Count(QStringLiteral("alb")), 2);
  // All three files lie under one music folder, so a single vol row serves them.
  EXPECT_EQ(Count(QStringLiteral("vol")), 1);
  EXPECT_EQ(One(QStringLiteral("SELECT pic_front FROM alb WHERE name='First'")).toByteArray(), JpegBytes());
  EXPECT_EQ(One(QStringLiteral("SELECT pic_front_type FROM alb WHERE name='First'")).toString(), QStringLiteral("jpg"));
  EXPECT_EQ(One(QStringLiteral("SELECT credits FROM alb WHERE name='First'")).toString(),
            QStringLiteral("producer=Someone;"));
  // The rows are complete in the joined view, with the path below the mount point.
  const TLibDriveInfo d = LibDriveInfo(music);
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) ") + QLatin1String(sFromAll)).toInt(), 3);
  // Joining drive, path and file rebuilds exactly the path Track returned, so no part of it is
  // lost or doubled between the columns.
  EXPECT_EQ(One(QStringLiteral("SELECT drive || path || file FROM vol JOIN trk ON vol.id = trk.vol_id WHERE title='Two'"))
                .toString(),
            files[1]);
  EXPECT_EQ(One(QStringLiteral("SELECT filetype FROM trk WHERE title='One'")).toString(), QStringLiteral("mp3"));
  EXPECT_GT(One(QStringLiteral("SELECT audiosize FROM trk WHERE title='One'")).toLongLong(), 0);
  // The stored path is the folder with the drive root cut off; with root "/" and music "/tmp/m"
  // the expected value is "tmp/m/b/".
  EXPECT_EQ(One(QStringLiteral("SELECT path FROM trk WHERE title='Three'")).toString(),
            (music + QStringLiteral("/b/")).mid(d.root.size()));
}

TEST_F(Updater, MethodInsertLeavesKnownFilesAndUpdateAddsNone) {
  const QString a = Track(QStringLiteral("a.mp3"), QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("T"));
  const QString b = Track(QStringLiteral("b.mp3"), QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("T2"));
  {
    TLIBUpdater u(lib);
    Scan(u, {a});
  }
  // Changing the stored title shows later whether a run rewrote the row, since a rewrite puts "T"
  // back.
  Sql(QStringLiteral("UPDATE trk SET title='edited'"));
  {
    TLIBUpdater u(lib);
    // With updates off, the known file a is left alone: it is neither added nor updated and its
    // title stays "edited".
    u.bUpd = false;
    Scan(u, {a});
    EXPECT_EQ(u.AddedFiles() + u.UpdatedFiles(), 0);
  }
  EXPECT_EQ(One(QStringLiteral("SELECT title FROM trk")).toString(), QStringLiteral("edited"));
  {
    TLIBUpdater u(lib);
    // With adding off, a is updated, its title back to "T", while b, not yet stored, is left out,
    // so trk keeps one row.
    u.bAdd = false;
    Scan(u, {a, b});
    EXPECT_EQ(u.AddedFiles(), 0);
    EXPECT_EQ(u.UpdatedFiles(), 1);
  }
  EXPECT_EQ(Count(QStringLiteral("trk")), 1);
  EXPECT_EQ(One(QStringLiteral("SELECT title FROM trk")).toString(), QStringLiteral("T"));
}

// Bytes that hold no audio, named as an audio file, make no track of 0 s: skipped, with a log line.
TEST_F(Updater, FileWithoutAudioIsSkippedWithALogLine) {
  const QString noise = music + QStringLiteral("/noise.mp3");
  {
    QFile f(noise);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray bytes;
    // no 0xFF byte: nothing an MPEG frame search could take for a sync word
    for (int i = 0; i < 8000; ++i) bytes += char((i * 37 + 11) % 251);
    f.write(bytes);
  }
  const QString good = Track(QStringLiteral("good.mp3"), QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("T"));
  // The log is emptied first so the search below only sees entries from this scan.
  LogEntries().clear();
  TLIBUpdater u(lib);
  Scan(u, {noise, good});
  EXPECT_EQ(Count(QStringLiteral("trk")), 1);
  EXPECT_EQ(u.AddedFiles(), 1);
  EXPECT_EQ(One(QStringLiteral("SELECT file FROM trk")).toString(), QStringLiteral("good.mp3"));
  bool logged = false;
  // The noise path counts wherever it appears, in the info or the event text of any entry.
  for (const TLogEntry& e : LogEntries()) logged = logged || e.sInfo.contains(noise) || e.sEvent.contains(noise);
  EXPECT_TRUE(logged);
}

// Both names are longer than art.name keeps (100 characters, checked at the end); the second file
// must still find the rows the first created, so one artist and one album are added.
TEST_F(Updater, LongArtistAndAlbumNamesFindTheirOwnRows) {
  const QString longArtist = QString(150, u'a');
  const QString longAlbum = QString(120, u'b');
  const QStringList files = {Track(QStringLiteral("1.mp3"), longArtist, longAlbum, QStringLiteral("1")),
                             Track(QStringLiteral("2.mp3"), longArtist, longAlbum, QStringLiteral("2"))};
  TLIBUpdater u(lib);
  Scan(u, files);
  EXPECT_EQ(u.AddedArtists(), 1);
  EXPECT_EQ(u.AddedAlbums(), 1);
  EXPECT_EQ(Count(QStringLiteral("art")), 1);
  EXPECT_EQ(One(QStringLiteral("SELECT length(name) FROM art")).toInt(), 100);
}

TEST_F(Updater, RescanNeverReplacesStoredAlbumValuesWithEmptyOnes) {
  const QString f = Track(QStringLiteral("1.mp3"), QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("T"),
                          [](TUNItag& t) {
                            t.FieldSet(fldInvolvedPeople, QStringLiteral("mix=Me;"));
                            t.FieldSet(fldYear, QStringLiteral("1999"));
                          });
  {
    TLIBUpdater u(lib);
    Scan(u, {f});
  }
  // Stores a review and a picture straight into alb, as if the user had set them; the doubled
  // quote is SQL for one apostrophe.
  Sql(QStringLiteral("UPDATE alb SET review='the user''s review', pic_front=x'FFD8FF00', pic_front_type='jpg'"));
  // The same file without credits, year or picture.
  Track(QStringLiteral("1.mp3"), QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("T"));
  // With review and picture updates on, the rescan is allowed to replace those values, and still
  // must not store empty ones over them.
  gVars().lib_rev_upd = true;
  gVars().lib_pic_upd = true;
  {
    TLIBUpdater u(lib);
    Scan(u, {f});
    EXPECT_EQ(u.UpdatedFiles(), 1);
  }
  EXPECT_EQ(One(QStringLiteral("SELECT credits FROM alb")).toString(), QStringLiteral("mix=Me;"));
  EXPECT_EQ(One(QStringLiteral("SELECT albyear FROM alb")).toString(), QStringLiteral("1999"));
  EXPECT_EQ(One(QStringLiteral("SELECT review FROM alb")).toString(), QStringLiteral("the user's review"));
  EXPECT_EQ(One(QStringLiteral("SELECT hex(pic_front) FROM alb")).toString(), QStringLiteral("FFD8FF00"));
}

TEST_F(Updater, VolumeThatCannotBeAddedStopsTheRun) {
  const QString f = Track(QStringLiteral("1.mp3"), QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("T"));
  // The trigger makes every insert into vol fail with an error, as a full disk would.
  Sql(QStringLiteral("CREATE TRIGGER novol BEFORE INSERT ON vol BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
  TLIBUpdater u(lib);
  ASSERT_TRUE(u.Init());
  // After SetVolume fails, VolumeID keeps the value passed in and Add returns Failed without
  // writing a track.
  EXPECT_FALSE(u.SetVolume(-999, QStringLiteral("/"), QStringLiteral("x"), QString(), QString(), QString(), QString()));
  EXPECT_EQ(u.VolumeID(), -999);
  EXPECT_EQ(u.Add(f), TLibAddResult::Failed);
  EXPECT_EQ(u.AddedFiles(), 0);
  EXPECT_EQ(Count(QStringLiteral("trk")), 0);
}

TEST_F(Updater, FileWhoseArtistOrAlbumCannotBeAddedIsSkippedAndLogged) {
  const QStringList files = {Track(QStringLiteral("1.mp3"), QStringLiteral("Bad"), QStringLiteral("L"), QStringLiteral("1")),
                             Track(QStringLiteral("2.mp3"), QStringLiteral("Good"), QStringLiteral("Bad album"),
                                   QStringLiteral("2")),
                             Track(QStringLiteral("3.mp3"), QStringLiteral("Good"), QStringLiteral("L"), QStringLiteral("3"))};
  // Only artist "Bad" and album "Bad album" are refused: 1.mp3 fails at its artist, 2.mp3 at its
  // album, and 3.mp3 goes in.
  Sql(QStringLiteral("CREATE TRIGGER noart BEFORE INSERT ON art WHEN NEW.name='Bad' BEGIN SELECT RAISE(ABORT, 'no'); END"));
  Sql(QStringLiteral("CREATE TRIGGER noalb BEFORE INSERT ON alb WHEN NEW.name='Bad album' BEGIN SELECT RAISE(ABORT, 'no'); END"));
  TLIBUpdater u(lib);
  Scan(u, files);
  EXPECT_EQ(u.AddedFiles(), 1);
  // "Good" and "L" are each added once; "Bad" never gets a row.
  EXPECT_EQ(u.AddedArtists(), 1);
  EXPECT_EQ(u.AddedAlbums(), 1);
  EXPECT_EQ(Count(QStringLiteral("trk")), 1);
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) ") + QLatin1String(sFromAll)).toInt(), 1);
  // A negative id would mean a track stored with an artist or album that failed to go in; there
  // must be none.
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM trk WHERE art_id < 0 OR alb_id < 0")).toInt(), 0);
  // One log entry per skipped file, in scan order, each with the file path as its info.
  ASSERT_EQ(LogEntries().size(), 2u);
  EXPECT_EQ(LogEntries()[0].sInfo, files[0]);
  EXPECT_EQ(LogEntries()[1].sInfo, files[1]);
}

// The file names differ only in case, so they stay two tracks; artist and album differ only in
// case, Ä included, so each shares one row.
TEST_F(Updater, PathsKeepTheirCaseAndNamesDoNot) {
  const QStringList files = {Track(QStringLiteral("Song.mp3"), QStringLiteral("Ärzte"), QStringLiteral("Album"), QStringLiteral("1")),
                             Track(QStringLiteral("song.mp3"), QStringLiteral("ÄRZTE"), QStringLiteral("ALBUM"), QStringLiteral("2"))};
  {
    TLIBUpdater u(lib);
    Scan(u, files);
  }
  {
    TLIBUpdater u(lib);
    Scan(u, files);
    EXPECT_EQ(u.UpdatedFiles(), 2);
  }
  EXPECT_EQ(Count(QStringLiteral("trk")), 2);
  EXPECT_EQ(Count(QStringLiteral("art")), 1);
  EXPECT_EQ(Count(QStringLiteral("alb")), 1);
  // Title "2" shows the lower-case file kept its own row through the update instead of taking the
  // other's.
  EXPECT_EQ(One(QStringLiteral("SELECT title FROM trk WHERE file='song.mp3'")).toString(), QStringLiteral("2"));
}

TEST_F(Updater, QuotesAndSqlInValuesAreStoredAsTheyAre) {
  const QString evil = QStringLiteral("O'Brien'); DROP TABLE trk;--");
  const QString f = Track(QStringLiteral("it's/x'y.mp3"), evil, evil, evil);
  // Two runs cover both the adding and the updating of the file with these values.
  for (int run = 0; run < 2; ++run) {
    TLIBUpdater u(lib);
    Scan(u, {f});
  }
  // One row in trk shows the table survived and the second run updated rather than added.
  EXPECT_EQ(Count(QStringLiteral("trk")), 1);
  EXPECT_EQ(One(QStringLiteral("SELECT name FROM art")).toString(), evil);
  EXPECT_EQ(One(QStringLiteral("SELECT file FROM trk")).toString(), QStringLiteral("x'y.mp3"));
  EXPECT_TRUE(One(QStringLiteral("SELECT path FROM trk")).toString().endsWith(QLatin1String("it's/")));
}

TEST(LibUpdaterValues, PictureKindIsAShortPlainWordOrWhatTheBytesAre) {
  struct Case {
    const char* mime;
    QByteArray data;
    const char* kind;
  };
  // Cases in order: a plain type kept, an upper-case one lowered, a bare "jpg" kept, then a
  // subtype with slashes, one too long and one with a blank, each of which gives the kind of the
  // bytes, or an empty kind when the bytes are not a known picture.
  const Case cases[] = {
      {"image/png", QByteArray("\x89PNG"), "png"},
      {"IMAGE/JPEG", JpegBytes(), "jpeg"},
      {"jpg", JpegBytes(), "jpg"},
      {"image/../../etc/x", JpegBytes(), "jpg"},
      {"image/a/b", QByteArray("\x89PNG"), "png"},
      {"image/averyverylongkind", QByteArray("GIF89a"), "gif"},
      {"image/x y", QByteArray("junk"), ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TLIBUpdater::PictureKind(QByteArray(c.mime), c.data), QLatin1String(c.kind)) << c.mime;
}

TEST(LibUpdaterValues, SortNames) {
  struct Case {
    const char* name;
    int mode;
    const char* cut;
    const char* expected;
  };
  // Mode 0 keeps the name, 1 drops a leading "The ", 2 moves it behind a comma in its own case;
  // "Theatre" keeps its start, so only the whole word counts.
  const Case cases[] = {{"The Beatles", 0, "", "The Beatles"},   {"The Beatles", 1, "", "Beatles"},
                        {"The Beatles", 2, "", "Beatles,The"},   {"the band", 2, "", "band,the"},
                        {"Theatre", 1, "", "Theatre"},           {"A feat. B", 0, " feat.;&", "A"},
                        {"The X & Y", 2, " feat.;&", "X,The"}};
  for (const Case& c : cases)
    EXPECT_EQ(TLIBUpdater::SortName(QString::fromUtf8(c.name), QString::fromUtf8(c.cut).split(u';', Qt::SkipEmptyParts), c.mode),
              QString::fromUtf8(c.expected))
        << c.name << " " << c.mode;
}

TEST_F(Updater, FolderPicturesMatchTheirMasksWithoutRegardToCaseAndTheTagPictureComesFirst) {
  // JpegBytes with different arguments tells the pictures apart: 't' from the tag, 'c' and 'b'
  // from the folder files.
  const QString f = Track(QStringLiteral("alb/1.mp3"), QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("1"),
                          [](TUNItag& t) { t.AddPicture(JpegBytes('t'), QString(), QStringLiteral("jpg"), 3); });
  auto write = [&](const char* name, const QByteArray& bytes) {
    QFile file(music + QStringLiteral("/alb/") + QLatin1String(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  };
  write("Cover.JPG", JpegBytes('c'));
  write("back.jpg", JpegBytes('b'));
  write("inside.jpg", QByteArray("not a jpeg"));
  // The front mask is lower case and matches Cover.JPG; the back mask is upper case with a
  // wildcard and matches back.jpg.
  gVars().lib_pic_frontmask = QStringLiteral("cover.jpg");
  gVars().lib_pic_backmask = QStringLiteral("BACK*.jpg");
  gVars().lib_pic_insidemask = QStringLiteral("inside.jpg");
  TLIBUpdater u(lib);
  Scan(u, {f});
  // Cover.JPG matches the front mask, but the tag picture takes the front.
  EXPECT_EQ(One(QStringLiteral("SELECT pic_front FROM alb")).toByteArray(), JpegBytes('t'));
  EXPECT_EQ(One(QStringLiteral("SELECT pic_back FROM alb")).toByteArray(), JpegBytes('b'));
  EXPECT_EQ(One(QStringLiteral("SELECT pic_back_type FROM alb")).toString(), QStringLiteral("jpg"));
  // inside.jpg matches its mask but holds no picture data, so nothing is stored for it.
  EXPECT_TRUE(One(QStringLiteral("SELECT pic_inside FROM alb")).isNull());

  // All masks empty: no folder picture, even with the folder source on.
  Sql(QStringLiteral("DELETE FROM trk"));
  // Emptying trk and alb makes the second scan build the album afresh, so no picture from the
  // first scan can linger.
  Sql(QStringLiteral("DELETE FROM alb"));
  gVars().lib_pic_frontmask.clear();
  gVars().lib_pic_backmask.clear();
  gVars().lib_pic_insidemask.clear();
  // With the tag source off too, neither the tag nor the folder may give a picture.
  gVars().lib_pic_tag = false;
  TLIBUpdater again(lib);
  Scan(again, {f});
  EXPECT_TRUE(One(QStringLiteral("SELECT pic_front FROM alb")).isNull());
  EXPECT_TRUE(One(QStringLiteral("SELECT pic_back FROM alb")).isNull());
}

TEST_F(Updater, CommentAtTheReviewLengthBecomesTheReview) {
  // The cases sit on either side of this limit: a comment of exactly 10 characters becomes the
  // review, one of 9 does not.
  gVars().lib_rev_tag_length = 10;
  const struct {
    int length;
    bool review;
  } cases[] = {{10, true}, {9, false}};
  for (const auto& c : cases) {
    // Each case has its own album, L10 or L9, so the rows stay apart.
    const QString album = QStringLiteral("L%1").arg(c.length);
    const QString f = Track(album + QStringLiteral(".mp3"), QStringLiteral("A"), album, QStringLiteral("T"),
                            [&](TUNItag& t) { t.FieldSet(fldComment, QString(c.length, u'r')); });
    TLIBUpdater u(lib);
    Scan(u, {f});
    // A null or empty review gives 0 here, so the non-review case expects length 0.
    EXPECT_EQ(One(QStringLiteral("SELECT length(review) FROM alb WHERE name=?"), {album}).toInt(), c.review ? c.length : 0)
        << c.length;
  }
}

TEST_F(Updater, UserFieldsFillSixColumnsAndAnUpdateKeepsThoseItHasNoValueFor) {
  const QString f = Track(QStringLiteral("1.mp3"), QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("T"), [](TUNItag& t) {
    // Eight user fields are set, but only the first six have columns, user01 to user06.
    for (int i = 1; i <= 8; ++i) t.ExtraFieldSet(QStringLiteral("F%1").arg(i), QStringLiteral("v%1").arg(i));
  });
  {
    TLIBUpdater u(lib);
    Scan(u, {f});
  }
  EXPECT_EQ(One(QStringLiteral("SELECT user01 || user06 FROM trk")).toString(), QStringLiteral("v1v6"));
  Track(QStringLiteral("1.mp3"), QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("T"), [](TUNItag& t) {
    // The new tag has only G1 and G2, which fill user01 and user02; user03 to user06 have no new
    // value and keep v3 to v6, giving "w1w2v3v6".
    t.ExtraFieldsRemove();
    t.ExtraFieldSet(QStringLiteral("G1"), QStringLiteral("w1"));
    t.ExtraFieldSet(QStringLiteral("G2"), QStringLiteral("w2"));
  });
  {
    TLIBUpdater u(lib);
    Scan(u, {f});
  }
  EXPECT_EQ(One(QStringLiteral("SELECT user01 || user02 || user03 || user06 FROM trk")).toString(), QStringLiteral("w1w2v3v6"));
}

TEST_F(Updater, WorkIsCommittedInBatchesSoAnInterruptedRunKeepsThem) {
  QStringList files;
  const QString first = Track(QStringLiteral("0.mp3"), QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("T"));
  // The loop runs from 0 to kBatchFiles inclusive, so it makes one file more than a batch, each a
  // copy of the first track.
  for (int i = 0; i <= TLIBUpdater::kBatchFiles; ++i) {
    const QString f = music + QStringLiteral("/%1.mp3").arg(i + 1);
    ASSERT_TRUE(QFile::copy(first, f));
    files << f;
  }
  // A second connection sees only what the updater has committed.
  TdmLIB watcher;
  ASSERT_TRUE(watcher.Open(lib.FileName()));
  auto seen = [&] {
    QSqlQuery q(watcher.Db());
    // -1 marks a failed query, so it cannot be taken for a count.
    return q.exec(QStringLiteral("SELECT count(*) FROM trk")) && q.next() ? q.value(0).toInt() : -1;
  };
  {
    TLIBUpdater u(lib);
    const TLibDriveInfo d = LibDriveInfo(music);
    ASSERT_TRUE(u.Init());
    ASSERT_TRUE(u.SetVolume(-999, d.root, d.serial, QString(), d.label, d.type, QString()));
    for (const QString& f : files) ASSERT_EQ(u.Add(f), TLibAddResult::Added);
    // After all adds only one full batch is visible; the last file is still uncommitted.
    EXPECT_EQ(seen(), TLIBUpdater::kBatchFiles);
  }
  // Leaving the scope destroys u, which commits the remaining file.
  EXPECT_EQ(seen(), TLIBUpdater::kBatchFiles + 1);
}

TEST_F(Updater, WalkTakesCheckedTypesAndDoesNotFollowLinksToFolders) {
  Track(QStringLiteral("a/1.mp3"), QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("1"));
  Track(QStringLiteral("a/b/2.mp3"), QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("2"));
  // Both files are empty; y.ogg is still taken while x.wav is not.
  QFile(music + QStringLiteral("/a/x.wav")).open(QIODevice::WriteOnly);
  QFile(music + QStringLiteral("/a/y.ogg")).open(QIODevice::WriteOnly);
  // The link inside a/b points back to a; following it would make the walk repeat a's files
  // without end.
  ASSERT_TRUE(QFile::link(music + QStringLiteral("/a"), music + QStringLiteral("/a/b/loop")));
  QStringList seen;
  EXPECT_TRUE(WalkLibFolder(music, true, AllLibFileTypes(), [&](const QString& f) {
    // Strips the music folder and its slash to get names relative to it.
    seen << f.mid(music.size() + 1);
    return true;
  }));
  seen.sort();
  EXPECT_EQ(seen, (QStringList{"a/1.mp3", "a/b/2.mp3", "a/y.ogg"}));
  TLibFileTypes noMp3 = AllLibFileTypes();
  // Clears the first entry of the type list; with the second argument false as well, the walk
  // reports nothing.
  noMp3[0] = false;
  seen.clear();
  WalkLibFolder(music, false, noMp3, [&](const QString& f) { return seen << f, true; });
  EXPECT_TRUE(seen.isEmpty());
  int calls = 0;
  // The callback returns true on the first call and false on the second; the walk stops there and
  // returns false, so calls is 2.
  EXPECT_FALSE(WalkLibFolder(music, true, AllLibFileTypes(), [&](const QString&) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
}

}  // namespace
