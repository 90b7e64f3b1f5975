// The batch journal on plain files: what undo restores, what it refuses, and that a damaged journal
// never changes a user's file.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

#include "app/base/journal.h"
#include "app/base/paths.h"
#include "app/base/safe_file.h"
#include "test_files.h"

using namespace zeb;

namespace {

// An in-place write as the tag writers make it: reported first, then made.
void WriteAt(const QString& path, qint64 offset, const QByteArray& bytes) {
  ASSERT_TRUE(JournalBeforeWrite(path, offset, bytes.size()));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.seek(offset));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// Modification times to the nanosecond.
void SetModified(const QString& path, time_t sec, long nsec) {
  struct timespec ts[2] = {{0, UTIME_OMIT}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), ts, 0), 0);
}
std::pair<qint64, qint64> Modified(const QString& path) {
  struct stat st;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {-1, -1};
  return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

void Resize(const QString& path, qint64 size) {
  ASSERT_TRUE(JournalBeforeResize(path, size));
  ASSERT_TRUE(QFile::resize(path, size));
}

class Journal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid() && music_.isValid());
    qputenv("ZEBTAGGER_HOME", QFile::encodeName(home_.path()));
    ResetProgramFolder();
  }
  void TearDown() override {
    if (BatchActive()) EndBatch();
    qunsetenv("ZEBTAGGER_HOME");
    ResetProgramFolder();
  }
  QString File(const QString& name, const QByteArray& bytes) {
    const QString path = music_.filePath(name);
    WriteAll(path, bytes);
    return path;
  }
  QString JournalFile() const { return home_.filePath(QStringLiteral("journal/batch.zbj")); }

  // A closed batch over three files: a rewrite, in-place writes with growth and a cut, a rename.
  void MakeBatch() {
    a_ = File(QStringLiteral("a.mp3"), Noise(300000, 1));
    b_ = File(QStringLiteral("b.mp3"), Noise(5000, 2));
    c_ = File(QStringLiteral("c.mp3"), Noise(7000, 3));
    oldA_ = ReadAll(a_), oldB_ = ReadAll(b_), oldC_ = ReadAll(c_);
    SetModified(a_, 1000000001, 5);
    SetModified(b_, 1000000002, 123456789);
    SetModified(c_, 1000000003, 0);
    cRenamed_ = music_.filePath(QStringLiteral("C renamed.mp3"));
    QFile::remove(cRenamed_);
    BeginBatch(QStringLiteral("Batch"));
    ASSERT_TRUE(SafeWriteFile(a_, QByteArray("ID3 new tag") + oldA_.mid(4000)));
    WriteAt(b_, 4000, Noise(3000, 4));  // runs past the end: the file grows
    Resize(b_, 6000);
    WriteAt(c_, 0, "new head");
    Resize(c_, 100);
    ASSERT_TRUE(QFile::rename(c_, cRenamed_));
    JournalRenamed(c_, cRenamed_);
    EndBatch();
  }

  QTemporaryDir home_, music_;
  QString a_, b_, c_, cRenamed_;
  QByteArray oldA_, oldB_, oldC_;
};

TEST_F(Journal, UndoRestoresEveryChangeOfTheBatch) {
  // Reports outside a batch leave no trace.
  const QString before = File(QStringLiteral("outside.mp3"), "x");
  ASSERT_TRUE(SafeWriteFile(before, "y"));
  EXPECT_TRUE(LastBatchCaption().isEmpty());

  MakeBatch();
  BeginBatch(QStringLiteral("Second"));  // discards the first batch
  const QString created = music_.filePath(QStringLiteral("cover.jpg"));
  ASSERT_TRUE(SafeWriteFile(created, "picture"));
  ASSERT_TRUE(SafeWriteFile(home_.filePath(QStringLiteral("zeb.ini")), "[General]\n"));  // settings: not recorded
  EndBatch();
  EXPECT_EQ(LastBatchCaption(), "Second");
  QStringList problems;
  EXPECT_TRUE(UndoLastBatch(&problems)) << problems.join(u'\n').toStdString();
  EXPECT_FALSE(QFile::exists(created));
  EXPECT_EQ(ReadAll(home_.filePath(QStringLiteral("zeb.ini"))), "[General]\n");
  EXPECT_EQ(ReadAll(a_), QByteArray("ID3 new tag") + oldA_.mid(4000)) << "the first batch is gone";
  EXPECT_FALSE(UndoLastBatch(&problems));

  MakeBatch();
  problems.clear();
  EXPECT_TRUE(UndoLastBatch(&problems)) << problems.join(u'\n').toStdString();
  EXPECT_EQ(ReadAll(a_), oldA_);
  EXPECT_EQ(ReadAll(b_), oldB_);
  EXPECT_EQ(ReadAll(c_), oldC_);
  EXPECT_FALSE(QFile::exists(cRenamed_));
  EXPECT_TRUE(LastBatchCaption().isEmpty());
  // and the files' modification times, rewritten, written in place or renamed
  EXPECT_EQ(Modified(a_), std::make_pair(qint64(1000000001), qint64(5)));
  EXPECT_EQ(Modified(b_), std::make_pair(qint64(1000000002), qint64(123456789)));
  EXPECT_EQ(Modified(c_), std::make_pair(qint64(1000000003), qint64(0)));
}

