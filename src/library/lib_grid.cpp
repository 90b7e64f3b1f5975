/*
 * The grid model keeps only the sorted track ids of the current set in ids_, filled by Reload from
 * one narrow query. It reads the shown columns of a row on demand, a page of kPageRows ids at a
 * time, through Page, and pages_ holds at most kKeptPages pages, with pageOrder_ recording their
 * load order for eviction. SetQuery, SetSearch, sort and Refetch all end in Reload, which builds
 * its statement from FullWhere, ShownSql and OrderBy, then swaps the ids and drops the pages
 * inside a model reset. Dragged rows travel as newline-separated track ids. TLibHistoryList keeps
 * back and forward lists whose back list ends with the current grid.
 */
#include "library/lib_grid.h"

#include <algorithm>

#include <QLocale>
#include <QMimeData>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include "app/base/text_transforms.h"
#include "library/lib_db.h"
#include "library/lib_fields.h"

namespace zeb {

namespace {

// Pages kept in memory: a screen needs one or two; a few more make scrolling back free.
constexpr int kKeptPages = 24;

}  // namespace

TLibGridModel::TLibGridModel(TdmLIB& lib, QObject* parent) : QAbstractTableModel(parent), lib_(lib) {
  columns_ = DefaultColumns();
}

QStringList TLibGridModel::DefaultColumns() {
  return {QStringLiteral("art.name"), QStringLiteral("alb.name"), QStringLiteral("track"),
          QStringLiteral("title"),    QStringLiteral("year_"),    QStringLiteral("genre"),
          QStringLiteral("durationf"), QStringLiteral("bitrate"), QStringLiteral("filesize"),
          QStringLiteral("path"),     QStringLiteral("file")};
}

void TLibGridModel::SetColumns(const QStringList& columns) {
  beginResetModel();
  // The sorted column is remembered by name so the sort follows it to its new position: sorting on
  // "year_" at position 4, then new columns {"year_","title"}, gives sortColumn_ 0. indexOf yields
  // -1 when the column is dropped, which turns sorting off.
  const QString sorted = sortColumn_ >= 0 && sortColumn_ < columns_.size() ? columns_[sortColumn_] : QString();
  columns_.clear();
  // Names not in the catalogue and repeated names are skipped.
  for (const QString& c : columns)
    if (GetFieldPosFromName(c) >= 0 && !columns_.contains(c)) columns_ << c;
  sortColumn_ = int(columns_.indexOf(sorted));
  // Cached pages hold values in the old column order, so they cannot be reused.
  pages_.clear();
  pageOrder_.clear();
  endResetModel();
}

QString TLibGridModel::From() const { return QLatin1String(fromPlaylist_ ? sFromPlaylist : sFromAll); }

// The FROM clause for a statement whose other parts are sql: the track table alone when they name no
// column of the other tables. Every track has its volume, artist and album (the keys are required and
// enforced), so the join would only cost time over a large set.
QString TLibGridModel::FromFor(const QString& sql) const {
  // Any sorted statement names alb.name (see OrderBy), so it always takes the full join.
  static const QRegularExpression other(QStringLiteral("\\b(art|alb|vol|plf)\\."));
  return fromPlaylist_ || sql.contains(other) ? From() : QStringLiteral("FROM trk");
}

TLibWhere TLibGridModel::FullWhere() const {
  if (search_.isEmpty()) return where_;
  TLibWhere s;
  QStringList terms;
  // The pattern is bound as a parameter rather than inlined, so any doubled quote in
  // DBFieldValue's result is turned back into a single one. The % on each side makes it a
  // substring match.
  const QString pattern = u'%' + TdmLIB::DBFieldValue(search_, false, true).replace(QStringLiteral("''"), QStringLiteral("'")) + u'%';
  // There is one OR term and one bind of the same pattern per shown column: a search over the 11
  // default columns gives 11 terms and 11 binds. Number, date and yes/no columns are wrapped in
  // CStr so that LIKE sees them as text.
  for (const QString& c : columns_) {
    const int fld = GetFieldPosFromName(c);
    const int kind = GetTag4Edit(fld);
    const QString e = kind == lfkNumber || kind == lfkDate || kind == lfkYesNo
                          ? QStringLiteral("CStr(") + LibFieldSql(fld) + u')'
                          : LibFieldSql(fld);
    terms << e + QStringLiteral(" LIKE ? ESCAPE '\\'");
    s.binds << pattern;
  }
  s.sql = terms.join(QStringLiteral(" OR "));
  return TLibWhere::And(where_, s);
}

// Rows that tie on the sorted column come in album order: the album's name (and its row, for two
// albums of one name), then disc and track number (as numbers: "10" after "9"; "3/12" is 3), then the
// file name. The track id last makes the order total.
QString TLibGridModel::OrderBy() const {
  // An empty result lets ShownSql choose the fallback order.
  if (sortColumn_ < 0 || sortColumn_ >= columns_.size()) return QString();
  return QStringLiteral(" ORDER BY ") + LibFieldSql(GetFieldPosFromName(columns_[sortColumn_])) +
         (order_ == Qt::AscendingOrder ? QStringLiteral(" ASC") : QStringLiteral(" DESC")) +
         QStringLiteral(", alb.name, trk.alb_id, CAST(trk.discnumber AS INTEGER), CAST(trk.track AS INTEGER), "
                        "trk.file, trk.id");
}

// The statement reading columns of the shown rows, in the shown order: the rows meeting w, the first
// topN of them in that order when a limit is set. Without a sorted column the rows keep the order they
// were added in (playlist entries their entry order).
QString TLibGridModel::ShownSql(const QString& columns, const TLibWhere& w) const {
  const QString where = w.isEmpty() ? QString() : QStringLiteral(" WHERE ") + w.sql;
  QString order = OrderBy();
  // Without this, LIMIT would pick an arbitrary set of rows. Ordering by trk.id keeps the first
  // topN stable between reloads.
  if (order.isEmpty() && fromPlaylist_) order = QStringLiteral(" ORDER BY plf.rowid");
  else if (order.isEmpty() && topN_ > 0) order = QStringLiteral(" ORDER BY trk.id");
  // FromFor sees every other part of the statement, so the join is dropped only when none of them
  // needs it.
  return QStringLiteral("SELECT ") + columns + u' ' + FromFor(columns + where + order) + where + order +
         (topN_ > 0 ? QStringLiteral(" LIMIT ") + QString::number(topN_) : QString());
}

// The query runs before the reset, so a failing statement leaves ids_ and the cached pages
// untouched.
bool TLibGridModel::Reload(QString* error) {
  const TLibWhere w = FullWhere();
  const QString sql = ShownSql(QStringLiteral("trk.id"), w);
  QSqlQuery q(lib_.Db());
  if (!ExecLibSql(q, sql, w.binds, error)) return false;
  std::vector<qint64> ids;
  while (q.next()) ids.push_back(q.value(0).toLongLong());
  beginResetModel();
  ids_ = std::move(ids);
  pages_.clear();
  pageOrder_.clear();
  endResetModel();
  return true;
}

bool TLibGridModel::SetQuery(const TLibWhere& where, int topN, bool fromPlaylist, QString* error) {
  // If Reload fails, these saved values are restored. active_ changes only on success, and the
  // message is left in error_ as well as in *error.
  const TLibWhere oldWhere = where_;
  const int oldTop = topN_;
  const bool oldFrom = fromPlaylist_;
  where_ = where;
  topN_ = topN;
  fromPlaylist_ = fromPlaylist;
  if (!Reload(&error_)) {
    if (error) *error = error_;
    where_ = oldWhere;
    topN_ = oldTop;
    fromPlaylist_ = oldFrom;
    return false;
  }
  active_ = true;
  return true;
}

// The search text, row limit, playlist flag and sort are kept, so the next SetQuery applies them
// again.
void TLibGridModel::Clear() {
  beginResetModel();
  ids_.clear();
  pages_.clear();
  pageOrder_.clear();
  where_ = TLibWhere();
  active_ = false;
  endResetModel();
}

bool TLibGridModel::SetSearch(const QString& text, QString* error) {
  // While the model is inactive, the text is only stored; FullWhere picks it up at the next
  // SetQuery.
  if (text == search_) return true;
  search_ = text;
  if (!active_) return true;
  return Reload(error);
}

qint64 TLibGridModel::TrackId(int row) const {
  return row >= 0 && std::size_t(row) < ids_.size() ? ids_[std::size_t(row)] : -1;
}

// The page number is row / kPageRows. With 450 ids, page 2 covers rows 400..449, so first is 400
// and last is 450, clipped to ids_.size().
const std::vector<QVariantList>& TLibGridModel::Page(int page) const {
  auto it = pages_.find(page);
  if (it != pages_.end()) return *it;
  std::vector<QVariantList> rows;
  const std::size_t first = std::size_t(page) * kPageRows;
  const std::size_t last = std::min(ids_.size(), first + kPageRows);
  QStringList idText;
  // A track listed twice (two playlists shown) fills both its rows.
  QHash<qint64, QList<std::size_t>> at;
  for (std::size_t i = first; i < last; ++i) {
    if (!at.contains(ids_[i])) idText << QString::number(ids_[i]);
    at[ids_[i]] << i - first;
  }
  // Rows start as empty lists. A track the query no longer returns keeps its empty list, and Value
  // then yields a null value through its size check.
  rows.resize(last - first);
  QStringList select = {QStringLiteral("trk.id")};
  for (const QString& c : columns_) select << LibFieldSql(GetFieldPosFromName(c));
  QSqlQuery q(lib_.Db());
  // The ids are the model's own integers, not user text.
  if (!idText.isEmpty() &&
      ExecLibSql(q, QStringLiteral("SELECT ") + select.join(u',') + u' ' + QLatin1String(sFromAll) + QStringLiteral(" WHERE trk.id IN (") +
                 idText.join(u',') + u')',
          {}, nullptr)) {
    while (q.next()) {
      const auto pos = at.constFind(q.value(0).toLongLong());
      if (pos == at.constEnd()) continue;
      QVariantList values;
      for (int c = 1; c <= columns_.size(); ++c) values << q.value(c);
      for (std::size_t p : *pos) rows[p] = values;
    }
  }
  // The oldest loaded page goes first, however recently it was read.
  if (pageOrder_.size() >= kKeptPages) pages_.remove(pageOrder_.takeFirst());
  pageOrder_ << page;
  // pages_ and pageOrder_ are mutable, so this const method can fill the cache.
  return *pages_.insert(page, std::move(rows));
}

QVariant TLibGridModel::Value(int row, const QString& column) const {
  const int c = int(columns_.indexOf(column));
  if (row < 0 || std::size_t(row) >= ids_.size()) return QVariant();
  if (c < 0) {
    // A column not shown: read it for this row alone.
    const int fld = GetFieldPosFromName(column);
    if (fld < 0) return QVariant();
    QSqlQuery q(lib_.Db());
    // A column that is not shown costs one query per call. It uses From(), so playlist rows read
    // through the plf join.
    if (!ExecLibSql(q, QStringLiteral("SELECT ") + LibFieldSql(fld) + u' ' + From() + QStringLiteral(" WHERE trk.id = ?"),
             {ids_[std::size_t(row)]}, nullptr) ||
        !q.next())
      return QVariant();
    return q.value(0);
  }
  // Row 450 reads page 2, offset 50.
  const auto& page = Page(row / kPageRows);
  const QVariantList& values = page[std::size_t(row % kPageRows)];
  return c < values.size() ? values[c] : QVariant();
}

// The whole page is dropped, so its rows are all read again on the next access. std::max keeps the
// last column index at 0 when no columns are shown.
void TLibGridModel::RefreshRow(int row) {
  if (row < 0 || std::size_t(row) >= ids_.size()) return;
  const int page = row / kPageRows;
  pages_.remove(page);
  pageOrder_.removeAll(page);
  emit dataChanged(index(row, 0), index(row, std::max(0, int(columns_.size()) - 1)));
}

bool TLibGridModel::Refetch(QString* error) {
  if (!active_) return true;
  return Reload(error);
}

int TLibGridModel::RowOfTrack(qint64 id) const {
  // This is a linear scan, so a track shown twice gives its first row.
  const auto it = std::find(ids_.begin(), ids_.end(), id);
  return it == ids_.end() ? -1 : int(it - ids_.begin());
}

QString TLibGridModel::FileName(int row, bool onAnyVolume) const {
  if (row < 0 || std::size_t(row) >= ids_.size()) return QString();
  // Drive, path and file need not be shown columns. When they are not, each is read by its own
  // query in Value.
  const QString drive = Value(row, QStringLiteral("drive")).toString();
  const QString path = Value(row, QStringLiteral("path")).toString();
  const QString file = Value(row, QStringLiteral("file")).toString();
  return onAnyVolume ? TdmLIB::GetFileNameEx(drive, path, file) : TdmLIB::GetFileName(drive, path, file);
}

TLibTotals TLibGridModel::Totals() const {
  TLibTotals t;
  // An inactive model reports all zeros. A failed query below also leaves zeros.
  if (!active_) return t;
  const TLibWhere w = FullWhere();
  QSqlQuery q(lib_.Db());
  // With a row limit the totals are those of the rows shown, not of the whole set they came from.
  const QString sql =
      topN_ > 0
          ? QStringLiteral("SELECT count(*), SUM(d), SUM(s), AVG(b) FROM (") +
                ShownSql(QStringLiteral("trk.duration AS d, trk.filesize AS s, trk.bitrate AS b"), w) + u')'
          : QStringLiteral("SELECT count(*), SUM(trk.duration), SUM(trk.filesize), AVG(trk.bitrate) ") + FromFor(w.sql) +
                (w.isEmpty() ? QString() : QStringLiteral(" WHERE ") + w.sql);
  if (ExecLibSql(q, sql, w.binds, nullptr) && q.next()) {
    t.tracks = q.value(0).toLongLong();
    t.seconds = q.value(1).toLongLong();
    t.bytes = q.value(2).toLongLong();
    t.avgBitrate = int(q.value(3).toDouble());
  }
  return t;
}

int TLibGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(ids_.size()); }

int TLibGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(columns_.size()); }

QVariant TLibGridModel::data(const QModelIndex& index, int role) const {
  // The display and the tooltip show the same value.
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return QVariant();
  const QVariant v = Value(index.row(), columns_.value(index.column()));
  return v;
}

QVariant TLibGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return QVariant();
  // Vertical headers are 1-based row numbers.
  if (orientation == Qt::Vertical) return section + 1;
  const QString c = columns_.value(section);
  const QString caption = LibFieldCaption(GetFieldPosFromName(c));
  // Hidden keys have an empty caption, so the column name is shown instead.
  return caption.isEmpty() ? c : caption;
}

Qt::ItemFlags TLibGridModel::flags(const QModelIndex& index) const {
  return QAbstractTableModel::flags(index) | (index.isValid() ? Qt::ItemIsDragEnabled : Qt::NoItemFlags);
}

QStringList TLibGridModel::mimeTypes() const { return {QLatin1String(kTrackIdsMime)}; }

QMimeData* TLibGridModel::mimeData(const QModelIndexList& indexes) const {
  // Every cell of a dragged row is an index: one entry per row, top to bottom.
  QSet<int> unique;
  for (const QModelIndex& i : indexes)
    if (i.isValid()) unique.insert(i.row());
  QList<int> rows(unique.begin(), unique.end());
  std::sort(rows.begin(), rows.end());
  QByteArray ids;
  for (int row : rows) ids += QByteArray::number(TrackId(row)) + '\n';
  auto* data = new QMimeData;
  data->setData(QLatin1String(kTrackIdsMime), ids);
  return data;
}

