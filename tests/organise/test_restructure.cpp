// Restructure on real files in temporary folders: level names that cannot leave the root, targets
// checked against each other and the disk, take-along masks, empty folders, Escape halfway and undo.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "app/base/journal.h"
#include "app/base/settings.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "organise/restructure_core.h"
#include "organise/restructure_fileops.h"
#include "organise_fixture.h"

// Lets gtest print QString values as quoted UTF-8 text in failure messages instead of raw bytes.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace zeb;

namespace {

// Targets go to "out", a root beside the music under the temporary folder. The default options
// move each file into an artist folder, then an album folder.
class Restructure : public OrganiseTest {
 protected:
  void SetUp() override {
    OrganiseTest::SetUp();
    out_ = dir_.path() + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(out_));
    o_.root = out_;
    o_.levels = {QStringLiteral("%A%"), QStringLiteral("%L%")};
    o_.method = rsMove;
  }

  // Runs the pipeline the page uses: scan (root_ unless paths are given), then rebuild the tree at
  // o_.root, then plan from the tree. The tree is cleared on each call, so changed options or
  // files show up in the next plan. Build's third argument is true only when the include masks
  // keep at least one mask.
  std::vector<TReItem> Plan(const QStringList& paths = {}) {
    TUNItag tag;
    scan_ = ScanRestructure(paths.isEmpty() ? QStringList{root_} : paths, o_, tag);
    tree_.Clear(o_.root);
    tree_.Build(scan_.lines, o_.caseSensitive, !CheckMasks(o_.include).isEmpty());
    return PlanRestructure(tree_, o_);
  }
  // Progress callback: the run goes on while done < stopAfter, and -1 never stops it. With
  // stopAfter 4 the fifth item is refused as if Escape were pressed, which leaves r.cancelled set.
  // Undo is expected to restore root_, the only source root given.
  TRestructureResult Save(const std::vector<TReItem>& plan, int stopAfter = -1) {
    return SaveRestructure(plan, o_, {root_}, [stopAfter](int done, int, const QString&) {
      return stopAfter < 0 || done < stopAfter;
    });
  }
  QString Out(const QString& rel) const { return out_ + u'/' + rel; }
  // Linear search by source path. It returns nullptr when absent, and callers dereference it
  // straight away, so a missing source crashes the test.
  static const TReItem* ItemOf(const std::vector<TReItem>& plan, const QString& source) {
    for (const TReItem& it : plan)
      if (it.source == source) return &it;
    return nullptr;
  }

  QString out_;
  TRestructureOptions o_;
  TRestructureScan scan_;
  TRestructureTree tree_;
};

// ---- names ----------------------------------------------------------------------------------------

