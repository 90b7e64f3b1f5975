// The safe writer and the listed-file helpers against the files around them: temporary names that
// never meet a user's file, symbolic links written through, owners kept, a rewrite killed half-way,
// and moves over a file, removals and folder renames that undo and recovery bring back.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/base/file_rename.h"
#include "app/base/journal.h"
#include "app/base/paths.h"
#include "app/base/safe_file.h"
#include "app/base/settings.h"
#include "test_files.h"

using namespace zeb;

namespace {

// Uses lstat, so a symbolic link reports its own entry rather than its target. A failed call
// leaves the zeroed struct, so a missing file reads as mode 0 and owner 0.
struct stat Stat(const QString& path) {
  struct stat st {};
  ::lstat(QFile::encodeName(path).constData(), &st);
  return st;
}

// Records each library rename as "from => to". Tests can then check that a move or folder rename
// was reported exactly once, with its exact paths.
class TRecordingHook : public ILibRenameHook {
 public:
  void LibRenameFile(const QString& from, const QString& to) override { calls << from + QStringLiteral(" => ") + to; }
  QStringList calls;
};

class SafeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid() && music_.isValid());
    // The variable is set before ResetProgramFolder, so the program folder and the journal under
    // it land in home_. JournalFile relies on that location.
    qputenv("ZEBTAGGER_HOME", QFile::encodeName(home_.path()));
    ResetProgramFolder();
    ResetSettingsRecord();
  }
  void TearDown() override {
    // A failed assertion can return with a batch still open; ending it here keeps the next test
    // from starting inside it.
    if (BatchActive()) EndBatch();
    // Tests install a hook that lives on their stack, so it is removed before it goes out of
    // scope.
    SetLibRenameHook(nullptr);
    ResetSettingsRecord();
    qunsetenv("ZEBTAGGER_HOME");
    ResetProgramFolder();
  }
  QString File(const QString& name, const QByteArray& bytes) {
    const QString path = music_.filePath(name);
    // Parent folders are made first, so names such as "real/song.mp3" or "in/x.mp3" can be
    // written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    WriteAll(path, bytes);
    return path;
  }
  // Every entry of a folder of the music folder, links and hidden files included.
  QStringList Entries(const QString& folder = QString()) const {
    return QDir(music_.filePath(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                    QDir::Name);
  }
  QString JournalFile() const { return home_.filePath(QStringLiteral("journal/batch.zbj")); }
  // Ends the open batch but leaves its journal as a crash would: without the end mark.
  void Crash() {
    // The journal is read while the batch is open, because EndBatch changes the file. Writing
    // these bytes back gives RecoverJournal a batch that looks unfinished.
    const QByteArray open = ReadAll(JournalFile());
    EndBatch();
    WriteAll(JournalFile(), open);
  }

  QTemporaryDir home_, music_;
};

