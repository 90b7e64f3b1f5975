// The duplicate finder: the pair test as a table, groups merged transitively, MD5 of the audio part on
// real files, and the journalled delete, copy and move that never overwrite.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/base/journal.h"
#include "app/base/settings.h"
#include "formats/tag_uni.h"
#include "organise/duplicates_core.h"
#include "organise_fixture.h"

// gtest finds this overload by argument-dependent lookup, so a failed QString comparison prints as
// quoted UTF-8 text rather than as raw bytes.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace zeb;

namespace {

// Every entry sits in the same "/music/" folder, so only the file part differs between cases. As
// the ".mp3" cases below expect, the part before the extension is the name being compared, and
// here that part is empty.
TDuplicates Entry(const char* file, const char* artist, const char* title, const char* album, int duration) {
  TDuplicates d;
  d.filename = QStringLiteral("/music/") + QString::fromUtf8(file);
  d.artist = QString::fromUtf8(artist);
  d.title = QString::fromUtf8(title);
  d.album = QString::fromUtf8(album);
  d.duration = duration;
  return d;
}

// Starts from the defaults of TDupOptions and switches MD5 and both sounds-like tests off. Each
// case then turns on only the test it exercises; duration, aggressive and ignore settings keep
// their defaults unless a case sets them.
TDupOptions Only(bool files, bool tags) {
  TDupOptions o;
  o.files = files;
  o.tags = tags;
  o.md5 = false;
  o.filesSoundsLike = o.tagsSoundsLike = false;
  return o;
}

TEST(DuplicatePairTest, DecidesByTheFirstRuleThatApplies) {
  struct Case {
    const char* what;
    TDuplicates a, b;
    TDupOptions o;
    bool expected;
  };
  TDupOptions soundsLike = Only(true, false);
  soundsLike.filesSoundsLike = true;
  // With a limit of 3, the table expects 200 against 203 to pass and 200 against 204 to fail. A
  // gap equal to the limit still counts as a match.
  TDupOptions limit3 = Only(true, false);
  limit3.durationDiff = 3;
  TDupOptions plainTags = Only(false, true);
  plainTags.aggressive = false;
  // Copies plainTags, so the tags are still compared without the aggressive mode, and then
  // switches ignoreArtists off. In the table, "Beatles" counts as contained in "The Beatles" but
  // "beatles" does not, so this containment test is case-sensitive.
  TDupOptions otherArtists = plainTags;
  otherArtists.ignoreArtists = false;
  TDupOptions aggressive = Only(false, true);
  aggressive.ignoreArtists = false;
  aggressive.ignoreAlbums = false;
  // Differs from aggressive only in ignoreArtists being true. The table expects the same pair with
  // different artists to match under aggressive and to fail under this one.
  TDupOptions aggressiveSameArtist = aggressive;
  aggressiveSameArtist.ignoreArtists = true;
  // Title sound-alike with albums not ignored. The "Colour"/"Color" case still matches although
  // its albums are X and Y.
  TDupOptions tagsSoundsLike = Only(false, true);
  tagsSoundsLike.tagsSoundsLike = true;
  tagsSoundsLike.ignoreAlbums = false;
  const Case cases[] = {
      {"name contained", Entry("Song.mp3", "", "", "", 200), Entry("Song (live).mp3", "", "", "", 200), Only(true, false), true},
      {"names differ", Entry("Song.mp3", "", "", "", 200), Entry("Other.mp3", "", "", "", 200), Only(true, false), false},
      {"names sound alike", Entry("Robert.mp3", "", "", "", 200), Entry("Rupert.mp3", "", "", "", 200), soundsLike, true},
      {"an empty name matches nothing", Entry(".mp3", "", "", "", 200), Entry("Song.mp3", "", "", "", 200), soundsLike, false},
      {"empty name, containment", Entry(".mp3", "", "", "", 200), Entry("Song.mp3", "", "", "", 200), Only(true, false), false},
      {"names without letters", Entry("01.mp3", "", "", "", 200), Entry("02.mp3", "", "", "", 200), soundsLike, false},
      {"durations beyond the limit", Entry("Song.mp3", "", "", "", 200), Entry("Song.mp3", "", "", "", 204), limit3, false},
      {"durations within the limit", Entry("Song.mp3", "", "", "", 200), Entry("Song.mp3", "", "", "", 203), limit3, true},
      {"title contained, not aggressive", Entry("a.mp3", "Beatles", "Yesterday", "Help", 200),
       Entry("b.mp3", "Beatles", "Yesterday (Remastered)", "Help", 200), plainTags, false},
      {"title contained, aggressive, other artist", Entry("a.mp3", "Beatles", "Yesterday", "Help", 200),
       Entry("b.mp3", "Cover Band", "Yesterday (Remastered)", "Help", 200), aggressive, true},
      {"aggressive but artists must agree", Entry("a.mp3", "Beatles", "Yesterday", "Help", 200),
       Entry("b.mp3", "Cover Band", "Yesterday (Remastered)", "Help", 200), aggressiveSameArtist, false},
      {"same title and artist, other album ignored", Entry("a.mp3", "Beatles", "Help", "Help", 200),
       Entry("b.mp3", "Beatles", "Help", "1", 200), plainTags, false},
      {"titles sound alike", Entry("a.mp3", "Smith", "Colour", "X", 200), Entry("b.mp3", "Smith", "Color", "Y", 200),
       tagsSoundsLike, true},
      {"non-ASCII name contained", Entry("Åsa.mp3", "", "", "", 200), Entry("Åsa (live).mp3", "", "", "", 200),
       Only(true, false), true},
      {"same letters, not contained", Entry("Ab.mp3", "", "", "", 200), Entry("Ba.mp3", "", "", "", 200),
       Only(true, false), false},
      {"artist contained with case only", Entry("a.mp3", "The Beatles", "Help", "H", 200),
       Entry("b.mp3", "Beatles", "Help", "H", 200), otherArtists, true},
      {"artist not contained", Entry("a.mp3", "The Beatles", "Help", "H", 200),
       Entry("b.mp3", "beatles", "Help", "H", 200), otherArtists, false},
      {"empty titles match nothing", Entry("a.mp3", "Smith", "", "X", 200), Entry("b.mp3", "Smith", "", "X", 200),
       aggressive, false},
  };
  // Each case builds its own two-entry finder, so indices 0 and 1 are always a and b. The trailing
  // text names the failing case in the output.
  for (const Case& c : cases) {
    std::vector<TDuplicates> e = {c.a, c.b};
    TDuplicateFinder f(e, c.o);
    EXPECT_EQ(f.IsDuplicate(0, 1), c.expected) << c.what;
  }
}

TEST(DuplicateGroups, AreMergedTransitivelySoNoFileIsInTwoGroups) {
  // A~D, B~C, C~D by name containment: one group of four, in scan order. E stands alone; F~G apart.
  std::vector<TDuplicates> e = {Entry("ad.mp3", "", "", "", 1),  Entry("bc.mp3", "", "", "", 1),
                                Entry("bcx.mp3", "", "", "", 1), Entry("adbcx.mp3", "", "", "", 1),
                                Entry("zzz.mp3", "", "", "", 1), Entry("pair.mp3", "", "", "", 1),
                                Entry("pair 2.mp3", "", "", "", 1)};
  TDuplicateFinder f(e, Only(true, false));
  const auto groups = f.Groups();
  // "zzz" (index 4) has no partner, so no one-member group is returned for it. Only the two real
  // groups come back.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0], (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(groups[1], (std::vector<int>{5, 6}));
  // A group is listed only if every member is ticked. Group 0 has indices 0 to 3 all true; group 1
  // has index 6 false, so only group 0 is returned.
  EXPECT_EQ(GroupsAllTicked(groups, {true, true, true, true, false, true, false}), (std::vector<int>{0}));
}

// Reuses OrganiseTest for the temporary root_ and the Path, MakeMp3, MakeFile and Snapshot
// helpers.
class Duplicates : public OrganiseTest {};

TEST_F(Duplicates, Md5ComparesOnlyTheAudioOfEqualSizes) {
  // Same audio, other names and tags; the same size with one audio byte changed; another encoding.
  MakeMp3(Path("a/one.mp3"), QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("first"));
  MakeMp3(Path("b/two.mp3"), QStringLiteral("P"), QStringLiteral("Q"), QStringLiteral("second"));
  MakeMp3(Path("c/three.mp3"), QStringLiteral("R"), QStringLiteral("S"), QStringLiteral("third"), 7);
  MakeMp3(Path("d/four.mp3"), QStringLiteral("T"), QStringLiteral("U"), QStringLiteral("fourth"), 0,
          QStringLiteral("mp3/cbr128_stereo_44k.mp3"));
  TUNItag tag;
  // The four files sit in the subfolders a to d, and all four must be found, so the scan has to
  // descend into subfolders.
  const auto entries = ScanDuplicates({root_}, true, tag);
  ASSERT_EQ(entries.size(), 4u);
  // Name and tag tests off, MD5 on and the duration check off, so only the audio digest can join
  // two files.
  TDupOptions o = Only(false, false);
  o.md5 = true;
  o.durationCheck = false;
  TDuplicateFinder f(entries, o);
  const auto groups = f.Groups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0], (std::vector<int>{0, 1}));
  // The changed copy differs at a first look; the other encoding has another size: never read.
  EXPECT_EQ(f.Md5Computed(), 2);
  // Only three files get a quick look, because the other encoding has a different size. Only two
  // of them agree at that look, and those are the two that get digested.
  EXPECT_EQ(f.QuickComputed(), 3);
}

