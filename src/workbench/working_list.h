#pragma once
// The working list of the Edit page: one row per listed file, cells addressed by named columns.
//
// Rows are numbered as the grid shows them: row 0 is the header, the data rows are 1..RowCount().
// Every read and write of a file goes through the shared TUNItag the list is given; the row is the only
// copy of the pending values. The list knows nothing of widgets: the GUI installs a view (painting
// suspended and resumed, a row changed), a scan progress (status panels and Escape), and the
// workflow and tag-filter hooks that later steps implement.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "formats/tag_tokens.h"

class QCollator;

namespace zeb {

class TUNItag;

// ---- columns ------------------------------------------------------------------------------------

enum TColumnKind : std::uint8_t {
  ckRowNumber,   // "#": the row number, shown and never stored
  ckSkip,        // the editable check box `skip`
  ckCheck,       // read-only check boxes `cover`, `lyr`, `vbr`
  ckField,       // a tag field; editable
  ckNewName,     // `%ren`: the new file name; editable
  ckText,        // read-only text (`file`, `result`, the technical columns)
  ckHidden,      // `clr_flg`
};

// How a column compares when the grid is sorted by it.
enum TSortKind : std::uint8_t { skText, skTrack, skDuration, skSize, skCheck, skBitrate };

struct TColumnDef {
  QString name;    // "file", "%a" ...
  QString header;  // caption text with placeholders ("_fld_A_", "[_fld_PT_]")
  int field;       // TTagData field index, -1 for a fixed content
  TColumnKind kind;
  TSortKind sort;
};

// The columns in their initial order.
const std::vector<TColumnDef>& WorkingListColumns();
int ColumnCount();
// Column index by name (exact), -1 when unknown. The table is built once.
int ColumnIndex(const QString& name);
// The column that shows field i (1..57), -1 when none does.
int ColumnOfField(int field);
// The header caption: the column's header with its placeholders expanded.
QString ColumnCaption(int col);

// Named indexes of the fixed columns, for code that touches them often.
namespace col {
extern const int Number, Skip, File, Result, NewName, Cover, Lyr, Bit, Vbr, Sr, Ch, Enc, Dur, Size, TSize,
    Fp, Fd, Fmd, Fmt, Ev2, Tt, ClrFlg, Track, Disc, Comment;
}

// Cell values of check-box columns.
inline const QString kChecked = QStringLiteral("1");
inline const QString kUnchecked = QStringLiteral("0");
// The `clr_flg` of a row that stands for no file.
inline const QString kNoFileFlag = QStringLiteral("99");

// ---- row ----------------------------------------------------------------------------------------

// What a row's new name would run into on renaming (see CheckNewNames).
enum TNameClash : std::uint8_t {
  ncNone = 0,
  ncRow,         // another row gets, or keeps, the same name in the same folder
  ncFile,        // a file of that name exists and no listed row moves it away first
  ncEmptyToken,  // a variable of the rename format was empty for this row
};

// Why a row's new name is not used, for the grid's hint and the result of Update.
QString NameClashText(TNameClash clash);

// One row: only the cells that were ever set hold a string, in column order; a bit per column tells
// which, and the cell of a column is found by counting the bits below its own. A row of 30 cells costs
// 48 bytes and its vector: with its texts a row stays near a kilobyte.
class TWorkRow {
 public:
  // Pending values changed by hand or by a script since the row was last computed from its file:
  // work that is lost when the row goes. Values that come from the templates alone are not.
  bool Modified() const { return modified_; }
  void SetModified(bool on) { modified_ = on; }
  // The rename format had an empty variable when the new name was made from it.
  bool EmptyToken() const { return emptyToken_; }
  void SetEmptyToken(bool on) { emptyToken_ = on; }
  TNameClash NameClash() const { return clash_; }
  void SetNameClash(TNameClash c) { clash_ = c; }

  const QString& Cell(int col) const;
  void SetCell(int col, const QString& value);
  bool Checked(int col) const { return Cell(col) == kChecked; }
  void SetChecked(int col, bool on) { SetCell(col, on ? kChecked : kUnchecked); }
  // Room for the cells of a row being filled, given back by Compact once it is.
  void Reserve(std::size_t cells) { cells_.reserve(cells); }
  void Compact() { cells_.shrink_to_fit(); }