TEST_F(Restructure, LevelNamesAreCleanedAndTargetsStayInsideTheRoot) {
  // Each pair is the raw level value and what CleanLevelName must make of it. Names of only dots
  // become empty. Outer spaces and dots are trimmed. "/" and newlines each turn into a space, so
  // "../../etc" survives only as ".. .. etc", a name with no separator left.
  struct Case {
    const char* value;
    const char* cleaned;
  } cases[] = {
      {"..", ""}, {".", ""}, {"...", ""}, {"  Abba. ", "Abba"}, {"AC/DC", "AC DC"}, {"../../etc", ".. .. etc"},
      {"a\nb", "a b"},
  };
  // Global setting: with value 1 every illegal character becomes one space, which is what the
  // cases above expect.
  gVars().ren_illegal_action = 1;  // a space for each illegal character
  for (const Case& c : cases) EXPECT_EQ(CleanLevelName(QString::fromUtf8(c.value)), QString::fromUtf8(c.cleaned)) << c.value;

  // Tag values trying to climb out: "../.." as the artist, ".." as the album (N/A: nothing is left).
  MakeMp3(Path("in/a.mp3"), QStringLiteral("../.."), QStringLiteral("x"), QStringLiteral("t"));
  // The album ".." cleans to nothing, so this file lacks a level. It is marked N/A and planned
  // straight into the root as out/b.mp3.
  MakeMp3(Path("in/b.mp3"), QStringLiteral("Good"), QStringLiteral(".."), QStringLiteral("t"));
  MakeMp3(Path("in/c.mp3"), QStringLiteral("Good"), QStringLiteral("Fine"), QStringLiteral("t"));
  const auto plan = Plan();
  ASSERT_EQ(plan.size(), 3u);
  // Every target, including the one from the "../.." artist, must start with the root plus a
  // separator, so none points above out_.
  for (const TReItem& it : plan) EXPECT_TRUE(it.target.startsWith(out_ + u'/')) << it.target.toStdString();
  EXPECT_TRUE(ItemOf(plan, Path("in/b.mp3"))->na);
  EXPECT_EQ(ItemOf(plan, Path("in/b.mp3"))->target, Out("b.mp3"));

  // Names typed into the tree: "." and ".." refused, separators cleaned.
  QString error;
  // ".." and " . " (a dot once trimmed) are refused with nullptr. "../up" is accepted but stored
  // with its separators cleaned away.
  EXPECT_EQ(tree_.NewFolder(tree_.Root(), QStringLiteral(".."), &error), nullptr);
  EXPECT_EQ(tree_.NewFolder(tree_.Root(), QStringLiteral(" . "), &error), nullptr);
  TReNode* made = tree_.NewFolder(tree_.Root(), QStringLiteral("../up"), &error);
  ASSERT_NE(made, nullptr);
  EXPECT_FALSE(made->text.contains(u'/'));
  EXPECT_FALSE(tree_.RenameFolder(made, QStringLiteral(".."), &error));
  EXPECT_TRUE(tree_.RenameFolder(made, QStringLiteral("x/../../y"), &error));
  EXPECT_FALSE(made->text.contains(u'/'));
  // A level changed behind the tree's back (as a script may) is cleaned again when planning.
  TReNode* good = nullptr;
  // Finds the "Good" artist node, then edits its album node's text directly, bypassing
  // RenameFolder's checks.
  for (auto& c : tree_.Root()->children)
    if (c->text == QLatin1String("Good")) good = c.get();
  ASSERT_NE(good, nullptr);
  TReNode* album = good->children.front().get();
  album->text = QStringLiteral("../../escaped");
  // PlanRestructure must clean node texts again. Refused items are skipped, since the assertion
  // only concerns targets that would be used.
  for (const TReItem& it : PlanRestructure(tree_, o_)) {
    if (it.state != riRefused) {
      EXPECT_TRUE(it.target.startsWith(out_ + u'/')) << it.target.toStdString();
    }
  }
}

// By default "Beatles" and "BEATLES" fall into one folder. The file with an empty album goes under
// the N/A node, not the root.
TEST_F(Restructure, TreeFoldersFollowCaseSensitivityAndDropRules) {
  MakeMp3(Path("a/1.mp3"), QStringLiteral("Beatles"), QStringLiteral("Help"), QStringLiteral("t1"));
  MakeMp3(Path("b/2.mp3"), QStringLiteral("BEATLES"), QStringLiteral("Help"), QStringLiteral("t2"));
  MakeMp3(Path("c/3.mp3"), QStringLiteral("Other"), QString(), QStringLiteral("t3"));
  Plan();
  EXPECT_EQ(tree_.Root()->children.size(), 1u);  // Beatles and BEATLES in one; Other has no album
  EXPECT_EQ(tree_.NA()->children.size(), 1u);
  o_.caseSensitive = true;
  Plan();
  EXPECT_EQ(tree_.Root()->children.size(), 2u);  // Beatles and BEATLES
  TReNode* first = tree_.Root()->children[0].get();
  TReNode* second = tree_.Root()->children[1].get();
  // CanDrop's first argument is the node dragged, the second is where it would go. The root itself
  // cannot be moved.
  EXPECT_FALSE(tree_.CanDrop(tree_.Root(), first));
  EXPECT_FALSE(tree_.CanDrop(first, first->children.front().get()));  // onto its own descendant
  EXPECT_FALSE(tree_.CanDrop(first, tree_.Root()));                   // onto its parent
  // Moving first under second succeeds. first then sorts ahead of second's album folder because
  // folders come before files, and within that order it is placed first.
  EXPECT_TRUE(tree_.Move(first, second));
  EXPECT_EQ(second->children.front().get(), first);  // folders sort before files
}

