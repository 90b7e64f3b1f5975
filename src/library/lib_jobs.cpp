/*
 * Runs the library's bulk work over lists of track ids: replacing column values, writing library
 * values into file tags, cleaning rows of missing files and copying files. It also rebuilds the
 * parse lists, removes or zaps rows, runs maintenance and edits artist, album and volume keys. The
 * four batch jobs share Walk, which reads each track with a one-id select, reports progress, runs
 * a per-row action and, for jobs that write the database, groups those writes into one transaction
 * per groupRows rows. Jobs that change files switch the tag-saved hook off and open a journalled
 * batch for as long as they run. The whole-table jobs work inside a SAVEPOINT, so they nest in a
 * transaction the caller already holds.
 */
#include "library/lib_jobs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStorageInfo>

#include <cerrno>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "app/base/event_log.h"
#include "app/base/file_rename.h"
#include "app/base/ini_file.h"
#include "app/base/journal.h"
#include "app/base/journal_files.h"
#include "app/base/messages.h"
#include "app/base/safe_file.h"
#include "app/base/settings.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "library/lib_db.h"
#include "library/lib_fields.h"
#include "library/lib_updater.h"

namespace zeb {

namespace {

// Names of the library ini sections used by the settings code below.
const QString kBatch = QStringLiteral("batch");
const QString kNAfiles = QStringLiteral("NAfiles");
const QString kCopyOptions = QStringLiteral("CopyOptions");
const QString kUpdate = QStringLiteral("Update");
// Separates the per-field delimiter strings that are stored together in one ini value.
constexpr QChar kVerticalTab = QChar(11);

// A null variant gives a null QString rather than the text of a null value.
QString Text(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

// Digits grouped by thousands with ',' (the "#,###" of the maintenance log).
QString Grouped(qint64 n) {
  // Example: -1234567 gives the digits "1234567"; commas go in at index 4 and then at index 1,
  // giving "1,234,567", and the sign is added back as "-1,234,567".
  QString digits = QString::number(n < 0 ? -n : n);
  for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, u',');
  return n < 0 ? u'-' + digits : digits;
}

// The tag-save hook off for the lifetime of the object: the jobs write the database themselves.
class TTagHookOff {
 public:
  // Keeps the hook that is installed now and clears it; the destructor puts it back, so tags the
  // jobs save do not also pass through that hook.
  TTagHookOff() : saved_(TagSavedHook()) { SetTagSavedHook(nullptr); }
  ~TTagHookOff() { SetTagSavedHook(saved_); }
  TTagHookOff(const TTagHookOff&) = delete;
  TTagHookOff& operator=(const TTagHookOff&) = delete;

 private:
  ITagSavedHook* saved_;
};

// A journalled batch around a job that changes files.
class TBatchScope {
 public:
  // When off, nothing is begun and the destructor ends nothing.
  TBatchScope(const QString& caption, bool on) : on_(on) {
    if (on_) BeginBatch(caption);
  }
  ~TBatchScope() {
    if (on_) EndBatch();
  }
  TBatchScope(const TBatchScope&) = delete;
  TBatchScope& operator=(const TBatchScope&) = delete;

 private:
  bool on_;
};

// A savepoint: one unit of work that also nests inside a transaction the caller holds. Rolled back
// unless released.
class TSavepoint {
 public:
  // If the SAVEPOINT statement fails, the object stays closed and keeps the error text; Release
  // and Rollback then do nothing.
  TSavepoint(const QSqlDatabase& db, const char* name) : q_(db), name_(QLatin1String(name)) {
    open_ = q_.exec(QStringLiteral("SAVEPOINT ") + name_);
    if (!open_) error_ = q_.lastError().text();
  }
  ~TSavepoint() {
    if (open_) Rollback();
  }
  TSavepoint(const TSavepoint&) = delete;
  TSavepoint& operator=(const TSavepoint&) = delete;
  bool Open() const { return open_; }
  QString Error() const { return error_; }
  // When RELEASE fails, the savepoint stays open, so the destructor still rolls it back.
  bool Release() {
    if (!open_) return false;
    if (!q_.exec(QStringLiteral("RELEASE ") + name_)) {
      error_ = q_.lastError().text();
      return false;
    }
    open_ = false;
    return true;
  }
  // ROLLBACK TO undoes the work but leaves the savepoint on the stack; the RELEASE that follows
  // removes it. Errors of either statement are not reported.
  void Rollback() {
    if (!open_) return;
    q_.exec(QStringLiteral("ROLLBACK TO ") + name_);
    q_.exec(QStringLiteral("RELEASE ") + name_);
    open_ = false;
  }

