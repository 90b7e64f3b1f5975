#pragma once
// The batch journal: before a batch job changes a file, the bytes it is about to replace (and the
// file's old name) are kept in a journal file in the settings folder, so that "Undo last batch" brings
// every file of the last job back exactly, and a batch cut short by a crash is rolled back at the next
// start. Writers report what they are about to change; jobs open and close the batch.
#include <QString>
#include <QStringList>

#include <cstdint>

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
QString JournalLastError();
// and after the fact: a file was renamed or moved.
void JournalRenamed(const QString& from, const QString& to);

// The caption of the last closed batch that can still be undone (empty: none).
QString LastBatchCaption();
// Restores every file of the last batch, tags and names, newest change first. Files changed since
// by someone else are left alone and listed in *problems. True when every file was restored.
// *restored receives the names of the files brought back.
bool UndoLastBatch(QStringList* problems = nullptr, QStringList* restored = nullptr);
// At start: rolls back a batch that was never closed. Returns the number of files restored.
int RecoverJournal();

}  // namespace zeb