TEST_F(Duplicates, AFirstLookRulesOutOtherAudioAndTheDigestDecidesWhenItAgrees) {
  // Audio parts of about 100 KiB: the look covers their first and last 32 KiB only.
  const QByteArray frames = ReadAll(Fixture(QStringLiteral("mp3/cbr64_mono_44k.mp3"))).repeated(8);
  // Over 96 KiB keeps the change at size/2 out of both 32 KiB windows. For example, at 100 KiB the
  // change sits 50 KiB from each end.
  ASSERT_GT(frames.size(), 96 * 1024);
  auto write = [&](const char* name, qsizetype changeAt, const char* title) {
    QByteArray audio = frames;
    // XOR with a nonzero mask always alters that byte, while the audio keeps its length, so all
    // four files stay the same size.
    if (changeAt >= 0) audio[changeAt] = char(audio[changeAt] ^ 0x55);
    // Appends a 128-byte ID3v1 block (3 + 30 + 30 + 30 + 4 + 30 + 1). Only its title differs
    // between the files, so the tags never affect the audio comparison.
    MakeFile(Path(QString::fromLatin1(name)), audio + "TAG" + Id3v1Field(QString::fromLatin1(title), 30) +
                                                   Id3v1Field("A", 30) + Id3v1Field("B", 30) + Id3v1Field("2001", 4) +
                                                   Id3v1Field(QString(), 30) + QByteArray(1, char(255)));
  };
  write("1.mp3", -1, "one");
  write("2.mp3", -1, "two");                      // the same audio
  write("3.mp3", frames.size() / 2, "three");     // differs in the middle: the look agrees, MD5 does not
  write("4.mp3", 1000, "four");                   // differs near the start: ruled out by the look
  TUNItag tag;
  const auto entries = ScanDuplicates({root_}, true, tag);
  ASSERT_EQ(entries.size(), 4u);
  // Each audio part must exceed two 32 KiB windows. This shows the scan measured the audio without
  // the tag and that the first and last looks cannot overlap.
  for (const TDuplicates& d : entries) ASSERT_GT(d.audiosize, 64 * 1024) << d.filename.toStdString();
  TDupOptions o = Only(false, false);
  o.md5 = true;
  TDuplicateFinder f(entries, o);
  const auto groups = f.Groups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0], (std::vector<int>{0, 1}));
  // All four sizes are equal, so all four get a look. Only 4.mp3 is ruled out there, leaving three
  // for MD5, where 3.mp3 then differs from the pair.
  EXPECT_EQ(f.QuickComputed(), 4);
  EXPECT_EQ(f.Md5Computed(), 3);
}