 private:
  QSqlQuery q_;
  QString name_, error_;
  bool open_ = false;
};


// Replace columns and the tag fields they write.
struct TReplaceTag {
  const char* column;
  const char* code;
};
// Replace writes a tag only for these columns and user01 to user06; any other column changes the
// database alone.
constexpr TReplaceTag kReplaceTags[] = {
    {"track", "R"},          {"genre", "G"},        {"year_", "Y"},         {"comment", "C"},
    {"styles", "XS"},        {"tones", "XT"},       {"rating", "XR"},       {"mood", "XM"},
    {"situation", "XU"},     {"quality", "XQ"},     {"tempo", "XP"},        {"trk.type", "XY"},
    {"copyright", "P"},      {"url", "W"},          {"composer", "O"},      {"lang", "N"},
    {"oriyear", "OY"},       {"oriperformer", "OA"}, {"remixedby", "RM"},   {"hardsoftsettings", "ES"},
    {"contentgroup", "CG"},  {"conductor", "CO"},   {"mediatype", "MT"},
};

// The update-tag items' library values: the joined column read for each item (empty for PT and IP).
const std::array<const char*, kLibTagItemCount>& TagItemColumns() {
  // Indexed like LibTagItemCodes. The two empty entries have no single trk column: pictures and
  // credits are read from album columns instead.
  static const std::array<const char*, kLibTagItemCount> columns{
      {"trk.track", "art.name", "trk.title", "alb.name", "trk.genre", "trk.year_", "trk.styles", "trk.tones",
       "trk.rating", "trk.mood", "trk.situation", "trk.tempo", "trk.type", "trk.quality", "trk.composer",
       "trk.lang", "trk.copyright", "trk.url", "trk.comment", "trk.oriyear", "trk.oriperformer", "trk.subtitle",
       "trk.remixedby", "trk.hardsoftsettings", "trk.lyrics", "trk.contentgroup", "trk.conductor",
       "trk.mediatype", "", ""}};
  return columns;
}

// Linear search over the item codes; returns -1 when the code is absent.
int ItemOf(const char* code) {
  const auto& codes = LibTagItemCodes();
  for (int i = 0; i < kLibTagItemCount; ++i)
    if (std::strcmp(codes[std::size_t(i)], code) == 0) return i;
  return -1;
}

const char* const kFrom =
    "FROM trk LEFT JOIN vol ON vol.id = trk.vol_id LEFT JOIN art ON art.id = trk.art_id "
    "LEFT JOIN alb ON alb.id = trk.alb_id";

// Sets a tag field by its code; "U1".."U6" set the tag's extra field n, or append one named user0n
// when the tag has fewer.
void SetTagField(TUNItag& tag, const QString& code, const QString& value) {
  // Example: "U3" on a tag with two extra fields appends one named user03; on a tag with five
  // extra fields it sets the one at index 2.
  if (code.size() == 2 && code[0] == u'U' && code[1].isDigit()) {
    const int n = code[1].digitValue();
    if (n >= 1 && n <= tag.ExtraFieldsCount())
      tag.ExtraFieldValueSet(n - 1, value);
    else
      tag.ExtraFieldsAdd(QStringLiteral("user0") + QString::number(n), value, false);
    return;
  }
  // A token the field table does not know (index 0 or below) is ignored.
  const int field = FieldIndexByToken(code);
  if (field > 0) tag.FieldSet(field, value);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

QString TLibJobResult::Summary() const {
  QString s = QStringLiteral("%1 done, %2 failed, %3 skipped").arg(done).arg(failed).arg(skipped);
  if (unmounted > 0) s += QStringLiteral(", %1 on volumes not mounted").arg(unmounted);
  if (aborted) s += QStringLiteral(", aborted");
  if (!ok) s += QStringLiteral(", ") + error;
  return s;
}

// Field positions that are marked for Replace and belong to trk; Replace refuses any assignment
// outside this list.
std::vector<int> LibReplaceColumns() {
  std::vector<int> columns;
  for (int i = 0; i < kLibFieldCount; ++i)
    if (GetTag4Replace(i) && QLatin1String(LibFieldCatalogue()[std::size_t(i)].table) == QLatin1String("trk"))
      columns.push_back(i);
  return columns;
}

QString LibReplaceTagCode(const QString& column) {
  for (const TReplaceTag& t : kReplaceTags)
    if (column == QLatin1String(t.column)) return QString::fromLatin1(t.code);
  // user01 to user06 map to U1 to U6; for example, user04 gives U4, while user07 or user0x gives
  // an empty code.
  if (column.size() == 6 && column.startsWith(QLatin1String("user0"))) {
    const int n = column.at(5).digitValue();
    if (n >= 1 && n <= 6) return QStringLiteral("U") + QString::number(n);
  }
  return QString();
}

const std::array<const char*, kLibTagItemCount>& LibTagItemCodes() {
  static const std::array<const char*, kLibTagItemCount> codes{
      {"R",  "A",  "T",  "L",  "G",  "Y",  "XS", "XT", "XR", "XM", "XU", "XP", "XY", "XQ", "O",
       "N",  "P",  "W",  "C",  "OY", "OA", "SU", "RM", "ES", "LY", "CG", "CO", "MT", "PT", "IP"}};
  return codes;
}

QString LibTagItemCaption(int item) {
  if (item < 0 || item >= kLibTagItemCount) return QString();
  const QString code = QString::fromLatin1(LibTagItemCodes()[std::size_t(item)]);
  if (code == QLatin1String("PT")) return QStringLiteral("Pictures");
  // Every other caption comes from the placeholder expansion; for example, code R expands
  // "_fld_R_".
  return ExpandPlaceholders(QStringLiteral("_fld_") + code + u'_');
}

QString TLibUpdateTagJob::ItemsText() const {
  QString s;
  // One character per item, '1' for ticked; ticking only the first two items gives "11" followed
  // by zeros.
  for (bool b : items) s += b ? u'1' : u'0';
  return s;
}

void TLibUpdateTagJob::SetItemsText(const QString& fld) {
  // A shorter or missing string leaves the remaining items unticked, and any character other than
  // '1' reads as unticked.
  for (int i = 0; i < kLibTagItemCount; ++i) items[std::size_t(i)] = i < fld.size() && fld[i] == u'1';
}

bool TLibCleanJob::TypeTicked(const QString& type) const {
  if (type == QLatin1String("Fixed")) return fixed;
  if (type == QLatin1String("Network")) return network;
  if (type == QLatin1String("Removable")) return removable;
  if (type == QLatin1String("CD/DVD-ROM")) return cddvd;
  // Any type not named above, including an empty one, follows the "other" box.
  return other;
}

TLibBatchSettings TLibBatchSettings::Read() {
  TLibBatchSettings s;
  TIniFile& ini = LibIni();
  s.top = ini.ReadInteger(kBatch, QStringLiteral("form-top"), s.top);
  s.left = ini.ReadInteger(kBatch, QStringLiteral("form-left"), s.left);
  s.height = ini.ReadInteger(kBatch, QStringLiteral("form-height"), s.height);
  s.width = ini.ReadInteger(kBatch, QStringLiteral("form-width"), s.width);
  s.replUpdTags = ini.ReadBool(kBatch, QStringLiteral("repl_updtags"), true);
  s.tag.SetItemsText(ini.ReadString(kBatch, QStringLiteral("fld"), QString()));
  s.tag.preferAlbum = ini.ReadBool(kBatch, QStringLiteral("tag_usealb"), false);
  s.tag.whenEmpty = ini.ReadBool(kBatch, QStringLiteral("tag_usealb_onempty"), false);
  s.clean.fixed = ini.ReadBool(kNAfiles, QStringLiteral("fixed"), true);
  s.clean.network = ini.ReadBool(kNAfiles, QStringLiteral("network"), true);
  s.clean.removable = ini.ReadBool(kNAfiles, QStringLiteral("removable"), false);
  s.clean.cddvd = ini.ReadBool(kNAfiles, QStringLiteral("CD-DVD"), false);
  s.clean.other = ini.ReadBool(kNAfiles, QStringLiteral("other"), false);
  // flag can only be true when delete is off. Write stores delete as the inverse of flag, so the
  // two keys read back the same way.
  const bool del = ini.ReadBool(kNAfiles, QStringLiteral("delete"), true);
  s.clean.flag = !del && ini.ReadBool(kNAfiles, QStringLiteral("flag"), false);
  s.clean.flagText = ini.ReadString(kNAfiles, QStringLiteral("flagtext"), QString());
  s.copy.folder = ini.ReadString(kCopyOptions, QStringLiteral("folder"), QString());
  s.copy.overwrite = ini.ReadBool(kCopyOptions, QStringLiteral("overwrite"), false);
  s.copy.forceDirs = ini.ReadBool(kCopyOptions, QStringLiteral("forcedirs"), false);
  return s;
}

void TLibBatchSettings::Write() const {
  TIniFile& ini = LibIni();
  ini.WriteInteger(kBatch, QStringLiteral("form-top"), top);
  ini.WriteInteger(kBatch, QStringLiteral("form-left"), left);
  ini.WriteInteger(kBatch, QStringLiteral("form-height"), height);
  ini.WriteInteger(kBatch, QStringLiteral("form-width"), width);
  ini.WriteBool(kBatch, QStringLiteral("repl_updtags"), replUpdTags);
  ini.WriteString(kBatch, QStringLiteral("fld"), tag.ItemsText());
  ini.WriteBool(kBatch, QStringLiteral("tag_usealb"), tag.preferAlbum);
  ini.WriteBool(kBatch, QStringLiteral("tag_usealb_onempty"), tag.whenEmpty);
  ini.WriteBool(kNAfiles, QStringLiteral("fixed"), clean.fixed);
  ini.WriteBool(kNAfiles, QStringLiteral("network"), clean.network);
  ini.WriteBool(kNAfiles, QStringLiteral("removable"), clean.removable);
  ini.WriteBool(kNAfiles, QStringLiteral("CD-DVD"), clean.cddvd);
  ini.WriteBool(kNAfiles, QStringLiteral("other"), clean.other);
  ini.WriteBool(kNAfiles, QStringLiteral("delete"), !clean.flag);
  ini.WriteBool(kNAfiles, QStringLiteral("flag"), clean.flag);
  ini.WriteString(kNAfiles, QStringLiteral("flagtext"), clean.flagText);
  ini.WriteString(kCopyOptions, QStringLiteral("folder"), copy.folder);
  ini.WriteBool(kCopyOptions, QStringLiteral("overwrite"), copy.overwrite);
  ini.WriteBool(kCopyOptions, QStringLiteral("forcedirs"), copy.forceDirs);
}

// Ids of the tracks that match, in ascending order; an empty filter selects every track. The list
// is cleared first, so it stays empty on failure.
bool LibTrackIds(TdmLIB& lib, const TLibWhere& where, QList<qint64>* ids, QString* error) {
  ids->clear();
  if (!lib.IsOpen()) {
    if (error) *error = QStringLiteral("The library is not open");
    return false;
  }
  QString sql = QStringLiteral("SELECT trk.id ") + QLatin1String(sFromAll);
  if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.sql;
  sql += QStringLiteral(" ORDER BY trk.id");
  QSqlQuery q(lib.Db());
  if (!ExecLibSql(q, sql, where.binds, error)) return false;
  while (q.next()) ids->append(q.value(0).toLongLong());
  return true;
}

// A drive counts as mounted when it is a readable folder that is itself the root of a storage
// volume, so a plain folder inside another volume fails. "/" passes once it is a readable folder.
bool LibVolumeRootMounted(const QString& drive) {
  if (drive.isEmpty()) return false;
  const QFileInfo fi(drive);
  if (!fi.isDir() || !fi.isReadable()) return false;
  const QString clean = QDir::cleanPath(fi.absoluteFilePath());
  if (clean == QLatin1String("/")) return true;
  const QStorageInfo si(clean);
  return si.isValid() && si.isReady() && QDir::cleanPath(si.rootPath()) == clean;
}

// ---------------------------------------------------------------------------------------------------
// The batch runner.

namespace {

// The totals are rebuilt from the statuses, so they follow statuses changed after the walk. Any
// status that is neither Done nor Failed counts as skipped.
void Recount(TLibJobResult& res) {
  res.done = res.failed = res.skipped = 0;
  for (const TLibRowResult& r : res.rows) {
    if (r.status == TLibRowStatus::Done) ++res.done;
    else if (r.status == TLibRowStatus::Failed) ++res.failed;
    else ++res.skipped;
  }
}

using TRowAction = std::function<void(int index, const QSqlRecord& row, TLibRowResult& result)>;

// Walks the ids: reads each row with select (one bound id), tells the progress, runs the action. The
// database writes of the actions go into one transaction per group of rows; when a group cannot be
// committed its rows are reported as failed.
TLibJobResult Walk(TdmLIB& lib, const QList<qint64>& ids, const QString& select, bool writesDb, int groupRows,
                   const TLibJobProgress& progress, const TRowAction& action) {
  TLibJobResult res;
  if (!lib.IsOpen()) {
    res.ok = false;
    res.error = QStringLiteral("The library is not open");
    return res;
  }
  QSqlDatabase db = lib.Db();
  QSqlQuery sel(db);
  sel.setForwardOnly(true);
  if (!sel.prepare(select)) {
    res.ok = false;
    res.error = sel.lastError().text();
    Log(QStringLiteral("System Error"), res.error, lkError);
    return res;
  }
  // inTx, rowsInTx and pending describe the open transaction, and commit resets all three.
  bool inTx = false;
  int rowsInTx = 0;
  std::vector<std::size_t> pending;  // rows done in the open transaction
  // When a commit fails, the group is rolled back and its Done rows become Failed with the
  // database error; rows that had already failed keep their own message.
  auto commit = [&] {
    if (!inTx) return;
    if (!db.commit()) {
      const QString why = db.lastError().text();
      db.rollback();
      Log(QStringLiteral("System Error"), why, lkError);
      for (std::size_t i : pending) {
        res.rows[i].status = TLibRowStatus::Failed;
        res.rows[i].message = why;
      }
    }
    inTx = false;
    rowsInTx = 0;
    pending.clear();
  };
  const int count = int(ids.size());
  for (int i = 0; i < count; ++i) {
    TLibRowResult r;
    r.trackId = ids[i];
    // The select binds only the one id; finish() below releases it before the action runs
    // statements of its own.
    sel.bindValue(0, ids[i]);
    QSqlRecord row;
    bool found = false;
    if (!sel.exec()) {
      r.status = TLibRowStatus::Failed;
      r.message = sel.lastError().text();
    } else if (sel.next()) {
      row = sel.record();
      found = true;
      // Every select passed in must have the drive, path and file in columns 1 to 3, because the
      // file name is built from them here.
      r.file = TdmLIB::GetFileName(Text(row.value(1)), Text(row.value(2)), Text(row.value(3)));
    } else {
      r.status = TLibRowStatus::Skipped;
      r.message = QStringLiteral("The track is no longer in the library");
    }
    sel.finish();
    // Progress is reported before the row is worked on. A false answer stops the walk, and that
    // row is not added to the results.
    if (progress && !progress(i, count, r.file)) {
      res.aborted = true;
      break;
    }
    if (found) {
      // A transaction is opened on the first row of a group that reaches the action. If it cannot
      // be opened, the action still runs outside any transaction.
      if (writesDb && !inTx) inTx = db.transaction();
      action(i, row, r);
    }
    if (r.status == TLibRowStatus::Failed) Log(r.file.isEmpty() ? QString::number(r.trackId) : r.file, r.message, lkError);
    res.rows.push_back(std::move(r));
    if (inTx) {
      if (res.rows.back().status == TLibRowStatus::Done) pending.push_back(res.rows.size() - 1);
      // groupRows below 1 means a commit after every row. Example: groupRows 50 and 120 rows give
      // commits after rows 50 and 100, and the final commit takes the last 20.
      if (++rowsInTx >= std::max(1, groupRows)) commit();
    }
  }
  commit();
  Recount(res);
  return res;
}

bool ExecBound(QSqlQuery& q, const QVariantList& binds, QString* error) {
  for (int i = 0; i < binds.size(); ++i) q.bindValue(i, LibBindValue(binds[i]));
  if (q.exec()) return true;
  *error = q.lastError().text();
  return false;
}

}  // namespace

TLibBatchRunner::TLibBatchRunner(TdmLIB& lib) : lib_(lib) {}

// Pages other than 0, 1 and 3 get the generic caption.
QString TLibBatchRunner::BatchCaption(int page) {
  switch (page) {
    case 0: return QStringLiteral("Library: Replace");
    case 1: return QStringLiteral("Library: Update tag");
    case 3: return QStringLiteral("Library: Copy files");
    default: return QStringLiteral("Library batch job");
  }
}

TLibJobResult TLibBatchRunner::Replace(const QList<qint64>& ids, const TLibReplaceJob& job) {
  TLibJobResult res;
  // With no assignments the result has no rows and the library is not touched.
  if (job.assignments.empty()) return res;
  QStringList sets;
  QVariantList values;
  std::vector<std::pair<QString, QString>> tagFields;  // code, value
  const std::vector<int> replaceable = LibReplaceColumns();
  for (const TLibAssignment& a : job.assignments) {
    const int pos = GetFieldPosFromName(a.column);
    // Each name is checked against the catalogue before any SQL is built, so only catalogue column
    // names reach the SET list.
    if (pos < 0 || std::find(replaceable.begin(), replaceable.end(), pos) == replaceable.end()) {
      res.ok = false;
      res.error = QStringLiteral("Not a column that can be replaced: ") + a.column;
      return res;
    }
    sets << QLatin1String(LibFieldCatalogue()[std::size_t(pos)].sqlName) + QStringLiteral("=?");
    values << a.value;
    const QString code = LibReplaceTagCode(a.column);
    if (!code.isEmpty()) tagFields.emplace_back(code, a.value);
  }
  // Files are written only when asked, and only when at least one assigned column carries a tag
  // code.
  const bool withTag = job.updateTag && !tagFields.empty();
  QSqlQuery upd(lib_.Db());
  if (!lib_.IsOpen() || !upd.prepare(QStringLiteral("UPDATE trk SET ") + sets.join(u',') + QStringLiteral(" WHERE id=?"))) {
    res.ok = false;
    res.error = lib_.IsOpen() ? upd.lastError().text() : QStringLiteral("The library is not open");
    return res;
  }
  // The extra slot holds the track id and is overwritten for each row before the update runs.
  values << QVariant();
  QSqlQuery savepoint(lib_.Db());
  TTagHookOff hookOff;
  // The journalled batch is opened only when files will change.
  TBatchScope batch(BatchCaption(0), withTag && !ids.isEmpty());
  TUNItag tag;
  const QString select =
      QStringLiteral("SELECT trk.id, vol.drive, trk.path, trk.file ") + QLatin1String(kFrom) + QStringLiteral(" WHERE trk.id=?");
  return Walk(lib_, ids, select, true, groupRows, progress, [&](int, const QSqlRecord& row, TLibRowResult& r) {
    values.last() = row.value(0);
    QString error;
    if (!withTag) {
      if (ExecBound(upd, values, &error)) {
        r.status = TLibRowStatus::Done;
      } else {
        r.status = TLibRowStatus::Failed;
        r.message = error;
      }
      return;
    }
    // The file first: a tag that cannot be read or saved leaves the row as it is.
    r.status = TLibRowStatus::Failed;
    if (!tag.ReadFromFile(r.file)) {
      r.message = QStringLiteral("The tag could not be read");
      return;
    }
    for (const auto& [code, value] : tagFields) SetTagField(tag, code, value);
    // A savepoint inside the group's transaction lets this row's update be undone on its own when
    // the tag save fails, without losing the other rows of the group.
    if (!savepoint.exec(QStringLiteral("SAVEPOINT libreplace"))) {
      r.message = savepoint.lastError().text();
      return;
    }
    if (!ExecBound(upd, values, &error)) {
      savepoint.exec(QStringLiteral("ROLLBACK TO libreplace"));
      savepoint.exec(QStringLiteral("RELEASE libreplace"));
      r.message = error;
      return;
    }
    // The database row is updated before the file is saved, so a save that fails can still roll
    // that row back.
    if (!tag.SaveToFile()) {
      savepoint.exec(QStringLiteral("ROLLBACK TO libreplace"));
      savepoint.exec(QStringLiteral("RELEASE libreplace"));
      r.message = QStringLiteral("The tag could not be saved: ") + tag.ResultStr();
      return;
    }
    savepoint.exec(QStringLiteral("RELEASE libreplace"));
    r.status = TLibRowStatus::Done;
  });
}

TLibJobResult TLibBatchRunner::UpdateTags(const QList<qint64>& ids, const TLibUpdateTagJob& job) {
  TLibJobResult res;
  const auto& codes = LibTagItemCodes();
  const auto& columns = TagItemColumns();
  const int itPT = ItemOf("PT"), itIP = ItemOf("IP"), itC = ItemOf("C"), itXS = ItemOf("XS"), itXT = ItemOf("XT");
  // Fixed leading columns: the id, drive, path and file that Walk needs, then alb.id, which is
  // null when the track's album row is missing.
  QStringList select = {QStringLiteral("trk.id"), QStringLiteral("vol.drive"), QStringLiteral("trk.path"),
                        QStringLiteral("trk.file"), QStringLiteral("alb.id")};
  // Place of each ticked item's value in the row.
  std::array<int, kLibTagItemCount> place{};
  // -1 marks an item that is unticked or has no column of its own.
  place.fill(-1);
  bool any = false;
  for (int i = 0; i < kLibTagItemCount; ++i) {
    if (!job.items[std::size_t(i)]) continue;
    any = true;
    if (*columns[std::size_t(i)]) {
      place[std::size_t(i)] = int(select.size());
      select << QLatin1String(columns[std::size_t(i)]);
    }
  }
  // With nothing ticked, the result is empty and no file is touched.
  if (!any) return res;
  // The review, albstyles and albtones columns sit at offsets 0, 1 and 2 from here, matching items
  // C, XS and XT in the loop below.
  const int albReview = int(select.size());
  select << QStringLiteral("alb.review") << QStringLiteral("alb.albstyles") << QStringLiteral("alb.albtones");
  const int albCredits = int(select.size());
  select << QStringLiteral("alb.credits");
  const bool pictures = job.items[std::size_t(itPT)];
  static const char* const kPicColumns[] = {"pic_front", "pic_back", "pic_inside", "pic_other"};
  // Each picture column pairs with the type at the same index. With pictures on, every picture
  // adds two columns, its data and then its _type, so picture p is read at albPics+2p and
  // albPics+2p+1.
  static const int kPicTypes[] = {3, 4, 5, 0};
  const int albPics = int(select.size());
  if (pictures)
    for (const char* c : kPicColumns)
      select << QStringLiteral("alb.") + QLatin1String(c) << QStringLiteral("alb.") + QLatin1String(c) + QStringLiteral("_type");
  // These items take their values from the album, so a track whose album row is missing fails when
  // any of them is used.
  const bool needsAlbum = pictures || job.items[std::size_t(itIP)] || job.preferAlbum;

  TTagHookOff hookOff;
  // A dry run reports what would change; it opens neither the journalled batch nor the write
  // group.
  const bool writes = !job.dryRun && !ids.isEmpty();
  TBatchScope batch(BatchCaption(1), writes);
  // Group commit: the in-place writes of many files share one flush of the journal and one sync.
  if (writes) BeginWriteGroup();
  TUNItag tag;
  const QString sql =
      QStringLiteral("SELECT ") + select.join(u',') + u' ' + QLatin1String(kFrom) + QStringLiteral(" WHERE trk.id=?");
  // writesDb is false because this job changes files only, so Walk opens no transaction.
  res = Walk(lib_, ids, sql, false, groupRows, progress, [&](int index, const QSqlRecord& row, TLibRowResult& r) {
    r.status = TLibRowStatus::Failed;
    if (needsAlbum && row.value(4).isNull()) {
      r.message = QStringLiteral("The track's album is not in the library");
      return;
    }
    // Writes of this file still held back reach it before it is read again.
    if (writes) WriteGroupNext(r.file, index);
    if (!tag.ReadFromFile(r.file)) {
      r.message = QStringLiteral("The tag could not be read");
      return;
    }
    QStringList changed;
    // put records the item's code when the tag's current value differs, then sets the value either
    // way. Codes with no tag field are skipped.
    auto put = [&](int item, const QString& value) {
      const QString code = QString::fromLatin1(codes[std::size_t(item)]);
      const int field = FieldIndexByToken(code);
      if (field <= 0) return;
      if (tag.FieldGet(field) != value) changed << code;
      tag.FieldSet(field, value);
    };
    for (int i = 0; i < kLibTagItemCount; ++i) {
      if (!job.items[std::size_t(i)] || place[std::size_t(i)] < 0) continue;
      QString value = Text(row.value(place[std::size_t(i)]));
      // With preferAlbum, C, XS and XT take the album's review, styles and tones. With whenEmpty
      // as well, they do so only when the track's own value is empty. Example: a track comment
      // "live" and a review "x" give "x", but keep "live" when whenEmpty is set.
      const int album = i == itC ? 0 : i == itXS ? 1 : i == itXT ? 2 : -1;
      if (album >= 0 && job.preferAlbum) {
        const QString albumValue = Text(row.value(albReview + album));
        if (!job.whenEmpty || value.isEmpty()) value = albumValue;
      }
      put(i, value);
    }
    if (job.items[std::size_t(itIP)]) {
      QString credits = Text(row.value(albCredits));
      // Credit lines separated by CRLF are joined with ';', so "a\r\nb" becomes "a;b".
      credits.replace(QStringLiteral("\r\n"), QStringLiteral(";"));
      put(itIP, credits);
    }
    if (pictures) {
      // The album's stored pictures replace the tag's; an album without any leaves them alone.
      bool stored = false;
      for (int p = 0; p < 4; ++p) stored |= !row.value(albPics + 2 * p).toByteArray().isEmpty();
      if (stored) {
        // Descriptions come from the tag's old pictures of each type before they are cleared,
        // falling back to the type's name.
        QString descr[4];
        for (int p = 0; p < 4; ++p) {
          descr[p] = tag.GetPictureDescriptionFromType(kPicTypes[p]);
          if (descr[p].isEmpty()) descr[p] = PictureTypeName(kPicTypes[p]);
        }
        tag.ClearPictures();
        for (int p = 0; p < 4; ++p) {
          const QByteArray data = row.value(albPics + 2 * p).toByteArray();
          if (data.isEmpty()) continue;
          // The stored type loses its dots, so ".png" gives "png". An empty type is guessed from
          // the data, and jpg is used if that also gives nothing.
          QString kind = Text(row.value(albPics + 2 * p + 1)).remove(u'.');
          if (kind.isEmpty()) kind = TLIBUpdater::PictureKind(QByteArray(), data);
          tag.AddPicture(data, descr[p], kind.isEmpty() ? QStringLiteral("jpg") : kind, kPicTypes[p]);
        }
        changed << QStringLiteral("PT");
      }
    }
    if (job.dryRun) {
      r.status = TLibRowStatus::Done;
      r.message = changed.isEmpty() ? QStringLiteral("unchanged") : changed.join(u',');
      return;
    }
    if (!tag.SaveToFile()) {
      r.message = QStringLiteral("The tag could not be saved: ") + tag.ResultStr();
      return;
    }
    r.status = TLibRowStatus::Done;
  });
  if (writes) {
    // Held writes that failed when the group was made: those files keep their old bytes.
    EndWriteGroup();
    // Failures are reported by the row index passed to WriteGroupNext. Indexes outside the results
    // are skipped, and rows that had already failed keep their first message.
    for (const auto& [index, why] : TakeWriteGroupFailures()) {
      if (index < 0 || std::size_t(index) >= res.rows.size()) continue;
      TLibRowResult& r = res.rows[std::size_t(index)];
      if (r.status == TLibRowStatus::Failed) continue;
      r.status = TLibRowStatus::Failed;
      r.message = QStringLiteral("The tag could not be saved: ") + why;
      Log(r.file, r.message, lkError);
    }
    // The counts are rebuilt because statuses changed after Walk returned.
    Recount(res);
  }
  return res;
}

TLibJobResult TLibBatchRunner::Clean(const QList<qint64>& ids, const TLibCleanJob& job) {
  // The mount test runs once per drive, and its answer is reused for the rest of the job.
  QHash<QString, bool> mounted;  // by drive
  QSqlQuery act(lib_.Db());
  const bool prepared =
      lib_.IsOpen() && act.prepare(job.flag ? QStringLiteral("UPDATE trk SET flagged=? WHERE id=?")
                                            : QStringLiteral("DELETE FROM trk WHERE id=?"));
  if (!prepared) {
    TLibJobResult res;
    res.ok = false;
    res.error = lib_.IsOpen() ? act.lastError().text() : QStringLiteral("The library is not open");
    return res;
  }
  int unmounted = 0;
  const QString select = QStringLiteral("SELECT trk.id, vol.drive, trk.path, trk.file, vol.type ") +
                         QLatin1String(kFrom) + QStringLiteral(" WHERE trk.id=?");
  // Deletes and flag updates go through Walk's grouped transactions, except in a dry run.
  TLibJobResult res = Walk(lib_, ids, select, !job.dryRun, groupRows, progress, [&](int, const QSqlRecord& row, TLibRowResult& r) {
    r.status = TLibRowStatus::Skipped;
    // Checks run in order: drive type, then whether the file exists, then whether the volume is
    // mounted. Only rows that pass all three are deleted or flagged.
    if (!job.TypeTicked(Text(row.value(4)))) {
      r.message = QStringLiteral("Drive type not chosen");
      return;
    }
    if (QFileInfo::exists(r.file)) {
      r.message = QStringLiteral("The file exists");
      return;
    }
    // A volume that is not mounted (an unplugged disk, a share offline) is not a missing file.
    const QString drive = Text(row.value(1));
    auto it = mounted.find(drive);
    if (it == mounted.end())
      it = mounted.insert(drive, volumeMounted ? volumeMounted(drive) : LibVolumeRootMounted(drive));
    if (!it.value()) {
      r.message = QStringLiteral("The volume is not mounted: ") + drive;
      // Counted on its own so the summary can tell files on offline volumes apart from missing
      // files.
      ++unmounted;
      return;
    }
    const QString what = job.flag ? QStringLiteral("flagged") : QStringLiteral("deleted");
    if (job.dryRun) {
      r.status = TLibRowStatus::Done;
      r.message = what;
      return;
    }
    QString error;
    // Flagging binds flagText and then the id; deleting binds only the id.
    const QVariantList binds = job.flag ? QVariantList{job.flagText, row.value(0)} : QVariantList{row.value(0)};
    if (ExecBound(act, binds, &error)) {
      r.status = TLibRowStatus::Done;
      r.message = what;
    } else {
      r.status = TLibRowStatus::Failed;
      r.message = error;
    }
  });
  res.unmounted = unmounted;
  return res;
}

TLibJobResult TLibBatchRunner::Copy(const QList<qint64>& ids, const TLibCopyJob& job) {
  // A blank target folder is refused before any row is read.
  if (job.folder.trimmed().isEmpty()) {
    TLibJobResult res;
    res.ok = false;
    res.error = QStringLiteral("No target folder");
    return res;
  }
  // The target is made absolute, taken from the current directory when relative, and ends with
  // exactly one '/'.
  QString folder = QDir::cleanPath(QFileInfo(job.folder).absoluteFilePath());
  if (!folder.endsWith(u'/')) folder += u'/';
  TBatchScope batch(BatchCaption(3), !ids.isEmpty());
  const QString select = QStringLiteral("SELECT trk.id, vol.drive, trk.path, trk.file ") + QLatin1String(kFrom) +
                         QStringLiteral(" WHERE trk.id=?");
  return Walk(lib_, ids, select, false, groupRows, progress, [&](int, const QSqlRecord& row, TLibRowResult& r) {
    if (!QFileInfo(r.file).isFile()) {
      r.status = TLibRowStatus::Skipped;
      r.message = QStringLiteral("The file does not exist");
      return;
    }
    QString below;
    if (job.forceDirs) {
      // With forceDirs, the track's stored path is rebuilt under the target; for example, the path
      // "/music/rock/" gives "music/rock/".
      below = QDir::cleanPath(Text(row.value(2)));
      // Only the folders below the target: no way up out of it.
      while (below.startsWith(u'/')) below.remove(0, 1);
      // A path of "." or one containing a ".." piece is dropped, and the file goes straight into
      // the target folder.
      if (below == QLatin1String(".") || below.split(u'/').contains(QStringLiteral(".."))) below.clear();
      if (!below.isEmpty()) below += u'/';
    }
    const QString target = folder + below + Text(row.value(3));
    QString error;
    r.status = TLibRowStatus::Failed;
    if (!MakeFoldersJournalled(folder + below, &error) || !CopyFileJournalled(r.file, target, job.overwrite, &error)) {
      // The "exists" error word becomes a message that names the target.
      r.message = error == QLatin1String("exists") ? QStringLiteral("The file exists: ") + target : error;
      return;
    }
    r.status = TLibRowStatus::Done;
    r.message = target;
  });
}

// ---------------------------------------------------------------------------------------------------
// Parse lists.

TLibParseSettings TLibParseSettings::Read() {
  TLibParseSettings s;
  TIniFile& ini = LibIni();
  // One character per listable field, in catalogue order; '0' unticks, and a missing character
  // counts as ticked. Example: "101" unticks only the second field.
  const QString checks = ini.ReadString(kUpdate, QStringLiteral("lst_fields_checks"), QString());
  const QString delimsText = ini.ReadString(kUpdate, QStringLiteral("lst_fields_delims"), QString());
  const QStringList delims = delimsText.isNull() ? QStringList() : delimsText.split(kVerticalTab);
  // When the key is absent, every field keeps its default delimiters; when it is present, the
  // stored strings replace them field by field, in order.
  bool hasDelims = ini.ReadSection(kUpdate).contains(QStringLiteral("lst_fields_delims"));
  int n = 0;
  for (int i = 0; i < kLibFieldCount; ++i) {
    if (!GetTag4Listing(i)) continue;
    TLibParseField f;
    f.pos = i;
    f.column = QLatin1String(LibFieldCatalogue()[std::size_t(i)].sqlName);
    f.checked = n >= checks.size() || checks[n] != u'0';
    if (hasDelims && n < delims.size()) f.delims = delims[n];
    s.fields.push_back(f);
    ++n;
  }
  return s;
}

void TLibParseSettings::Write() const {
  QString checks;
  QStringList delims;
  for (const TLibParseField& f : fields) {
    checks += f.checked ? u'1' : u'0';
    delims << f.delims;
  }
  TIniFile& ini = LibIni();
  ini.WriteString(kUpdate, QStringLiteral("lst_fields_checks"), checks);
  ini.WriteString(kUpdate, QStringLiteral("lst_fields_delims"), delims.join(kVerticalTab));
}

// Splits each value at any delimiter character, trims the pieces, keeps the first spelling of each
// case-folded piece and cuts it to 50 characters. Example: "Rock; pop" and "POP" with delimiters
// ";" give "Rock" and "pop". An empty piece is kept once, like any other piece.
QStringList LibParseValues(const QStringList& values, const QString& delims) {
  QStringList kept;
  QSet<QString> seen;  // folded
  for (const QString& value : values) {
    QStringList pieces;
    if (delims.isEmpty()) {
      pieces << value;
    } else {
      QString piece;
      for (QChar c : value) {
        if (delims.contains(c)) {
          pieces << piece;
          piece.clear();
        } else {
          piece += c;
        }
      }
      pieces << piece;
    }
    for (const QString& p : std::as_const(pieces)) {
      const QString t = p.trimmed();
      const QString folded = t.toCaseFolded();
      if (seen.contains(folded)) continue;
      seen.insert(folded);
      kept << t.left(50).trimmed();
    }
  }
  return kept;
}

bool LibParseLists(TdmLIB& lib, const TLibParseSettings& settings, const TLibJobProgress& progress, QString* error,
                   int* valuesStored) {
  auto fail = [&](const QString& text) {
    if (error) *error = text;
    return false;
  };
  if (valuesStored) *valuesStored = 0;
  if (!lib.IsOpen()) return fail(QStringLiteral("The library is not open"));
  std::vector<const TLibParseField*> ticked;
  for (const TLibParseField& f : settings.fields)
    if (f.checked && GetTag4Listing(f.pos)) ticked.push_back(&f);
  QSqlDatabase db = lib.Db();
  // All the lists are rebuilt under one savepoint. Any early return leaves it unreleased, and its
  // destructor then rolls back every field already rebuilt.
  TSavepoint unit(db, "libparse");
  if (!unit.Open()) return fail(unit.Error());
  int stored = 0;
  int index = 0;
  for (const TLibParseField* f : ticked) {
    if (progress && !progress(index++, int(ticked.size()), LibFieldCaption(f->pos))) return fail(QStringLiteral("Aborted"));
    // The column comes from the catalogue, never from the settings file.
    const QString c = QLatin1String(LibFieldCatalogue()[std::size_t(f->pos)].sqlName);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // lst rows carry the field's position in id; the field's old list is cleared first.
    bool ok = q.prepare(QStringLiteral("DELETE FROM lst WHERE id=?"));
    q.addBindValue(f->pos);
    ok = ok && q.exec();
    QString sql = QStringLiteral("SELECT ") + c + QStringLiteral(" FROM trk GROUP BY ") + c;
    // styles and tones also gather the album and artist values from albstyles/albtones and
    // artstyles/arttones.
    if (c == QLatin1String("styles") || c == QLatin1String("tones"))
      sql += QStringLiteral(" UNION SELECT alb") + c + QStringLiteral(" FROM alb GROUP BY alb") + c +
             QStringLiteral(" UNION SELECT art") + c + QStringLiteral(" FROM art GROUP BY art") + c;
    QStringList values;
    ok = ok && q.exec(sql);
    while (ok && q.next()) values << Text(q.value(0));
    if (!ok) return fail(q.lastError().text());
    const QStringList pieces = LibParseValues(values, f->delims);
    QSqlQuery ins(db);
    ok = ins.prepare(QStringLiteral("INSERT INTO lst (id,name) VALUES (?,?)"));
    for (const QString& p : pieces) {
      if (!ok) break;
      ins.bindValue(0, f->pos);
      ins.bindValue(1, p);
      ok = ins.exec();
      ++stored;
    }
    if (!ok) return fail(ins.lastError().text());
  }
  if (!unit.Release()) return fail(unit.Error());
  if (valuesStored) *valuesStored = stored;
  return true;
}

bool DoParse(TdmLIB& lib) {
  QString error;
  // Uses the saved settings and no progress callback.
  if (LibParseLists(lib, TLibParseSettings::Read(), {}, &error)) return true;
  Log(QStringLiteral("Parse lists"), error, lkError);
  return false;
}

bool LibParseAfterScan() { return LibIni().ReadBool(kUpdate, QStringLiteral("parse_lst"), true); }

void SetLibParseAfterScan(bool on) { LibIni().WriteBool(kUpdate, QStringLiteral("parse_lst"), on); }

// ---------------------------------------------------------------------------------------------------
// Remove and zap.

bool LibRemoveTracks(TdmLIB& lib, const TLibWhere& where, int* removed, QString* error) {
  if (removed) *removed = 0;
  if (!lib.IsOpen()) {
    if (error) *error = QStringLiteral("The library is not open");
    return false;
  }
  // An empty filter deletes every track. Otherwise the filter runs over the full join in a
  // subquery, because DELETE names a single table.
  const QString sql = where.isEmpty() ? QStringLiteral("DELETE FROM trk")
                                      : QStringLiteral("DELETE FROM trk WHERE trk.id IN (SELECT trk.id ") +
                                            QLatin1String(sFromAll) + QStringLiteral(" WHERE ") + where.sql + u')';
  QSqlQuery q(lib.Db());
  if (!ExecLibSql(q, sql, where.binds, error)) {
    Log(QStringLiteral("System Error"), error ? *error : q.lastError().text(), lkError);
    return false;
  }
  if (removed) *removed = q.numRowsAffected();
  return true;
}

bool LibZap(TdmLIB& lib, const TLibZapJob& job, QString* error) {
  if (!lib.IsOpen()) {
    if (error) *error = QStringLiteral("The library is not open");
    return false;
  }
  // Tracks and lists are always cleared; artists, albums and volumes only when ticked. With
  // artists ticked but albums not, no artist is deleted.
  QStringList statements = {QStringLiteral("DELETE FROM trk"), QStringLiteral("DELETE FROM lst")};
  if (job.artists && job.albums)
    statements << QStringLiteral("DELETE FROM art");  // the albums go with their artists
  else if (job.albums)
    statements << QStringLiteral("DELETE FROM alb");
  if (job.volumes) statements << QStringLiteral("DELETE FROM vol");
  QSqlDatabase db = lib.Db();
  // All statements share one savepoint, so a failure partway restores every table.
  TSavepoint unit(db, "libzap");
  if (!unit.Open()) {
    if (error) *error = unit.Error();
    return false;
  }
  QSqlQuery q(db);
  for (const QString& s : statements) {
    if (!q.exec(s)) {
      const QString why = q.lastError().text();
      unit.Rollback();
      Log(QStringLiteral("System Error"), why, lkError);
      if (error) *error = why;
      return false;
    }
  }
  if (!unit.Release()) {
    if (error) *error = unit.Error();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Maintenance.

namespace {

qint64 FileSize(const QString& file) {
  const QFileInfo fi(file);
  return fi.exists() ? fi.size() : -1;
}

}  // namespace

TLibMaintenanceResult LibMaintenance(TdmLIB& lib, const TLibMaintenanceJob& job, const TLibJobProgress& progress) {
  TLibMaintenanceResult res;
  if (!lib.IsOpen()) {
    res.ok = false;
    res.error = QStringLiteral("The library is not open");
    return res;
  }
  struct TTask {
    bool on;
    const char* caption;
    const char* sql;
    int* count;
  };
  const TTask tasks[] = {
      {job.albums, "Remove obsolete albums",
       "DELETE FROM alb WHERE NOT EXISTS (SELECT 1 FROM trk WHERE trk.alb_id=alb.id)", &res.albums},
      // An artist keeping albums is not obsolete: deleting it would take its albums along.
      {job.artists, "Remove obsolete artists",
       "DELETE FROM art WHERE NOT EXISTS (SELECT 1 FROM trk WHERE trk.art_id=art.id) "
       "AND NOT EXISTS (SELECT 1 FROM alb WHERE alb.art_id=art.id)",
       &res.artists},
      {job.volumes, "Remove obsolete volumes",
       "DELETE FROM vol WHERE NOT EXISTS (SELECT 1 FROM trk WHERE trk.vol_id=vol.id)", &res.volumes},
  };
  int total = 0;
  // Counts the steps that are switched on, for progress; for example, albums plus compact gives 2.
  for (const TTask& t : tasks) total += t.on;
  total += job.compact;
  int index = 0;
  QSqlDatabase db = lib.Db();
  for (const TTask& t : tasks) {
    if (!t.on) continue;
    const QString caption = QLatin1String(t.caption);
    // Stopping from the progress callback returns what has been done so far, with ok left as it
    // is.
    if (progress && !progress(index++, total, caption)) return res;
    res.log << caption;
    QSqlQuery q(db);
    if (!q.exec(QLatin1String(t.sql))) {
      res.ok = false;
      res.error = q.lastError().text();
      res.log << QStringLiteral("  ") + res.error;
      Log(QStringLiteral("System Error"), res.error, lkError);
      return res;
    }
    *t.count = q.numRowsAffected();
    res.log << QStringLiteral("  %1 record(s) deleted").arg(*t.count);
  }
  if (job.compact) {
    const QString caption = QStringLiteral("Compact database");
    if (progress && !progress(index++, total, caption)) return res;
    res.log << caption;
    // VACUUM rewrites the file in place under SQLite's own journal: the old content stays whole
    // until the new one is committed, so a failure on the way leaves the library as it was.
    QSqlQuery q(db);
    // The checkpoint moves the write-ahead log into the main file, so the sizes measured before
    // and after cover the whole database. Its result is not checked.
    q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    res.sizeBefore = FileSize(lib.FileName());
    if (!q.exec(QStringLiteral("VACUUM"))) {
      res.ok = false;
      res.error = q.lastError().text();
      res.log << QStringLiteral("  ") + res.error;
      Log(QStringLiteral("System Error"), res.error, lkError);
      return res;
    }
    q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    res.sizeAfter = FileSize(lib.FileName());
    // Example line: "lib.db : 1,048,576 bytes -> 524,288 bytes"; a missing file shows as -1.
    res.log << QStringLiteral("  ") + QFileInfo(lib.FileName()).fileName() + QStringLiteral(" : ") +
                   Grouped(res.sizeBefore) + QStringLiteral(" bytes -> ") + Grouped(res.sizeAfter) +
                   QStringLiteral(" bytes");
  }
  return res;
}

// ---------------------------------------------------------------------------------------------------
// Modify key fields.

std::vector<TLibIdName> LibArtistList(TdmLIB& lib) {
  std::vector<TLibIdName> list;
  if (!lib.IsOpen()) return list;
  QSqlQuery q(lib.Db());
  q.setForwardOnly(true);
  if (q.exec(QStringLiteral("SELECT id, name FROM art ORDER BY name, id")))
    while (q.next()) list.push_back({q.value(0).toInt(), Text(q.value(1))});
  return list;
}

std::vector<TLibIdName> LibAlbumList(TdmLIB& lib, int artistId) {
  std::vector<TLibIdName> list;
  if (!lib.IsOpen()) return list;
  QSqlQuery q(lib.Db());
  q.setForwardOnly(true);
  q.prepare(QStringLiteral("SELECT id, name FROM alb WHERE art_id=? ORDER BY id"));
  q.addBindValue(artistId);
  if (q.exec())
    while (q.next()) list.push_back({q.value(0).toInt(), Text(q.value(1))});
  return list;
}

std::vector<TLibIdName> LibVolumeList(TdmLIB& lib) {
  std::vector<TLibIdName> list;
  if (!lib.IsOpen()) return list;
  QSqlQuery q(lib.Db());
  q.setForwardOnly(true);
  // Each label reads as drive [serial] type (volume) name.
  if (q.exec(QStringLiteral("SELECT id, drive, serial, type, volume, name FROM vol ORDER BY id")))
    while (q.next())
      list.push_back({q.value(0).toInt(), Text(q.value(1)) + QStringLiteral(" [") + Text(q.value(2)) +
                                              QStringLiteral("] ") + Text(q.value(3)) + QStringLiteral(" (") +
                                              Text(q.value(4)) + QStringLiteral(") ") + Text(q.value(5))});
  return list;
}

namespace {

// The columns of alb an album copy takes over (all but its id and its artist).
QString AlbumCopyColumns(QSqlDatabase db) {
  // Taken from the table's schema at run time, so a column added to alb is copied without any
  // change here.
  QStringList cols;
  const QSqlRecord rec = db.record(QStringLiteral("alb"));
  for (int i = 0; i < rec.count(); ++i) {
    const QString name = rec.fieldName(i);
    if (name != QLatin1String("id") && name != QLatin1String("art_id")) cols << name;
  }
  return cols.join(u',');
}

}  // namespace

TLibJobResult LibModifyKeyFields(TdmLIB& lib, const QList<qint64>& ids, const TLibModifyJob& job, int* newArtistId,
                                 int* newAlbumId) {
  TLibJobResult res;
  if (newArtistId) *newArtistId = -1;
  if (newAlbumId) *newAlbumId = -1;
  auto fail = [&](const QString& text) {
    res.ok = false;
    res.error = text;
    Log(QStringLiteral("Modify key fields"), text, lkError);
    return res;
  };
  if (!lib.IsOpen()) return fail(QStringLiteral("The library is not open"));
  QSqlDatabase db = lib.Db();
  QSqlQuery q(db);
  // Returns the first column of the first row; an error or an empty result gives a null variant,
  // which toInt reads as 0.
  auto one = [&](const QString& sql, const QVariantList& binds) -> QVariant {
    QString e;
    return ExecLibSql(q, sql, binds, &e) && q.next() ? q.value(0) : QVariant();
  };
  // Names are trimmed and cut to 100 characters.
  const QString name = job.newArtist.trimmed().left(100);
  const QString album = job.newAlbum.trimmed().left(100);
  // Existing-ids mode: before anything is written, the album must belong to the chosen artist and
  // the volume must exist.
  if (!job.newMode) {
    if (!job.setArtistAlbum && !job.setVolume) return res;
    if (job.setArtistAlbum &&
        one(QStringLiteral("SELECT count(*) FROM alb WHERE id=? AND art_id=?"), {job.albumId, job.artistId}).toInt() != 1)
      return fail(QStringLiteral("The album is not one of the artist's"));
    if (job.setVolume && one(QStringLiteral("SELECT count(*) FROM vol WHERE id=?"), {job.volumeId}).toInt() != 1)
      return fail(QStringLiteral("The volume is not in the library"));
  } else {
    // New-names mode: an album given without a new artist needs its owner artist to exist.
    if (name.isEmpty() && album.isEmpty()) return res;
    if (name.isEmpty() && one(QStringLiteral("SELECT count(*) FROM art WHERE id=?"), {job.ownerArtistId}).toInt() != 1)
      return fail(QStringLiteral("The album's artist is not in the library"));
  }
  TSavepoint unit(db, "libmodify");
  if (!unit.Open()) return fail(unit.Error());
  QString error;
  // Any failure after the savepoint opens undoes every insert and update and clears the row
  // results.
  auto rollback = [&](const QString& why) {
    unit.Rollback();
    res.rows.clear();
    res.done = res.skipped = 0;
    return fail(why);
  };
  int artId = -1, albId = -1;
  if (job.newMode && !name.isEmpty()) {
    // The sort name follows the user's prefix settings.
    const QString sortName =
        TLIBUpdater::SortName(name, gVars().lib_altartupto.split(u';', Qt::SkipEmptyParts), gVars().lib_altartthe);
    if (!ExecLibSql(q, QStringLiteral("INSERT INTO art (name, altname) VALUES (?, ?)"), {name, sortName.left(100)}, &error))
      return rollback(error);
    artId = q.lastInsertId().toInt();
  }
  if (job.newMode && !album.isEmpty()) {
    // A new album goes under the new artist when one was created, otherwise under ownerArtistId.
    if (!ExecLibSql(q, QStringLiteral("INSERT INTO alb (art_id, name) VALUES (?, ?)"),
                    {artId >= 0 ? artId : job.ownerArtistId, album}, &error))
      return rollback(error);
    albId = q.lastInsertId().toInt();
  }
  // Albums made for the new artist from the tracks' old ones: old album id -> new album id.
  std::map<int, int> albumCopies;
  const QString copyColumns = AlbumCopyColumns(db);
  QSqlQuery read(db), upd(db);
  for (qint64 id : ids) {
    TLibRowResult r;
    r.trackId = id;
    if (!ExecLibSql(read, QStringLiteral("SELECT trk.alb_id, vol.drive, trk.path, trk.file FROM trk LEFT JOIN vol ON "
                                         "vol.id=trk.vol_id WHERE trk.id=?"),
                    {id}, &error))
      return rollback(error);
    if (!read.next()) {
      r.status = TLibRowStatus::Skipped;
      r.message = QStringLiteral("The track is no longer in the library");
      res.rows.push_back(r);
      continue;
    }
    const int oldAlb = read.value(0).toInt();
    r.file = TdmLIB::GetFileName(Text(read.value(1)), Text(read.value(2)), Text(read.value(3)));
    read.finish();
    QStringList sets;
    QVariantList binds;
    if (!job.newMode) {
      if (job.setArtistAlbum) {
        sets << QStringLiteral("art_id=?") << QStringLiteral("alb_id=?");
        binds << job.artistId << job.albumId;
      }
      if (job.setVolume) {
        sets << QStringLiteral("vol_id=?");
        binds << job.volumeId;
      }
    } else {
      if (artId >= 0) {
        sets << QStringLiteral("art_id=?");
        binds << artId;
      }
      int targetAlb = albId;
      // Happens only when a new artist is created without a new album.
      if (targetAlb < 0 && artId >= 0) {
        // The track leaves its artist: it takes its album along as a copy under the new artist.
        auto it = albumCopies.find(oldAlb);
        if (it == albumCopies.end()) {
          if (!ExecLibSql(q,
                          QStringLiteral("INSERT INTO alb (art_id,") + copyColumns + QStringLiteral(") SELECT ?,") +
                              copyColumns + QStringLiteral(" FROM alb WHERE id=?"),
                          {artId, oldAlb}, &error))
            return rollback(error);
          // No row copied means the track's old album id has no row in alb.
          if (q.numRowsAffected() != 1) return rollback(QStringLiteral("The track's album is not in the library"));
          // Each old album is copied once, and later tracks from it reuse the copy; five tracks
          // from two albums make two copies.
          it = albumCopies.emplace(oldAlb, q.lastInsertId().toInt()).first;
        }
        targetAlb = it->second;
      }
      if (targetAlb >= 0) {
        sets << QStringLiteral("alb_id=?");
        binds << targetAlb;
      }
    }
    binds << id;
    // sets always holds at least one assignment here, because the early returns above leave every
    // track at least one change to make.
    if (!ExecLibSql(upd, QStringLiteral("UPDATE trk SET ") + sets.join(u',') + QStringLiteral(" WHERE id=?"), binds,
                    &error))
      return rollback(error);
    r.status = TLibRowStatus::Done;
    res.rows.push_back(r);
    ++res.done;
  }
  if (!unit.Release()) return rollback(unit.Error());
  // Skipped rows are counted only after the release, since a rollback clears the rows.
  for (const TLibRowResult& r : res.rows)
    if (r.status == TLibRowStatus::Skipped) ++res.skipped;
  if (newArtistId) *newArtistId = artId;
  if (newAlbumId) *newAlbumId = albId;
  return res;
}

}  // namespace zeb
