#pragma once
// Copy and paste of tags: chosen fields, the user fields and the pictures of one file (the source)
// are written into every other processable file of the working list, as one batch that "Undo last
// batch" takes back. The window that starts it supplies the question, the progress and the Escape key.
#include <QString>

#include <functional>
#include <vector>

namespace zeb {

class IBatchProgress;
class TUNItag;
class TWorkingList;

// The entries of the field choice: pictures first, then the fields 1..56, the user fields last (they
// also carry field 57).
constexpr int kPastePictures = 0;
constexpr int kPasteUserFields = 57;
constexpr int kPasteEntryCount = 58;
// The caption of an entry ("Pictures", "Track" ... "User Fields").
QString PasteEntryCaption(int entry);

struct TPasteTagOptions {
  QString flds;         // one '1' or '0' per entry
  bool all = false;     // "Paste all fields"
  bool remove = false;  // "Remove tag first"
  bool Pasted(int entry) const { return all || (entry >= 0 && entry < flds.size() && flds[entry] == u'1'); }
  void SetChecked(int entry, bool on);
};
// Section "CopyPaste" of zeb.ini: flds (padded with "0" to 60 characters), all and remove, both off
// unless the user turned them on.
TPasteTagOptions LoadPasteTagOptions();
void SavePasteTagOptions(const TPasteTagOptions& options);

// Writes into target's record what the options choose of source's. With remove, the rest of target's
// values (fields, user fields, pictures, frames of no field) are dropped, so that the one write that
// follows leaves nothing of the old tag that was not pasted.
void PasteTagRecord(const TUNItag& source, TUNItag& target, const TPasteTagOptions& options);

struct TPasteQueueItem {
  int row;
  QString file;
};
// The processable rows whose file is not the source (canonical paths compared, so that a link or a
// second spelling of the source's path is left out too), in grid order.
std::vector<TPasteQueueItem> BuildPasteQueue(const TWorkingList& list, const QString& source,
                                             const std::function<bool(int row)>& processable);

class TPasteTags {
 public:
  explicit TPasteTags(TWorkingList& list);

  IBatchProgress* progress = nullptr;  // optional; its BatchContinues carries the Escape key
  // Told after each row was written (or failed).
  std::function<void(int row)> rowDone;

  // Reads source (false, with *error, when it cannot be read) and pastes it into each queued file:
  // one read and one write per file, the row refreshed from the file and its result cell set from
  // the write's outcome. The run is the batch "Paste tag".
  bool Run(const QString& source, const std::vector<TPasteQueueItem>& queue, const TPasteTagOptions& options,
           QString* error = nullptr);

  int Written() const { return written_; }
  const std::vector<int>& FailedRows() const { return failed_; }
  bool Cancelled() const { return cancelled_; }

 private:
  TWorkingList& list_;
  int written_ = 0;
  std::vector<int> failed_;
  bool cancelled_ = false;
};

}  // namespace zeb