TEST(DuplicateOptions, KeysRoundTripAndBadTextsKeepTheBase) {
  TDupOptions o;
  o.files = false;
  o.tagsSoundsLike = false;
  o.durationDiff = 7;
  // Booleans are written as "0" or "1" text and the duration as its number, each under its own
  // key.
  const auto keys = DupOptionKeys(o);
  EXPECT_EQ(keys.value(QStringLiteral("dupfiles")), QStringLiteral("0"));
  EXPECT_EQ(keys.value(QStringLiteral("dupdurdiff")), QStringLiteral("7"));
  // Reading the keys back onto default options must restore exactly the fields that were changed
  // and leave the others, such as tags, at their defaults.
  const TDupOptions back = DupOptionsFromKeys(keys, TDupOptions());
  EXPECT_FALSE(back.files);
  EXPECT_FALSE(back.tagsSoundsLike);
  EXPECT_TRUE(back.tags);
  EXPECT_EQ(back.durationDiff, 7);
  // A non-boolean "x" and a negative duration are both rejected, so files stays false and
  // durationDiff stays 7 from the base o.
  const TDupOptions kept = DupOptionsFromKeys({{QStringLiteral("dupfiles"), QStringLiteral("x")},
                                               {QStringLiteral("dupdurdiff"), QStringLiteral("-3")}}, o);
  EXPECT_FALSE(kept.files);
  EXPECT_EQ(kept.durationDiff, 7);
}

