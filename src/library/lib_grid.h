#pragma once
// The library grid's data: the rows of the joined view meeting the current condition, sorted in SQL.
// Only the sorted track ids are held for the whole set; the shown columns of a row are read by pages of
// ids when the view first asks for them, so a library of any size costs one narrow sorted query and
// the few pages on screen. Also the totals of the set and the grid's back/forward history.
#include <QAbstractTableModel>
#include <QHash>
#include <QList>

#include <vector>

#include "library/lib_query.h"

namespace zeb {

class TdmLIB;

struct TLibTotals {
  qint64 tracks = 0, bytes = 0, seconds = 0;
  int avgBitrate = 0;
};

class TLibGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kPageRows = 200;

  explicit TLibGridModel(TdmLIB& lib, QObject* parent = nullptr);

  // The shown columns: catalogue column names in display order.
  void SetColumns(const QStringList& columns);
  const QStringList& Columns() const { return columns_; }
  // The default columns: the visible catalogue fields that a grid usually shows.
  static QStringList DefaultColumns();

  // The set: the rows meeting where (already combined with the grid filter and any random
  // restriction), the first topN in the shown order when topN > 0 (by track id while no column
  // sorts). fromPlaylist joins plf: one row per
  // playlist entry (a track in two playlists shown is two rows), in the order the entries were added
  // unless a column sorts them. False (the grid unchanged) with *error when the engine rejects the
  // condition.
  bool SetQuery(const TLibWhere& where, int topN = -1, bool fromPlaylist = false, QString* error = nullptr);
  void Clear();
  // The search bar: only rows holding text (letter case ignored) in one of the shown columns.
  bool SetSearch(const QString& text, QString* error = nullptr);
  const QString& Search() const { return search_; }
  const TLibWhere& Where() const { return where_; }
  bool Active() const { return active_; }

  // Track id of a row; the value of a catalogue column in a row (read with the row's page).
  qint64 TrackId(int row) const;
  QVariant Value(int row, const QString& column) const;
  // Reads the row again from the database (after its track changed): its page is dropped and the
  // view told.
  void RefreshRow(int row);
  // Runs the current query again (rows added, changed or removed), keeping the sort; false with *error.
  bool Refetch(QString* error = nullptr);
  // The first row showing track id, -1 when none.
  int RowOfTrack(qint64 id) const;
  bool FromPlaylist() const { return fromPlaylist_; }
  // The row's stored full file name, and the name as found now on any mounted volume (empty when the
  // file is on none).
  QString FileName(int row, bool onAnyVolume = false) const;
  QString FileNameEx(int row) const { return FileName(row, true); }
  // Totals over the rows shown (the row limit and the search applied), as the totals bar shows them.
  TLibTotals Totals() const;
  QString LastError() const { return error_; }
  int SortColumn() const { return sortColumn_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  // Rows dragged out carry their track ids, one a line, as kTrackIdsMime.
  static constexpr const char* kTrackIdsMime = "application/x-zebtagger-library-tracks";
  static QList<qint64> TrackIdsFromMime(const QMimeData* data);
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;

 private:
  bool Reload(QString* error);
  QString OrderBy() const;
  QString ShownSql(const QString& columns, const TLibWhere& w) const;
  TLibWhere FullWhere() const;
  QString From() const;
  QString FromFor(const QString& sql) const;
  const std::vector<QVariantList>& Page(int page) const;

  TdmLIB& lib_;
  QStringList columns_;
  TLibWhere where_;
  QString search_;
  int topN_ = -1;
  bool fromPlaylist_ = false;
  bool active_ = false;
  int sortColumn_ = -1;
  Qt::SortOrder order_ = Qt::AscendingOrder;
  std::vector<qint64> ids_;
  mutable QHash<int, std::vector<QVariantList>> pages_;
  mutable QList<int> pageOrder_;
  QString error_;
};

// One remembered grid.
struct TLibHistory {
  TLibWhere sWhere;
  int iTOPN = -1;
  bool bRandom = false;
  QString sStatusText;
  int iBranchPos = 0;
};

// The back and forward lists; the last entry of the back list is the current grid.
class TLibHistoryList {
 public:
  // Adds an entry unless its condition is in either list; the forward entries move to the back list
  // first. False when nothing was added.
  bool Add(const TLibHistory& entry);
  bool CanBack() const { return back_.size() >= 2; }
  bool CanForward() const { return !forward_.isEmpty(); }
  // The entry to restore, moving the lists; nullptr when not possible.
  const TLibHistory* Back();
  const TLibHistory* Forward();
  void Clear();
  const QList<TLibHistory>& BackList() const { return back_; }
  const QList<TLibHistory>& ForwardList() const { return forward_; }

 private:
  QList<TLibHistory> back_, forward_;
};

// The totals bar's texts: the duration, the size in megabytes ("1,234.56 Mb") and the average bit rate.
QString TotalsText(const TLibTotals& t);

}  // namespace zeb