TEST_F(SafeFile, TemporaryNamesNeverMeetAnotherFile) {
  const QString song = File(QStringLiteral("song.mp3"), "old");
  const QString backup = File(QStringLiteral("song.mp3~"), "the user's own backup");
  // Two writers of one file at once, beside a file of the old temporary name.
  TSafeFileWriter first(song), second(song);
  ASSERT_TRUE(first.Open());
  ASSERT_TRUE(second.Open());
  // Two writers opened on one file at once must not share a temporary file, or one would overwrite
  // the other's bytes.
  EXPECT_NE(first.TempName(), second.TempName());
  EXPECT_TRUE(IsUniqueTemporaryName(QFileInfo(first.TempName()).fileName()));
  ASSERT_TRUE(first.Write("first"));
  ASSERT_TRUE(second.Write("second"));
  EXPECT_TRUE(first.Commit());
  EXPECT_TRUE(second.Commit());
  // The second commit replaces the first one's result. The untouched "song.mp3~" shows that the
  // temporary names never use that plain suffix.
  EXPECT_EQ(ReadAll(song), "second");
  EXPECT_EQ(ReadAll(backup), "the user's own backup");
  EXPECT_EQ(Entries(), QStringList({"song.mp3", "song.mp3~"}));

  // An abandoned write leaves nothing behind; a very long name still finds a temporary name.
  {
    // Destroyed without Commit: the check at the next step shows that its temporary file is gone.
    TSafeFileWriter abandoned(song);
    ASSERT_TRUE(abandoned.Open());
    ASSERT_TRUE(abandoned.Write("never"));
  }
  EXPECT_EQ(Entries(), QStringList({"song.mp3", "song.mp3~"}));
  // A 250-character name leaves little room for a suffix under the usual 255-byte name limit, yet
  // the write still succeeds. Three entries remain afterwards, so no temporary file is left over.
  const QString longName = File(QString(250, u'x'), "old");
  EXPECT_TRUE(SafeWriteFile(longName, "new"));
  EXPECT_EQ(ReadAll(longName), "new");
  EXPECT_EQ(Entries().size(), 3);

  // Only the first name is accepted. The others have seven characters instead of eight, no closing
  // "~", no name before the dot, a hyphen among the eight, or the plain backup suffix.
  const std::pair<const char*, bool> names[] = {{"a.mp3.~zebAbC12345~", true}, {"a.mp3.~zeb1234567~", false},
                                                 {"a.mp3~", false}, {"a.~zeb12345678", false},
                                                 {".~zeb12345678~", false}, {"a.mp3.~zeb1234-678~", false}};
  for (const auto& [name, ours] : names) EXPECT_EQ(IsUniqueTemporaryName(QString::fromLatin1(name)), ours) << name;
}

TEST_F(SafeFile, KillInTheMiddleOfARewriteLeavesNoTemporaryFileAfterRecovery) {
  const QString song = File(QStringLiteral("song.flac"), Noise(300000, 1));
  const QByteArray before = ReadAll(song);
  int ready[2];
  // The pipe lets the parent wait until the child has half-written its rewrite, so the kill lands
  // in the middle of it.
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    BeginBatch(QStringLiteral("Killed"));
    TSafeFileWriter w(song);
    // The flush puts the partial bytes into the temporary file on disk before the child reports,
    // so the parent sees it as a second entry.
    const bool ok = w.Open() && w.Write(Noise(150000, 2)) && w.File().flush();
    // Half the new file is written: tell the test, then wait for the end.
    if (::write(ready[1], ok ? "r" : "f", 1) != 1 || !ok) ::_exit(1);
    // The child waits here with the writer still open until SIGKILL. No destructor runs, so the
    // temporary file stays behind as it would after a real crash.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char signal = 0;
  // The parent closed its own write end beforehand, so if the child dies early, read sees end of
  // file and told is false instead of blocking.
  const bool told = ::read(ready[0], &signal, 1) == 1;
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ASSERT_TRUE(told && signal == 'r') << "the child could not start its rewrite";
  ASSERT_EQ(Entries().size(), 2) << Entries().join(u' ').toStdString();  // the file and the cut-short rewrite

  EXPECT_EQ(RecoverJournal(), 0);
  EXPECT_EQ(Entries(), QStringList{"song.flac"});
  EXPECT_EQ(ReadAll(song), before);
  // Recovery also removes the journal, so the next batch starts without it.
  EXPECT_FALSE(QFile::exists(JournalFile()));
}