TEST_F(Duplicates, CopyAndMoveNeverOverwriteAndEveryActionIsUndone) {
  MakeFile(Path("src/a.mp3"), "first a");
  MakeFile(Path("src/b.mp3"), "b");
  MakeFile(Path("other/a.mp3"), "second a");
  MakeFile(Path("target/a.mp3"), "already in the target");
  const auto before = Snapshot(root_);

  // The missing gone.mp3 is the one counted as na. The three existing sources count as successes,
  // even target/a.mp3, which is already in the target.
  auto r = DuplicateAction(daCopy, {Path("src/a.mp3"), Path("other/a.mp3"), Path("target/a.mp3"), Path("gone.mp3")},
                           Path("target"), false);
  EXPECT_EQ(r.success, 3);
  EXPECT_EQ(r.na, 1);
  EXPECT_EQ(ReadAll(Path("target/a.mp3")), "already in the target");  // never replaced, nor copied onto itself
  // The new copies take " (2)" and then " (3)" in the order of the list, because the plain name is
  // already taken.
  EXPECT_EQ(ReadAll(Path("target/a (2).mp3")), "first a");
  EXPECT_EQ(ReadAll(Path("target/a (3).mp3")), "second a");
  QStringList problems;
  // Undo reverts the whole batch. The snapshot must then equal the tree exactly as it was before
  // the copy.
  EXPECT_TRUE(UndoLastBatch(&problems)) << problems.join(u'\n').toStdString();
  EXPECT_EQ(Snapshot(root_), before);

  // A move meets the same name clash and must not overwrite the target either. Undoing it must put
  // src/a.mp3 back.
  r = DuplicateAction(daMove, {Path("src/a.mp3"), Path("src/b.mp3")}, Path("target"), false);
  EXPECT_EQ(r.success, 2);
  EXPECT_EQ(ReadAll(Path("target/a.mp3")), "already in the target");
  EXPECT_EQ(ReadAll(Path("target/a (2).mp3")), "first a");
  EXPECT_TRUE(UndoLastBatch(&problems)) << problems.join(u'\n').toStdString();
  EXPECT_EQ(Snapshot(root_), before);

  // The trash of the test's own folder (the same file system as the files).
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/xdg")));
  // A permanent delete and a delete to the trash are each checked to be undone by the same
  // journal.
  for (bool toTrash : {false, true}) {
    SCOPED_TRACE(toTrash);
    r = DuplicateAction(daDelete, {Path("src/a.mp3"), Path("other/a.mp3")}, QString(), toTrash);
    EXPECT_EQ(r.success, 2);
    EXPECT_FALSE(QFile::exists(Path("src/a.mp3")));
    EXPECT_TRUE(UndoLastBatch(&problems)) << problems.join(u'\n').toStdString();
    EXPECT_EQ(Snapshot(root_), before);
  }
  // Clears the variable so later tests do not use this test's trash folder.
  qunsetenv("XDG_DATA_HOME");
}

}  // namespace