// ---- targets against each other and the disk ----------------------------------------------------

TEST_F(Restructure, MoveNeverReplacesAnExistingFileUnlessAllowedAndThenUndoBringsItBack) {
  // A file of the user's already sits at the planned target. Without overwrite the plan refuses
  // it, and Save skips it with both files untouched.
  MakeMp3(Path("in/01.mp3"), QStringLiteral("Art"), QStringLiteral("Alb"), QStringLiteral("new"), 1);
  MakeFile(Out("Art/Alb/01.mp3"), "the user's own file");
  const QByteArray source = ReadAll(Path("in/01.mp3"));

  auto plan = Plan();
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan[0].state, riRefused);
  auto r = Save(plan);
  EXPECT_EQ(ReadAll(Out("Art/Alb/01.mp3")), "the user's own file");
  EXPECT_EQ(ReadAll(Path("in/01.mp3")), source);
  EXPECT_EQ(r.skipped, 1);

  // Even when the plan is stale (the file appeared after planning) a move never replaces it.
  o_.overwrite = false;
  QFile::remove(Out("Art/Alb/01.mp3"));
  plan = Plan();
  ASSERT_EQ(plan[0].state, riPlanned);
  // The file appears after planning. Save still must not replace it, and it counts a failure, not
  // a skip, because the plan said riPlanned.
  MakeFile(Out("Art/Alb/01.mp3"), "appeared meanwhile");
  r = Save(plan);
  EXPECT_EQ(r.failed, 1);
  EXPECT_EQ(ReadAll(Out("Art/Alb/01.mp3")), "appeared meanwhile");
  EXPECT_EQ(ReadAll(Path("in/01.mp3")), source);

  // With overwrite on, the replaced file is journalled and undo puts both back.
  const auto before = Snapshot(dir_.path() + QStringLiteral("/out"));
  // With overwrite the plan marks replace. The move succeeds, and undo must restore both the
  // replaced target and the moved source. before is taken when out holds "appeared meanwhile".
  o_.overwrite = true;
  plan = Plan();
  ASSERT_TRUE(plan[0].replace);
  r = Save(plan);
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(ReadAll(Out("Art/Alb/01.mp3")), source);
  EXPECT_FALSE(QFile::exists(Path("in/01.mp3")));
  QStringList problems;
  EXPECT_TRUE(UndoLastBatch(&problems)) << problems.join(u'\n').toStdString();
  EXPECT_EQ(Snapshot(out_), before);
  EXPECT_EQ(ReadAll(Path("in/01.mp3")), source);
}