TEST_F(SafeFile, SymbolicLinksAreWrittenThroughAndUndoneOnTheRealFile) {
  const QByteArray old = Noise(20000, 3);
  const QString real = File(QStringLiteral("real/song.mp3"), old);
  const QString link = music_.filePath(QStringLiteral("link.mp3"));
  // The relative target is resolved against the link's folder, so the link points at
  // music_/real/song.mp3.
  ASSERT_TRUE(QFile::link(QStringLiteral("real/song.mp3"), link));

  BeginBatch(QStringLiteral("Links"));
  // The bytes after offset 100 are kept, so the later three-byte in-place write turns "new head"
  // into "NEW head" and leaves the rest equal to old.
  const QByteArray rewritten = QByteArray("new head") + old.mid(100);
  ASSERT_TRUE(SafeWriteFile(link, rewritten));
  // The journal call comes before the in-place write. Its 0 and 3 match the three bytes written at
  // the start of the file.
  ASSERT_TRUE(JournalBeforeWrite(link, 0, 3));  // an in-place write through the link
  {
    QFile f(link);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_EQ(f.write("NEW"), 3);
  }
  EndBatch();
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(ReadAll(real), QByteArray("NEW head") + old.mid(100));

  QStringList problems;
  // Undo has to reverse both the whole-file rewrite and the in-place write, back to old, while the
  // link stays a link.
  EXPECT_TRUE(UndoLastBatch(&problems)) << problems.join(u'\n').toStdString();
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(ReadAll(real), old);
  EXPECT_EQ(Entries(), QStringList({"link.mp3", "real"}));
  EXPECT_EQ(Entries(QStringLiteral("real")), QStringList{"song.mp3"});

  // A link to a file that does not exist yet: the write creates it where the link points.
  const QString dangling = music_.filePath(QStringLiteral("dangling.mp3"));
  ASSERT_TRUE(QFile::link(QStringLiteral("real/new.mp3"), dangling));
  ASSERT_TRUE(SafeWriteFile(dangling, "created"));
  EXPECT_TRUE(QFileInfo(dangling).isSymLink());
  EXPECT_EQ(ReadAll(music_.filePath(QStringLiteral("real/new.mp3"))), "created");
}

TEST_F(SafeFile, RewriteKeepsOwnerGroupAndMode) {
  // Giving a file to another user needs superuser rights, so the test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file to another owner";
  const QString song = File(QStringLiteral("song.mp3"), "old");
  ASSERT_EQ(::chown(QFile::encodeName(song).constData(), 4242, 4343), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(song).constData(), 0640), 0);
  BeginBatch(QStringLiteral("Owner"));
  ASSERT_TRUE(SafeWriteFile(song, "new"));
  EndBatch();
  // The first pass checks the written file and then undoes; the second pass checks the same owner,
  // group and mode after the undo.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "written" : "undone");
    const struct stat st = Stat(song);
    EXPECT_EQ(st.st_uid, 4242u);
    EXPECT_EQ(st.st_gid, 4343u);
    // Masking with 07777 keeps the permission and special bits and drops the file-type bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (pass == 0) {
      ASSERT_TRUE(UndoLastBatch());
    }
  }
  EXPECT_EQ(ReadAll(song), "old");
}

// ---- listed files: moves over a file, removals, folders ------------------------------------------

TEST_F(SafeFile, MoveOverAFileTheUserAgreedToReplaceIsUndone) {
  TRecordingHook hook;
  SetLibRenameHook(&hook);
  // With lib_sync_rename on, a listed move is reported to the hook, which the test checks.
  gVars().lib_sync_rename = true;
  const QByteArray a = Noise(30000, 4), b = Noise(20000, 5);
  enum TEnd { undo, recovery, crashBeforeTheMoveWasRecorded };
  for (const TEnd end : {undo, recovery, crashBeforeTheMoveWasRecorded}) {
    SCOPED_TRACE(int(end));
    const QString from = File(QStringLiteral("in/x.mp3"), a), to = File(QStringLiteral("out/x.mp3"), b);
    ::chmod(QFile::encodeName(to).constData(), 0604);
    QString error;
    // Without rmReplace, a move onto an existing file is refused and an error text is given.
    EXPECT_FALSE(RenameListedFile(from, to, &error));  // never without the user's word
    EXPECT_FALSE(error.isEmpty());
    hook.calls.clear();
    BeginBatch(QStringLiteral("Move to..."));
    if (end == crashBeforeTheMoveWasRecorded) {
      // The removal is journalled, but the move is done with a bare rename, so neither the move
      // itself nor the hook sees it. Recovery must still bring both files back.
      ASSERT_TRUE(JournalBeforeRemove(to, from));
      ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
    } else {
      ASSERT_TRUE(RenameListedFile(from, to, &error, rmReplace)) << error.toStdString();
      EXPECT_EQ(hook.calls, QStringList{from + QStringLiteral(" => ") + to});
    }
    EXPECT_FALSE(QFile::exists(from));
    EXPECT_EQ(ReadAll(to), a);
    if (end == undo) {
      EndBatch();
      QStringList problems;
      EXPECT_TRUE(UndoLastBatch(&problems)) << problems.join(u'\n').toStdString();
    } else {
      Crash();
      // Both crash cases expect the same count from recovery.
      EXPECT_EQ(RecoverJournal(), 2);
    }
    EXPECT_EQ(ReadAll(from), a);
    EXPECT_EQ(ReadAll(to), b);
    EXPECT_EQ(Stat(to).st_mode & 07777, 0604u);
    EXPECT_EQ(Entries(QStringLiteral("out")), QStringList{"x.mp3"});
    // Both files are removed so the next ending starts from freshly written files.
    QFile::remove(from);
    QFile::remove(to);
  }
}

