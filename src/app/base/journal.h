#pragma once
// The batch journal: before a batch job changes a file, the bytes it is about to replace (and the
// file's old name) are kept in a journal file in the settings folder, so that "Undo last batch" brings
// every file of the last job back exactly, and a batch cut short by a crash is rolled back at the next
// start. Writers report what they are about to change; jobs open and close the batch.
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

class QDateTime;

namespace zeb {

// Opens a batch named caption (shown by the undo command). Until EndBatch every reported change is
// recorded first; outside a batch the reports are ignored. A batch already open is ended first.
void BeginBatch(const QString& caption);
// Closes the batch; the journal then holds it as the last batch for undo.
void EndBatch();
bool BatchActive();

// Reports of the writers, each made before the change reaches the file. False means the change could
// not be recorded (JournalLastError() says why): the writer must then leave the file alone, or the
// batch could not be undone. Outside a batch, and for files in the settings folder or directly in
// the temporary folder, they return true at once.
// The file is about to be replaced by `replacement` (a finished new file in the same folder);
bool JournalBeforeReplace(const QString& target, const QString& replacement);
// bytes [offset, offset + length) of the file are about to be overwritten in place (a range beyond
// the end means the file grows);
bool JournalBeforeWrite(const QString& file, std::int64_t offset, std::int64_t length);
// the file is about to be cut or extended to newSize;
bool JournalBeforeResize(const QString& file, std::int64_t newSize);
// the file is about to be removed: its whole content (or, for a symbolic link, what it points to)
// is kept; movedFrom names the file the user agreed to move over it, if any;
bool JournalBeforeRemove(const QString& file, const QString& movedFrom = QString());
// a writer created this temporary file beside its target and is about to fill it (a batch cut short
// removes it);
bool JournalTemporaryFile(const QString& temp);
// a folder is about to be made (undo removes it again while it is empty);
bool JournalBeforeMakeFolder(const QString& folder);
// an empty folder is about to be removed (undo makes it again);
bool JournalBeforeRemoveFolder(const QString& folder);
// a symbolic link to target is about to be made (undo removes it while it still points there);
bool JournalBeforeMakeLink(const QString& link, const QString& target);
QString JournalLastError();
// and after the fact: a file was renamed or moved.
void JournalRenamed(const QString& from, const QString& to);

// In-place writes go through this: bytes overwrite (or extend) the file from offset, reported first.
// expectedSize >= 0 refuses the write when the file no longer has that size. Inside a write group an
// overwrite of bytes the file already has is held back until the group completes (see below). False
// with *error set when nothing could be written.
bool WriteFileInPlace(const QString& file, std::int64_t offset, QByteArrayView bytes, std::int64_t expectedSize = -1,
                  QString* error = nullptr);
// Sets a file's modification time (a writer keeping the old date): for a file with held writes,
// right after they are made.
bool SetModifiedTime(const QString& file, const QDateTime& time);

// Group commit, for a job that writes many files in one batch. Inside a write group the held writes
// of many files are recorded together with one flush of the journal, which is made before the first
// of them reaches its file; the files are then written and synced together and the writes sealed.
// Every other change reported meanwhile, and a rename or removal of a listed file, completes the group
// first. EndBatch completes it too.
void BeginWriteGroup();
// Before the job reads its next file (its work item `item`, which the file's held writes will belong
// to): completes the group when it is full, or when it holds writes to this very file, so that the
// job never reads bytes that are still held back.
void WriteGroupNext(const QString& file, int item);
// Makes every held write now (before something outside the writers looks at the files).
void CompleteWriteGroup();
void EndWriteGroup();
// The work items whose held writes could not be made (their files keep their old bytes), with the
// reason; taken once.
std::vector<std::pair<int, QString>> TakeWriteGroupFailures();
// For tests that stop a process in the middle of a group: called before each file of a completing
// group is written, with the number of files written so far, and once more when all are written and
// synced, before they are sealed.
void SetWriteGroupProbe(void (*probe)(int written));

// The caption of the last closed batch that can still be undone (empty: none).
QString LastBatchCaption();
// Restores every file of the last batch, tags and names, newest change first. Files changed since
// by someone else are left alone and listed in *problems. True when every file was restored.
// *restored receives the names of the files brought back.
bool UndoLastBatch(QStringList* problems = nullptr, QStringList* restored = nullptr);
// At start: rolls back a batch that was never closed. Returns the number of files restored.
int RecoverJournal();

}  // namespace zeb