 private:
  static constexpr int kMaxColumns = 128;
  // The index in cells_ of col's cell (or of where it would go).
  std::size_t Slot(int col) const;
  bool Has(int col) const { return (used_[std::size_t(col) >> 6] >> (col & 63)) & 1; }
  std::array<std::uint64_t, kMaxColumns / 64> used_{};
  std::vector<QString> cells_;
  bool modified_ = false;
  bool emptyToken_ = false;
  TNameClash clash_ = ncNone;
};

// ---- hooks --------------------------------------------------------------------------------------

// Update modes of the Update button (key upd_mode).
enum TUpdateMode : int { umTags = 0, umFilename = 1, umBoth = 2 };

// Templates, rename and workflow as the rows are computed. Without a workflow installed the new name
// is the file's own name and nothing else changes.
class IRowWorkflow {
 public:
  virtual ~IRowWorkflow() = default;
  // The checked templates into the shared tag (skipped while the online panel is active).
  virtual void ApplyTemplates(TUNItag& tag) = 0;
  // Sets field 0 of the shared tag to the new file name (name and extension); runWorkflow runs the
  // workflow on the file name as well.
  virtual void Rename(TUNItag& tag, bool runWorkflow) = 0;
  // True when the rename format is in use and one of its variables is empty for the shared tag (a
  // name such as "Artist - .mp3" would follow).
  virtual bool RenameHasEmptyToken(TUNItag&) { return false; }
  // The workflow steps on the shared tag (0 all fields and the file name, 1 the file name, 3 the user
  // fields).
  virtual void ApplyFlow(TUNItag& tag, int iFlg) = 0;
};

// The tag filters: asked for every supported file after it was read.
class ITagFilter {
 public:
  virtual ~ITagFilter() = default;
  virtual bool AcceptFile(const TUNItag& tag) = 0;
};

// Status panels and the Escape key of a scan. ScanContinues lets pending events run and returns false
// once the user cancelled the task.
class IScanProgress {
 public:
  virtual ~IScanProgress() = default;
  virtual void ScanStatus(int panel, const QString& text) = 0;
  virtual bool ScanContinues() = 0;
};

// What the grid is told: painting suspended and resumed around bulk changes, one row changed.
class IWorkingListView {
 public:
  virtual ~IWorkingListView() = default;
  virtual void BeginRowsUpdate() = 0;
  virtual void EndRowsUpdate() = 0;
  virtual void RowChanged(int row) = 0;
};

struct TScanOptions {
  int iFileType = 0;          // index into FileTypeChoices()
  QString sMask;              // the file-name mask box
  bool bSubFolders = false;   // "Sub folders"
  bool bAppend = false;       // playlist button "Append" (pls_append)
};

// ---- the list -----------------------------------------------------------------------------------

class TWorkingList {
 public:
  explicit TWorkingList(TUNItag& tag);
  TWorkingList(const TWorkingList&) = delete;
  TWorkingList& operator=(const TWorkingList&) = delete;

  TUNItag& Tag() { return tag_; }
  void SetWorkflow(IRowWorkflow* w) { workflow_ = w; }
  void SetTagFilter(ITagFilter* f) { filter_ = f; }
  void SetView(IWorkingListView* v) { view_ = v; }

  // Switches of the Edit page that steer the rows.
  bool bIgnoreCorrect = false;   // "Ignore correct"
  int iUpdMode = umTags;         // TUpdateMode
  int iCurrentRow = 0;           // the grid's current row (0: none)

  // Rows 1..RowCount(); out-of-range reads give an empty text.
  int RowCount() const { return int(rows_.size()); }
  const TWorkRow& Row(int row) const { return rows_[std::size_t(row - 1)]; }
  QString Cell(int row, int col) const;
  QString Cell(int row, const QString& colName) const { return Cell(row, ColumnIndex(colName)); }
  void SetCell(int row, int col, const QString& value);
  void SetCell(int row, const QString& colName, const QString& value) { SetCell(row, ColumnIndex(colName), value); }

  // A row stands for a file unless its clr_flg is "99"; its file is then the `file` cell.
  QString RowFile(int row) const;
  // Processed by Apply, Update, the batch jobs and the file operations: not "99", selected in row
  // mode, `skip` clear.
  bool RowProcessable(int row, bool rowMode, bool selected) const;
  // Appends a row that stands for no file (clr_flg "99"), as the online panel's dummy rows.
  int AddDummyRow();
  // The row listing file, 0 when none.
  int FindFileRow(const QString& file);

  // Computes the row of the file whose tag the shared tag holds; iRow 0 adds a row. Always true.
  bool TagRow(const QString& sFile, int iRow);
  // Rewrites the row (0: the current row) from the shared tag without templates.
  void UpdateRowFromTag(int iRow);
  // Loads the row into the shared tag: the file name and every field column. Nothing is read.
  void UpdateTagFromRow(int iRow);
  // Begins a bulk change (painting suspended); AfterTagAdd ends it.
  void BeginUpdate();
  void EndUpdate();
  // Finishes bulk additions or removals: re-applies the active sort, resumes painting and reports
  // "Found :N File(s)" in status panel 0 and the first row's file in panel 3.
  void AfterTagAdd(IScanProgress* progress = nullptr);