TEST_F(Journal, RewriteKeepsOnlyTheBytesThatDiffer) {
  // Several MiB with a change in the middle: the common ends are found across many blocks.
  const QByteArray old = Noise(5 << 20, 7);
  const QString f = File(QStringLiteral("big.flac"), old);
  QByteArray changed = old;
  changed.replace(3 << 20, 16, "sixteen bytes!!!");
  BeginBatch(QStringLiteral("Big"));
  ASSERT_TRUE(SafeWriteFile(f, changed));
  EndBatch();
  EXPECT_LT(QFileInfo(JournalFile()).size(), 4096);
  QStringList problems;
  EXPECT_TRUE(UndoLastBatch(&problems)) << problems.join(u'\n').toStdString();
  EXPECT_EQ(ReadAll(f), old);
}

TEST_F(Journal, FilesChangedSinceTheBatchAreLeftAlone) {
  MakeBatch();
  // Someone else edits the tag area of b and puts a new file where c used to be.
  QFile edit(b_);
  ASSERT_TRUE(edit.open(QIODevice::ReadWrite) && edit.seek(4500) && edit.write("edited") == 6);
  edit.close();
  const QByteArray editedB = ReadAll(b_);
  WriteAll(c_, "someone else's file");
  QStringList problems;
  EXPECT_FALSE(UndoLastBatch(&problems));
  EXPECT_EQ(ReadAll(a_), oldA_);
  EXPECT_EQ(ReadAll(b_), editedB);
  EXPECT_EQ(ReadAll(c_), "someone else's file");
  EXPECT_TRUE(QFile::exists(cRenamed_));
  EXPECT_TRUE(problems.filter(b_).size() == 1 && problems.filter(cRenamed_).size() == 1) << problems.join(u'\n').toStdString();
}

TEST_F(Journal, DamagedJournalChangesNoFile) {
  struct TDamage {
    const char* name;
    std::function<QByteArray(QByteArray)> apply;
  };
  const TDamage damages[] = {
      {"byte flipped in an old block", [](QByteArray j) { j[j.size() / 3] = char(j[j.size() / 3] ^ 0x20); return j; }},
      {"end mark cut off", [](QByteArray j) { return j.left(j.size() - 40); }},
      {"cut in half", [](QByteArray j) { return j.left(j.size() / 2); }},
      {"signature only", [](QByteArray j) { return j.left(8); }},
      {"garbage", [](QByteArray j) { return Noise(j.size(), 9); }},
  };
  for (const TDamage& d : damages) {
    SCOPED_TRACE(d.name);
    MakeBatch();
    const QByteArray newA = ReadAll(a_), newB = ReadAll(b_), newC = ReadAll(cRenamed_);
    WriteAll(JournalFile(), d.apply(ReadAll(JournalFile())));
    EXPECT_TRUE(LastBatchCaption().isEmpty());
    QStringList problems;
    EXPECT_FALSE(UndoLastBatch(&problems));
    EXPECT_FALSE(problems.isEmpty());
    EXPECT_EQ(ReadAll(a_), newA);
    EXPECT_EQ(ReadAll(b_), newB);
    EXPECT_EQ(ReadAll(cRenamed_), newC);
    QFile::rename(cRenamed_, c_);
  }
  // A damaged unfinished journal found at start is set aside, not replayed.
  MakeBatch();
  const QByteArray newA = ReadAll(a_), newB = ReadAll(b_);
  QByteArray j = ReadAll(JournalFile());
  j.chop(40);  // no end mark: an unfinished batch
  j[j.size() / 3] = char(j[j.size() / 3] ^ 1);
  WriteAll(JournalFile(), j);
  EXPECT_EQ(RecoverJournal(), 0);
  EXPECT_EQ(ReadAll(a_), newA);
  EXPECT_EQ(ReadAll(b_), newB);
  EXPECT_FALSE(QFile::exists(JournalFile()));
}

TEST_F(Journal, CrashBeforeTheChangesReachedTheFiles) {
  // Each change was recorded but the crash came before it was made; the last record is torn.
  const QString a = File(QStringLiteral("a.ogg"), Noise(2000, 11));
  const QString b = File(QStringLiteral("b.ogg"), Noise(2000, 12));
  const QString c = File(QStringLiteral("c.ogg"), Noise(2000, 13));
  const QByteArray oldA = ReadAll(a), oldB = ReadAll(b), oldC = ReadAll(c);
  BeginBatch(QStringLiteral("Crash"));
  ASSERT_TRUE(SafeWriteFile(a, "done"));                // finished
  WriteAll(b + u'~', "never renamed into place");
  ASSERT_TRUE(JournalBeforeReplace(b, b + u'~'));       // the rename never happened
  ASSERT_TRUE(JournalBeforeWrite(c, 100, 50));          // the write never happened
  const QByteArray journal = ReadAll(JournalFile()) + QByteArray("\x5A\x42\x52\x43\x03", 5);
  EndBatch();
  WriteAll(JournalFile(), journal);
  EXPECT_TRUE(LastBatchCaption().isEmpty());
  EXPECT_EQ(RecoverJournal(), 2);
  EXPECT_EQ(ReadAll(a), oldA);
  EXPECT_EQ(ReadAll(b), oldB);
  EXPECT_EQ(ReadAll(c), oldC);
  EXPECT_FALSE(QFile::exists(JournalFile()));
  EXPECT_EQ(RecoverJournal(), 0);
}