// Runs once without and once with overwrite, from clean folders each time. Files clashing with
// each other inside one run get " (2)" even when overwrite is on, so that option only concerns
// files already on disk.
TEST_F(Restructure, ClashingTargetsGetNumbersAndNoFileOfTheRunIsOverwritten) {
  for (bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite);
    QDir(root_).removeRecursively();
    QDir(out_).removeRecursively();
    QDir().mkpath(out_);
    o_.overwrite = overwrite;
    // Two folders' "01.mp3" with the same tags, and two N/A files of one name.
    MakeMp3(Path("cd1/01.mp3"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("one"), 1);
    MakeMp3(Path("cd2/01.mp3"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("two"), 2);
    MakeMp3(Path("x/na.mp3"), QStringLiteral("A"), QString(), QStringLiteral("three"), 3);
    MakeMp3(Path("y/na.mp3"), QStringLiteral("A"), QString(), QStringLiteral("four"), 4);
    // The four titles differ, so the four files' bytes differ. A set of four equal to the landed
    // set shows that none was lost or written over another, whichever file got the number.
    QSet<QByteArray> contents;
    for (const char* f : {"cd1/01.mp3", "cd2/01.mp3", "x/na.mp3", "y/na.mp3"}) contents.insert(ReadAll(Path(f)));
    const auto plan = Plan();
    const auto r = Save(plan);
    EXPECT_EQ(r.ok, 4) << r.errors.join(u'\n').toStdString();
    QSet<QByteArray> landed;
    for (const char* f : {"A/B/01.mp3", "A/B/01 (2).mp3", "na.mp3", "na (2).mp3"}) landed.insert(ReadAll(Out(f)));
    EXPECT_EQ(landed, contents);
  }
}

// The root is the music folder itself. "Same/Album" already matches its tags exactly and stays
// riSame. "abc/Album" differs from "ABC/Album" only in case, so it is planned and moved.
TEST_F(Restructure, SamePathIsComparedExactly) {
  // "abc/Album" and "ABC/Album" are two folders here: the file must move, not be taken as in place.
  o_.root = root_;
  MakeMp3(Path("abc/Album/01.mp3"), QStringLiteral("ABC"), QStringLiteral("Album"), QStringLiteral("t"));
  MakeMp3(Path("Same/Album/02.mp3"), QStringLiteral("Same"), QStringLiteral("Album"), QStringLiteral("t"), 5);
  const auto plan = Plan();
  EXPECT_EQ(ItemOf(plan, Path("abc/Album/01.mp3"))->state, riPlanned);
  EXPECT_EQ(ItemOf(plan, Path("Same/Album/02.mp3"))->state, riSame);
  Save(plan);
  EXPECT_TRUE(QFileInfo(Path("ABC/Album/01.mp3")).isFile());
  EXPECT_FALSE(QFileInfo(Path("abc/Album/01.mp3")).exists());
  EXPECT_TRUE(QFileInfo(Path("Same/Album/02.mp3")).isFile());
  // SamePath compares resolved paths: "Same/Album/../Album" is the same file.
  EXPECT_TRUE(SamePath(Path("Same/Album/02.mp3"), Path("Same/Album/../Album/02.mp3")));
}

// ---- take-along --------------------------------------------------------------------------------

TEST_F(Restructure, MasksNeverTakeAlongAudioFilesOrAFolderHoldingTheRoot) {
  QStringList refused;
  // Eight masks go in and two come back. Five are reported in refused, so one dropped mask is not
  // listed there.
  const QStringList kept = CheckMasks(QStringLiteral("*.jpg;*.MP3;*.*;..;\\Scans;*.jpg;*.m4?;*.Oga"), &refused);
  EXPECT_EQ(kept, (QStringList{QStringLiteral("*.jpg"), QStringLiteral("\\Scans")}));
  EXPECT_EQ(refused.size(), 5);

  // "*" would match the other album's audio files and "\*" the folder the root lies in.
  MakeMp3(Path("in/a.mp3"), QStringLiteral("A"), QStringLiteral("One"), QStringLiteral("t"));
  MakeFile(Path("in/b.flac"), "not read as audio here, still never taken along");
  MakeFile(Path("in/cover.jpg"), "jpg");
  MakeFile(Path("in/sorted/keep.txt"), "inside the root");
  QDir().mkpath(Path("in/Scans"));
  MakeFile(Path("in/Scans/s1.png"), "png");
  // "*" would match every file beside the audio, and "\*" every folder, including "sorted", which
  // holds the root. The scan must list the audio files once and never "sorted" or its contents.
  o_.include = QStringLiteral("*;\\*");
  o_.root = Path("in/sorted");
  Plan({Path("in")});
  QStringList taken;
  // Strips root_ and its separator so the paths compare as relative ones.
  for (const TScanLine& l : scan_.lines) taken << l.path.mid(root_.size() + 1);
  taken.sort();
  // The audio files are listed once each, as audio files of their own; the mask adds the picture and
  // the folder beside each of the two level parts of the folder, never the folder holding the root.
  EXPECT_EQ(taken.count(QStringLiteral("in/a.mp3")), 1);
  EXPECT_EQ(taken.count(QStringLiteral("in/b.flac")), 1);
  // The mask's lines can repeat (see the comment above). Duplicates are removed only after the
  // audio files have been counted once each.
  taken.removeDuplicates();
  EXPECT_EQ(taken, (QStringList{QStringLiteral("in/Scans"), QStringLiteral("in/a.mp3"), QStringLiteral("in/b.flac"),
                                QStringLiteral("in/cover.jpg")}));
}

// cover.jpg is wanted in both album folders, but one copy is blocked by an existing file. The
// source must then stay, with the copy that could be made in place.
TEST_F(Restructure, TakenAlongSourceIsRemovedOnlyAfterEveryCopySucceeded) {
  // One folder, two albums: cover.jpg goes into both; one of its targets is blocked.
  MakeMp3(Path("in/a.mp3"), QStringLiteral("A"), QStringLiteral("One"), QStringLiteral("t"), 1);
  MakeMp3(Path("in/b.mp3"), QStringLiteral("A"), QStringLiteral("Two"), QStringLiteral("t"), 2);
  MakeFile(Path("in/cover.jpg"), "cover");
  MakeFile(Out("A/Two/cover.jpg"), "another cover already there");
  o_.include = QStringLiteral("*.jpg");
  auto r = Save(Plan());
  EXPECT_EQ(ReadAll(Out("A/One/cover.jpg")), "cover");
  EXPECT_EQ(ReadAll(Out("A/Two/cover.jpg")), "another cover already there");
  EXPECT_EQ(ReadAll(Path("in/cover.jpg")), "cover");  // kept: one copy is missing

  // Both copies made: now the source goes.
  QFile::remove(Out("A/Two/cover.jpg"));
  QFile::remove(Out("A/One/cover.jpg"));
  // Puts the audio back by rename so the second plan sees the same sources and targets as the
  // first.
  QFile::rename(Out("A/One/a.mp3"), Path("in/a.mp3"));
  QFile::rename(Out("A/Two/b.mp3"), Path("in/b.mp3"));
  r = Save(Plan());
  EXPECT_EQ(ReadAll(Out("A/One/cover.jpg")), "cover");
  EXPECT_EQ(ReadAll(Out("A/Two/cover.jpg")), "cover");
  EXPECT_FALSE(QFile::exists(Path("in/cover.jpg")));
}

// Removing empty folders takes cd1 and the nested empty/deeper. It keeps cd2 because of its hidden
// file. Each removal is logged with "! Removed ", and undo recreates the folders.
TEST_F(Restructure, RemoveEmptyFoldersRemovesOnlyReallyEmptyOnesAndUndoMakesThemAgain) {
  o_.removeEmpty = true;
  MakeMp3(Path("in/cd1/a.mp3"), QStringLiteral("A"), QStringLiteral("One"), QStringLiteral("t"), 1);
  MakeMp3(Path("in/cd2/b.mp3"), QStringLiteral("A"), QStringLiteral("One"), QStringLiteral("u"), 2);
  MakeFile(Path("in/cd2/.hidden"), "a hidden file nobody walked");
  QDir().mkpath(Path("in/empty/deeper"));
  const auto before = Snapshot(root_);
  const auto r = Save(Plan());
  EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join(u'\n').toStdString();
  EXPECT_FALSE(QFileInfo::exists(Path("in/cd1")));
  EXPECT_FALSE(QFileInfo::exists(Path("in/empty")));
  EXPECT_EQ(ReadAll(Path("in/cd2/.hidden")), "a hidden file nobody walked");
  EXPECT_TRUE(r.log.contains(QStringLiteral("! Removed ") + Path("in/cd1")));
  QStringList problems;
  EXPECT_TRUE(UndoLastBatch(&problems)) << problems.join(u'\n').toStdString();
  EXPECT_EQ(Snapshot(root_), before);
  EXPECT_TRUE(Snapshot(out_).isEmpty());
}

// ---- methods -----------------------------------------------------------------------------------

TEST_F(Restructure, CopyAndLinkAreUndoneToo) {
  MakeMp3(Path("in/a.mp3"), QStringLiteral("A"), QStringLiteral("One"), QStringLiteral("t"), 1);
  const auto before = Snapshot(root_);
  // Copy and link leave the source tree as it was. Link makes a symlink instead of a file. Undo of
  // each run empties out, so the next method starts from the same state.
  for (int method : {int(rsCopy), int(rsLink)}) {
    SCOPED_TRACE(method);
    o_.method = method;
    const auto r = Save(Plan());
    EXPECT_EQ(r.ok, 1);
    const QFileInfo made(Out("A/One/a.mp3"));
    EXPECT_EQ(made.isSymLink(), method == rsLink);
    EXPECT_EQ(ReadAll(made.filePath()), before.value(QStringLiteral("in/a.mp3")));
    EXPECT_EQ(Snapshot(root_), before);
    QStringList problems;
    EXPECT_TRUE(UndoLastBatch(&problems)) << problems.join(u'\n').toStdString();
    EXPECT_TRUE(Snapshot(out_).isEmpty());
  }
}

TEST_F(Restructure, MoveAcrossFileSystemsCopiesThenRemovesAndUndoes) {
  // /dev/shm is a memory file system of its own on Linux.
  QTemporaryDir other(QStringLiteral("/dev/shm/zeb-restructure-XXXXXX"));
  // Skips when the temporary folder cannot be made there or shares a device with root_. Otherwise
  // the move cannot go through a rename and must copy, then remove.
  if (!other.isValid() || QStorageInfo(other.path()).device() == QStorageInfo(root_).device())
    GTEST_SKIP() << "needs a second file system at /dev/shm";
  o_.root = other.path();
  MakeMp3(Path("in/a.mp3"), QStringLiteral("A"), QStringLiteral("One"), QStringLiteral("t"), 1);
  const auto before = Snapshot(root_);
  const auto r = Save(Plan());
  EXPECT_EQ(r.ok, 1) << r.errors.join(u'\n').toStdString();
  EXPECT_EQ(ReadAll(other.path() + QStringLiteral("/A/One/a.mp3")), before.value(QStringLiteral("in/a.mp3")));
  EXPECT_FALSE(QFile::exists(Path("in/a.mp3")));
  QStringList problems;
  EXPECT_TRUE(UndoLastBatch(&problems)) << problems.join(u'\n').toStdString();
  EXPECT_EQ(Snapshot(root_), before);
  EXPECT_TRUE(Snapshot(other.path()).isEmpty());
}

// ---- Escape halfway, then undo ----------------------------------------------------------------

TEST_F(Restructure, EscapeHalfwayLeavesEveryFileInOnePlaceAndUndoRestoresTheTree) {
  // Stops after four items, with take-along covers, removal of empty folders, a clash inside the
  // run (two "01.mp3" of one tag set) and a user file at the target of 06.
  o_.include = QStringLiteral("*.jpg");
  o_.removeEmpty = true;
  // Two albums of two folders each with a cover, and a forced clash: cd2 holds another "01.mp3" of
  // the same tags as cd1's, and the target already holds a file of the user.
  for (int i = 1; i <= 6; ++i)
    MakeMp3(Path(QStringLiteral("cd1/%1.mp3").arg(i, 2, 10, QChar(u'0'))), QStringLiteral("Artist"),
            QStringLiteral("Album"), QStringLiteral("t%1").arg(i), i);
  MakeMp3(Path("cd2/01.mp3"), QStringLiteral("Artist"), QStringLiteral("Album"), QStringLiteral("t1"), 40);
  MakeMp3(Path("cd2/x.mp3"), QStringLiteral("Other"), QStringLiteral("Live"), QStringLiteral("x"), 41);
  MakeFile(Path("cd1/cover.jpg"), "cover one");
  MakeFile(Path("cd2/cover.jpg"), "cover two");
  MakeFile(Out("Artist/Album/06.mp3"), "the user's own 06");
  const auto musicBefore = Snapshot(root_);
  const auto outBefore = Snapshot(out_);

  const auto plan = Plan();
  const auto r = Save(plan, 4);
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(ReadAll(Out("Artist/Album/06.mp3")), "the user's own 06");
  // Every source file is at its old place or, exactly once, at its planned new one.
  for (const TReItem& it : plan) {
    // For each audio item exactly one place must hold its original bytes: old or new. Both means a
    // copy was left behind, neither means it was lost. The exists checks keep a missing file from
    // matching by its bytes.
    if (it.kind != rkAudio) continue;
    const QByteArray bytes = musicBefore.value(it.source.mid(root_.size() + 1));
    const bool atOld = ReadAll(it.source) == bytes && QFile::exists(it.source);
    const bool atNew = !it.target.isEmpty() && QFile::exists(it.target) && ReadAll(it.target) == bytes;
    EXPECT_NE(atOld, atNew) << it.source.toStdString();
  }
  // A cover whose copies are not all made stays where it was.
  EXPECT_EQ(ReadAll(Path("cd1/cover.jpg")), "cover one");

  QStringList problems;
  // Undo of the cancelled run restores both trees exactly, the user's 06 included.
  EXPECT_TRUE(UndoLastBatch(&problems)) << problems.join(u'\n').toStdString();
  EXPECT_EQ(Snapshot(root_), musicBefore);
  EXPECT_EQ(Snapshot(out_), outBefore);

  // The whole run, then undo: the same trees again.
  const auto full = Save(Plan());
  EXPECT_FALSE(full.cancelled);
  // After a full run the user's 06 is still there.
  EXPECT_EQ(ReadAll(Out("Artist/Album/06.mp3")), "the user's own 06");
  // The two "01.mp3" files land as "01.mp3" and "01 (2).mp3" in either order. Comparing summed
  // sizes checks both arrived without fixing which name each got.
  EXPECT_EQ(ReadAll(Out("Artist/Album/01 (2).mp3")).size() + ReadAll(Out("Artist/Album/01.mp3")).size(),
            musicBefore.value(QStringLiteral("cd1/01.mp3")).size() + musicBefore.value(QStringLiteral("cd2/01.mp3")).size());
  EXPECT_TRUE(UndoLastBatch(&problems)) << problems.join(u'\n').toStdString();
  EXPECT_EQ(Snapshot(root_), musicBefore);
  EXPECT_EQ(Snapshot(out_), outBefore);
}

// The first line of a script can bring its own level templates after "!", in a "{ }" or "//"
// comment. "+" splits them into separate levels, while " - " stays part of one template. Lines
// without "!" give none, and given reports whether any were found.
TEST_F(Restructure, AScriptsHomeLineReplacesTheTemplates) {
  MakeMp3(Path("a/1.mp3"), QStringLiteral("Artist"), QStringLiteral("Album"), QStringLiteral("t"), 1);
  struct Case {
    const char* home;
    bool given;
    QStringList templates;
  };
  const Case cases[] = {
      {"{ !%L%+%A% }", true, {QStringLiteral("%L%"), QStringLiteral("%A%")}},
      {"// !%L% - %A%", true, {QStringLiteral("%L% - %A%")}},
      {"// files by album", false, {}},
      {"begin", false, {}},
  };
  const QString script = dir_.path() + QStringLiteral("/levels.scu");
  for (const Case& c : cases) {
    MakeFile(script, QByteArray(c.home) + "\nbegin\nend.\n");
    bool given = false;
    EXPECT_EQ(ScriptHomeTemplates(script, &given), c.templates) << c.home;
    EXPECT_EQ(given, c.given) << c.home;
  }
  bool given = true;
  // A missing script gives no templates and sets given back to false from true.
  EXPECT_TRUE(ScriptHomeTemplates(dir_.path() + QStringLiteral("/missing.scu"), &given).isEmpty());
  EXPECT_FALSE(given);

  // The scan expands the script's templates instead of the page's; without the script, the page's.
  MakeFile(script, "// !%L%+%A%\nbegin\nend.\n");
  o_.useScript = true;
  o_.scriptFile = script;
  // With useScript the scan uses the script's order, album then artist. Turning the option off
  // brings back the page's templates.
  Plan();
  ASSERT_EQ(scan_.lines.size(), 1u);
  EXPECT_EQ(scan_.lines[0].levels, (QStringList{QStringLiteral("Album"), QStringLiteral("Artist")}));
  EXPECT_TRUE(scan_.scriptErrors.isEmpty()) << scan_.scriptErrors.join(u'\n').toStdString();
  o_.useScript = false;
  Plan();
  EXPECT_EQ(scan_.lines[0].levels, (QStringList{QStringLiteral("Artist"), QStringLiteral("Album")}));
}

TEST_F(Restructure, TheFilterLeavesFilesOutOfTheScanButTheyAreStillRead) {
  MakeMp3(Path("a/1.mp3"), QStringLiteral("Artist"), QStringLiteral("Album"), QStringLiteral("keep"), 1);
  MakeMp3(Path("a/2.mp3"), QStringLiteral("Artist"), QStringLiteral("Album"), QStringLiteral("drop"), 2);
  TUNItag tag;
  // The filter drops the "drop" track from the scan lines, but filesRead still counts both files
  // read to evaluate it.
  const TRestructureScan scan = ScanRestructure({root_}, o_, tag, {}, [](TUNItag& t) {
    return t.FieldGet(fldTitle) != QLatin1String("drop");
  });
  ASSERT_EQ(scan.lines.size(), 1u);
  EXPECT_EQ(scan.lines[0].path, Path("a/1.mp3"));
  EXPECT_EQ(scan.filesRead, 2);
}

TEST_F(Restructure, FolderListingFollowsLinksAndLeavesOutBrokenOnesAndSpecialFiles) {
  MakeFile(Path("list/b.mp3"), "x");
  MakeFile(Path("list/A.mp3"), "x");
  MakeFile(Path("list/.hidden.mp3"), "x");
  ASSERT_TRUE(QDir().mkpath(Path("list/a folder")));
  // Builds a file link, a folder link, a link to a missing file and a FIFO. Only the first two may
  // be listed.
  ASSERT_TRUE(QFile::link(Path("list/b.mp3"), Path("list/c link.mp3")));
  ASSERT_TRUE(QFile::link(Path("list/a folder"), Path("list/d folder link")));
  ASSERT_TRUE(QFile::link(Path("list/gone.mp3"), Path("list/e broken.mp3")));
  ASSERT_EQ(::mkfifo(QFile::encodeName(Path("list/f.fifo")).constData(), 0600), 0);
  auto names = [](const std::vector<TFolderEntry>& list) {
    QStringList out;
    for (const TFolderEntry& e : list) out << e.name + QLatin1String(e.dir ? "/" : "") + QLatin1String(e.link ? "@" : "");
    return out;
  };
  // Each entry is shown as its name plus "/" for a folder and "@" for a link. Hidden files are
  // listed. With true, files come before folders. With false, files and folders share one name
  // order. A missing folder gives an empty list.
  EXPECT_EQ(names(ListFolder(Path("list"), true)),
            (QStringList{".hidden.mp3", "A.mp3", "b.mp3", "c link.mp3@", "a folder/", "d folder link/@"}));
  EXPECT_EQ(names(ListFolder(Path("list"), false)),
            (QStringList{".hidden.mp3", "A.mp3", "a folder/", "b.mp3", "c link.mp3@", "d folder link/@"}));
  EXPECT_TRUE(ListFolder(Path("missing"), true).empty());
}

}  // namespace
