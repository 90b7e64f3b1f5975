#pragma once
// The batch tag jobs of the Edit page: Update (F8) and the Sync, Delete and Info commands. One runner
// walks the rows of the working list, re-reads each file into the list's shared tag, runs the job,
// writes a short result into the row's `result` cell and refreshes the row from the tag.
//
// The runner knows nothing of widgets: the window that starts it supplies the confirmation question,
// the progress window (which also carries the Escape key), the Info box and the template picture.
#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace zeb {

class IRowWorkflow;
class TUNItag;
class TWorkingList;
struct TTemplatePicture;

enum TBatchJob : int {
  bjUpdate = 0,
  bjCopy1To2 = 1,       // "Copy ID3v1 --> ID3v2"
  bjCopy2To1 = 2,       // "Copy ID3v2 --> ID3v1"
  bjDeleteID3v1 = 3,    // ID3v1 and Lyrics3
  bjDeleteID3v2 = 4,
  bjDeleteAll = 5,
  bjAutoSync = 6,       // "Auto sync ID3 tags 1<->2"
  bjMove1To2 = 7,
  bjMove2To1 = 8,
  bjDeleteVorbis = 9,
  bjDeleteAPE = 10,
  bjFit2To1 = 11,       // "Fit ID3v2 --> ID3v1"
  bjDeleteLyrics3 = 12,
  bjResetPadding = 13,  // "Reset ID3v2 padding"
  bjDeleteMP4 = 14,
  bjInfo = 15,
};
constexpr int kBatchJobCount = 16;

struct TBatchJobDef {
  int no;
  const char* command;       // the menu entry, also the caption of the batch in the journal
  const char* confirmation;  // message identifier of the question asked first; nullptr: none
};
const std::array<TBatchJobDef, kBatchJobCount>& BatchJobTable();
// The question asked before an Update in a mode (TUpdateMode): it names what the run will change.
QString UpdateQuestion(int updMode);

// The progress window of a run. BatchStart shows it (a bar from 1 to count) and sets the running task
// to 2; BatchStep shows the row's file and advances the bar; BatchContinues lets pending events run
// and returns false once the user cancelled the run; BatchEnd closes it and sets the task back to 0.
class IBatchProgress {
 public:
  virtual ~IBatchProgress() = default;
  virtual void BatchStart(int count) = 0;
  virtual void BatchStep(int position, const QString& file) = 0;
  virtual bool BatchContinues() = 0;
  virtual void BatchEnd() = 0;
};

// What the online album panel tells an Update run; it fills this while it is active.
struct TOnlinePanelState {
  bool bActive = false;         // the online panel is the visible one
  int iAlbumTracks = 0;         // rows of the shown album (0: none); Update then walks at most these
  bool bOnlUpdPicture = false;  // its switch "use the picture"
  QByteArray picture;           // the picture it shows (any image format); empty: none
};

// Running totals of the Info job.
struct TBatchTotals {
  int iFiles = 0;
  std::int64_t iBitrateMAX = 0, iBitrateMIN = 0, iBitrateSUM = 0;
  std::int64_t iTotalDur = 0;   // seconds
  std::int64_t iTotalSize = 0;  // bytes
};
// The text of the Info box.
QString InfoSummary(const TBatchTotals& totals);

// The picture of an Update run: JPEG and PNG bytes are kept as they are, anything else is converted
// to JPEG through the converter the interface layer installs (QImage lives there). Without a
// converter, or when the conversion fails, the result is empty.
struct TBatchPicture {
  QByteArray data;
  QString ext;  // "jpg" or "png"
  bool Empty() const { return data.isEmpty(); }
};
using TImageToJpeg = QByteArray (*)(const QByteArray& image);
void SetImageToJpegConverter(TImageToJpeg converter);
TBatchPicture PrepareBatchPicture(const QByteArray& image);

class TBatchJobs {
 public:
  explicit TBatchJobs(TWorkingList& list);

  // Hooks, all optional.
  std::function<bool(const QString& question)> confirm;  // Yes: true. Unset: every question is a Yes
  std::function<void(const QString& text)> showInfo;     // the Info summary box
  IBatchProgress* progress = nullptr;
  IRowWorkflow* workflow = nullptr;                  // its ApplyFlow runs on the user fields; unset: the
                                                     // plain workflow of the settings
  const TTemplatePicture* templatePicture = nullptr;  // the template page's picture group
  TOnlinePanelState online;
  // Group commit (see BeginWriteGroup): the in-place writes of many rows share one flush of the
  // journal and one sync of the files. Off, each file's writes are recorded and made one by one.
  bool groupWrites = true;
  // Row mode: only the selected rows are processed.
  bool bRowMode = false;
  std::function<bool(int row)> isSelected;

  // Runs job (0..15) on every row, or on row singleRow only (the "Current selection" commands outside
  // row mode). Asks the job's confirmation first; false when it was declined or there was nothing
  // to walk. Update uses the list's update mode (iUpdMode). An Update that renames first marks the
  // new names that clash (TWorkingList::CheckNewNames); when there are any, the question is about
  // them instead, and those rows keep their names.
  // A row whose file already holds its values, pictures and name, with its tags in the form the
  // settings ask for, is not written (result "Unchanged") unless gen_WriteUnchanged is on.
  bool Run(int job, int singleRow = 0);

  // Of the last run.
  const TBatchTotals& Totals() const { return totals_; }
  int Processed() const { return processed_; }            // rows whose file was read and worked on
  const std::vector<int>& FailedRows() const { return failedRows_; }
  bool Cancelled() const { return cancelled_; }

 private:
  struct TOutcome {
    QString text;
    bool ok = true;
  };
  bool Processes(int row, bool single) const;
  void ProcessRow(int job, int row, bool single);
  TOutcome RunJob(int job, int row);
  TOutcome Update(int row);
  void AddPictures();
  void TakeGroupFailures();
  void CountInfo(int row);
  void PreparePicture();

  TWorkingList& list_;
  TUNItag& tag_;
  TBatchTotals totals_;
  TBatchPicture picture_;
  int processed_ = 0;
  std::vector<int> failedRows_;
  bool cancelled_ = false;
};

}  // namespace zeb