// Group commit: the writes of a group reach the files only when it completes, and whatever needs the
// files as written (the job's next read of a held file, a change that is not a plain overwrite)
// completes it first. Undo restores every file, the dates the writers kept included.
TEST_F(Journal, HeldWritesReachTheFilesWhenTheGroupCompletes) {
  const QString a = File(QStringLiteral("a.mp3"), Noise(3000, 21));
  const QString b = File(QStringLiteral("b.mp3"), Noise(3000, 22));
  const QString c = File(QStringLiteral("c.mp3"), Noise(3000, 23));
  const QByteArray oldA = ReadAll(a), oldB = ReadAll(b), oldC = ReadAll(c);
  SetModified(a, 1000000001, 0);
  const QDateTime kept = QDateTime::fromMSecsSinceEpoch(1500000000123);
  auto expected = [](QByteArray bytes, qsizetype at, const QByteArray& part) { return bytes.replace(at, part.size(), part); };

  BeginBatch(QStringLiteral("Grouped"));
  BeginWriteGroup();
  WriteGroupNext(a, 1);
  ASSERT_TRUE(WriteFileInPlace(a, 10, "AAAA"));
  ASSERT_TRUE(SetModifiedTime(a, kept));  // a writer keeping the date, after its write
  WriteGroupNext(b, 2);
  ASSERT_TRUE(WriteFileInPlace(b, 0, "BB"));
  ASSERT_TRUE(WriteFileInPlace(b, 2990, "bbbbbbbbbb"));  // up to the last byte: still an overwrite
  EXPECT_EQ(ReadAll(a), oldA) << "held back";
  EXPECT_EQ(ReadAll(b), oldB) << "held back";
  WriteGroupNext(a, 3);  // the job comes back to a file it wrote: it must read what it wrote
  EXPECT_EQ(ReadAll(a), expected(oldA, 10, "AAAA"));
  EXPECT_EQ(ReadAll(b), expected(expected(oldB, 0, "BB"), 2990, "bbbbbbbbbb"));
  EXPECT_EQ(QFileInfo(a).lastModified(), kept);

  ASSERT_TRUE(WriteFileInPlace(b, 100, "second"));
  ASSERT_TRUE(WriteFileInPlace(c, 2998, "grows"));  // not an overwrite: completes the group, then is made
  EXPECT_EQ(ReadAll(b).mid(100, 6), "second");
  EXPECT_EQ(ReadAll(c), oldC.left(2998) + "grows");
  ASSERT_TRUE(WriteFileInPlace(c, 0, "C"));
  EndBatch();  // completes the group too
  EXPECT_EQ(ReadAll(c), "C" + oldC.mid(1, 2997) + "grows");
  EXPECT_TRUE(TakeWriteGroupFailures().empty());

  QStringList problems;
  EXPECT_TRUE(UndoLastBatch(&problems)) << problems.join(u'\n').toStdString();
  EXPECT_EQ(ReadAll(a), oldA);
  EXPECT_EQ(ReadAll(b), oldB);
  EXPECT_EQ(ReadAll(c), oldC);
  EXPECT_EQ(Modified(a), std::make_pair(qint64(1000000001), qint64(0)));
}

// A file someone else cuts while its write is held: the write is not made, the job hears which item
// failed, and undo leaves that file as it found it while it restores the others.
TEST_F(Journal, FileChangedBeforeItsHeldWriteIsLeftAlone) {
  const QString a = File(QStringLiteral("a.mp3"), Noise(3000, 31));
  const QString b = File(QStringLiteral("b.mp3"), Noise(3000, 32));
  const QByteArray oldA = ReadAll(a);
  BeginBatch(QStringLiteral("Grouped"));
  BeginWriteGroup();
  WriteGroupNext(a, 7);
  ASSERT_TRUE(WriteFileInPlace(a, 0, "new a"));
  WriteGroupNext(b, 8);
  ASSERT_TRUE(WriteFileInPlace(b, 0, "new b"));
  ASSERT_TRUE(QFile::resize(b, 1000));
  const QByteArray cutB = ReadAll(b);
  EndWriteGroup();
  const auto failures = TakeWriteGroupFailures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].first, 8);
  EXPECT_EQ(ReadAll(a).left(5), "new a");
  EXPECT_EQ(ReadAll(b), cutB);
  EndBatch();
  QStringList problems;
  EXPECT_FALSE(UndoLastBatch(&problems));
  EXPECT_EQ(problems.filter(b).size(), 1) << problems.join(u'\n').toStdString();
  EXPECT_EQ(ReadAll(a), oldA);
  EXPECT_EQ(ReadAll(b), cutB);
}

}  // namespace