QList<qint64> TLibGridModel::TrackIdsFromMime(const QMimeData* data) {
  QList<qint64> ids;
  if (!data) return ids;
  for (const QByteArray& line : data->data(QLatin1String(kTrackIdsMime)).split('\n')) {
    bool ok = false;
    const qint64 id = line.trimmed().toLongLong(&ok);
    // The empty piece after the trailing newline fails to convert and is skipped, as are ids of 0
    // or below.
    if (ok && id > 0) ids << id;
  }
  return ids;
}

void TLibGridModel::sort(int column, Qt::SortOrder order) {
  // An unchanged column and order skip the reload. Otherwise a failed reload leaves its message in
  // error_.
  if (column == sortColumn_ && order == order_) return;
  sortColumn_ = column;
  order_ = order;
  if (active_) Reload(&error_);
}

// ---- history ---------------------------------------------------------------------------------------

bool TLibHistoryList::Add(const TLibHistory& entry) {
  // Entries are compared only by their condition, not by limit, random flag or status text.
  auto same = [&](const TLibHistory& h) { return h.sWhere == entry.sWhere; };
  if (std::any_of(back_.begin(), back_.end(), same) || std::any_of(forward_.begin(), forward_.end(), same)) return false;
  // Forward entries go back in the order Back left them. With back [A,B,C], two Back calls give
  // back [A] and forward [C,B], and then adding D gives back [A,C,B,D].
  back_ += forward_;
  forward_.clear();
  back_ << entry;
  return true;
}

const TLibHistory* TLibHistoryList::Back() {
  // At least two entries are needed because the last one is the current grid. The current one
  // moves to forward and the new last is returned.
  if (!CanBack()) return nullptr;
  forward_ << back_.takeLast();
  return &back_.last();
}

const TLibHistory* TLibHistoryList::Forward() {
  if (!CanForward()) return nullptr;
  // The forward list's last entry is the grid most recently left by Back.
  back_ << forward_.takeLast();
  return &back_.last();
}

void TLibHistoryList::Clear() {
  back_.clear();
  forward_.clear();
}

QString TotalsText(const TLibTotals& t) {
  // The English locale fixes the comma grouping and the dot decimal separator whatever the system
  // locale. Bytes are divided by 1048576, so 5242880 bytes shows as "5.00".
  const QString size = QLocale(QLocale::English).toString(double(t.bytes) / 1024.0 / 1024.0, 'f', 2);
  return QStringLiteral("%1 tracks   %2   %3 Mb   %4 kbps")
      .arg(t.tracks)
      .arg(DurationText(t.seconds), size)
      .arg(t.avgBitrate);
}

}  // namespace zeb