TEST_F(SafeFile, RemovedFilesAndLinksComeBackWithUndo) {
  const QByteArray bytes = Noise(50000, 6);
  const QString song = File(QStringLiteral("song.mp3"), bytes);
  ::chmod(QFile::encodeName(song).constData(), 0600);
  // UTIME_OMIT leaves the access time alone. The modification time gets exact seconds and
  // nanoseconds, so the restore is checked down to the nanosecond.
  struct timespec ts[2] = {{0, UTIME_OMIT}, {1000000007, 42}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(song).constData(), ts, 0), 0);
  const QString link = music_.filePath(QStringLiteral("link.mp3"));
  ASSERT_TRUE(QFile::link(QStringLiteral("song.mp3"), link));

  BeginBatch(QStringLiteral("Delete"));
  QString error;
  // The link is removed first as a link of its own; the checks after undo show that it comes back
  // still as a link.
  EXPECT_TRUE(RemoveListedFile(link, false, &error)) << error.toStdString();
  EXPECT_TRUE(RemoveListedFile(song, false, &error)) << error.toStdString();
  EndBatch();
  EXPECT_TRUE(Entries().isEmpty());
  ASSERT_TRUE(UndoLastBatch());
  EXPECT_EQ(ReadAll(song), bytes);
  EXPECT_EQ(Stat(song).st_mode & 07777, 0600u);
  EXPECT_EQ(Stat(song).st_mtim.tv_sec, 1000000007);
  EXPECT_EQ(Stat(song).st_mtim.tv_nsec, 42);
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(Entries(), QStringList({"link.mp3", "song.mp3"}));

  // A name taken again since the batch is never overwritten by the undo.
  BeginBatch(QStringLiteral("Delete"));
  EXPECT_TRUE(RemoveListedFile(song, false));
  EndBatch();
  // A new file under the removed name. Undo then refuses that one file, reports exactly one
  // problem and leaves the new bytes alone.
  WriteAll(song, "someone else's");
  QStringList problems;
  EXPECT_FALSE(UndoLastBatch(&problems));
  EXPECT_EQ(problems.size(), 1);
  EXPECT_EQ(ReadAll(song), "someone else's");
}

TEST_F(SafeFile, FolderRenameIsJournalledAndToldToTheLibrary) {
  TRecordingHook hook;
  SetLibRenameHook(&hook);
  gVars().lib_sync_rename = true;
  const QString song = File(QStringLiteral("Album/song.mp3"), "bytes");
  const QString from = music_.filePath(QStringLiteral("Album")), to = music_.filePath(QStringLiteral("1999 - Album"));
  File(QStringLiteral("Taken/x"), "x");
  // A folder may not replace an existing non-empty folder even with rmReplace; this happens
  // outside any batch.
  EXPECT_FALSE(RenameListedFile(from, music_.filePath(QStringLiteral("Taken")), nullptr, rmReplace));
  BeginBatch(QStringLiteral("Rename folder"));
  ASSERT_TRUE(RenameListedFile(from, to));
  EndBatch();
  // The folder rename is reported once for the folder, not once for each file inside it.
  EXPECT_EQ(hook.calls, QStringList{from + QStringLiteral(" => ") + to});
  EXPECT_EQ(ReadAll(to + QStringLiteral("/song.mp3")), "bytes");
  ASSERT_TRUE(UndoLastBatch());
  EXPECT_EQ(ReadAll(song), "bytes");
  EXPECT_FALSE(QFileInfo::exists(to));
}

}  // namespace