  // Scans folder (and its subfolders when asked) into the list; returns the number of rows.
  int Scan(const QString& folder, const TScanOptions& options, IScanProgress* progress);

  // A cell edited by the user: a field loses trailing spaces and control characters (not the comment)
  // and the new name is recomputed; `%ren` is trimmed, completed with the extension and cleaned.
  // A change of a field or of the new name marks the row modified.
  void EditCell(int row, int col, const QString& text);

  // Rows with pending work that was never written (TWorkRow::Modified).
  bool RowModified(int row) const { return row >= 1 && row <= RowCount() && Row(row).Modified(); }
  void SetRowModified(int row, bool on);
  int ModifiedRowCount() const;
  // Of the rows given, those modified (every row when rows is empty).
  int ModifiedRowCount(const std::function<bool(int row)>& which) const;

  // Marks the name clash of every row (TNameClash): rows that `renames` says take part and whose new
  // name differs from the file's name are checked against each other, against the rows that keep their
  // names and against the files on disk, in the order Update renames them. Returns the number of rows
  // marked. Rows left out lose their mark.
  int CheckNewNames(const std::function<bool(int row)>& renames);
  TNameClash NameClash(int row) const { return row >= 1 && row <= RowCount() ? Row(row).NameClash() : ncNone; }

  // Row commands.
  void Clear();
  void RemoveRows(std::vector<int> rows);
  bool MoveRow(int row, int delta);
  enum TSkipCommand { skipCheckAll, skipCheckNone, skipInvert };
  // rows empty: every row.
  void SetSkip(TSkipCommand cmd, const std::vector<int>& rows = {});

  // Sorting: the order stays active and is re-applied after each scan until ClearSort.
  void Sort(int col, bool ascending);
  void ClearSort() { sortCol_ = -1; }
  int SortColumn() const { return sortCol_; }
  bool SortAscending() const { return sortAsc_; }
  void ReapplySort();

  // Quick search: the first row after fromRow (wrapping around) whose cell contains text, letter case
  // ignored; in column col or, with col -1, in every shown text column. -1 when none matches.
  int FindNext(const QString& text, int fromRow, int col = -1) const;

  // The incremental number of "%#%" (the token engine's counter, shared by the whole program).
  int IncrementalNumber() const;
  void ResetIncrementalNumber();

 private:
  void FillFixedCells(TWorkRow& row, const QString& sFile);
  void FillFieldCells(TWorkRow& row, const TWorkRow* prev);
  // The rename of an edited or refreshed row: field 0 of the shared tag, cleaned, also returned.
  QString NewNameFromTag(bool runWorkflow);
  void ScanFolder(const QString& folder, const TScanOptions& options, IScanProgress* progress,
                  QSet<QString>& visited, bool& stop, int& supported);
  void Changed(int row);
  struct TFileTimeTexts {
    QString date, time;
  };
  // knownTime: the modification time a read has just found (seconds), or -1 to ask the file.
  TFileTimeTexts FileTimeTexts(const QString& file, std::int64_t knownTime = -1);
  // One shared copy of each value of the technical columns (folders, dates, sample rates ...).
  const QString& Intern(const QString& value);
  // Intern for the cells of column col, most of which repeat the row before: that row's value is
  // taken without a look into the pool.
  const QString& InternCell(int col, const QString& value);
  void IndexDirty() { fileIndexValid_ = false; }

  TUNItag& tag_;
  IRowWorkflow* workflow_ = nullptr;
  ITagFilter* filter_ = nullptr;
  IWorkingListView* view_ = nullptr;
  QHash<qint64, QString> dateTexts_;  // modification dates and times as shown, made once each
  QHash<int, QString> timeTexts_;
  QHash<int, QString> durationTexts_;  // the `dur` texts, made once per length in seconds
  std::vector<TWorkRow> rows_;
  QHash<QString, int> fileIndex_;
  QSet<QString> pool_;
  std::vector<QString> lastCell_;     // per column, the value InternCell gave last
  std::int64_t scanReadTime_ = -1;  // the time the scan's read of the current file found
  QString lastFolder_, lastFolderName_;  // the `fp` and `fd` cells of the last file
  bool fileIndexValid_ = true;
  int updateDepth_ = 0;
  int sortCol_ = -1;
  bool sortAsc_ = true;
};

// Comparison of two cells under a column's sort kind: <0, 0, >0. Text compares in the collation of
// the current locale with digits taken as numbers ("Track 2" before "Track 10"); letter case only
// breaks ties, and with noCase not even that.
int CompareCells(const QString& a, const QString& b, TSortKind kind, bool noCase);
// That collation, kept per locale and case switch.
const QCollator& TextCollator(bool noCase);

}  // namespace zeb
