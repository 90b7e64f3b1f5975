/*
 * Keeps the playlist tree in table pls and its entries in table plf, using bound-parameter SQL on
 * the library's connection. Read helpers return an empty result or false on a database error.
 * Changes that touch several rows run inside the local TTransaction: any failure part way returns
 * -1 or false, and the destructor rolls back the work already done. The tree walks use a seen set,
 * so a looping parent chain ends. FindTrackByFileName maps a full file name to a track id, and
 * ImportPlaylistEntries uses it to fill a playlist from parsed file names.
 */
#include "library/lib_playlists.h"

#include <QSet>
#include <QSqlQuery>

#include <algorithm>
#include <functional>

#include "app/base/event_log.h"
#include "app/base/messages.h"
#include "library/lib_db.h"

namespace zeb {

namespace {

// A transaction that rolls back unless committed.
class TTransaction {
 public:
  // open_ records whether transaction() succeeded. If it did not, Commit reports failure and the
  // destructor does nothing.
  explicit TTransaction(TdmLIB& lib) : db_(lib.Db()) { open_ = db_.transaction(); }
  ~TTransaction() {
    if (open_) db_.rollback();
  }
  // open_ is cleared before committing, so the destructor never rolls back a committed
  // transaction. A failed commit is rolled back here, and a second call returns false.
  bool Commit(QString* error) {
    if (!open_) {
      if (error) *error = QStringLiteral("cannot start a transaction");
      return false;
    }
    open_ = false;
    if (db_.commit()) return true;
    if (error) *error = QStringLiteral("cannot commit the change");
    db_.rollback();
    return false;
  }

 private:
  QSqlDatabase db_;
  bool open_ = false;
};

// affected is written only on success, so a DELETE that matched nothing succeeds with 0.
bool Exec(TdmLIB& lib, const QString& sql, const QVariantList& binds, QString* error, int* affected = nullptr) {
  QSqlQuery q(lib.Db());
  if (!ExecLibSql(q, sql, binds, error)) return false;
  if (affected) *affected = q.numRowsAffected();
  return true;
}

// These existence checks pass nullptr for the error, so a database error reads the same as "no
// such row".
bool PlaylistExists(TdmLIB& lib, int id) {
  QSqlQuery q(lib.Db());
  return ExecLibSql(q, QStringLiteral("SELECT 1 FROM pls WHERE id = ?"), {id}, nullptr) && q.next();
}

bool TrackExists(TdmLIB& lib, qint64 id) {
  QSqlQuery q(lib.Db());
  return ExecLibSql(q, QStringLiteral("SELECT 1 FROM trk WHERE id = ?"), {id}, nullptr) && q.next();
}

bool PairExists(TdmLIB& lib, int plsId, qint64 trkId) {
  QSqlQuery q(lib.Db());
  return ExecLibSql(q, QStringLiteral("SELECT 1 FROM plf WHERE pls_id = ? AND trk_id = ?"), {plsId, trkId}, nullptr) &&
         q.next();
}

// Appends the pair unless the track is gone or the pair exists: 1 added, 0 skipped, -1 error.
int AddPair(TdmLIB& lib, int plsId, qint64 trkId, QString* error) {
  // The pair check runs before the insert, so the same id given twice is added once: ids {5, 5}
  // give 1 and then 0.
  if (!TrackExists(lib, trkId) || PairExists(lib, plsId, trkId)) return 0;
  return Exec(lib, QStringLiteral("INSERT INTO plf (pls_id, trk_id) VALUES (?, ?)"), {plsId, trkId}, error) ? 1 : -1;
}

// For id 7 the text is the msgLLER message followed by "(playlist 7)".
QString NoPlaylist(int id) { return QStringLiteral("%1 (playlist %2)").arg(GetMsg(QStringLiteral("msgLLER"))).arg(id); }

}  // namespace

// playlist is written only when the row is found. On false it is left as passed in.
bool LoadPlaylist(TdmLIB& lib, int id, TLibPlaylist* playlist) {
  QSqlQuery q(lib.Db());
  if (!ExecLibSql(q, QStringLiteral("SELECT id, parent_id, name, other FROM pls WHERE id = ?"), {id}, nullptr) || !q.next())
    return false;
  playlist->id = q.value(0).toInt();
  playlist->parent_id = q.value(1).toInt();
  playlist->name = q.value(2).toString();
  playlist->other = q.value(3).toString();
  return true;
}

std::vector<TLibPlaylist> PlaylistChildren(TdmLIB& lib, int parentId) {
  std::vector<TLibPlaylist> out;
  QSqlQuery q(lib.Db());
  if (!ExecLibSql(q, QStringLiteral("SELECT id, parent_id, name, other FROM pls WHERE parent_id = ? ORDER BY id"), {parentId},
                  nullptr))
    return out;
  while (q.next()) out.push_back({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString(), q.value(3).toString()});
  return out;
}

// seen starts with id, so a chain looping back to the start stops there. Each id is listed before
// its own children, and DeletePlaylist reverses that order. Every visited playlist costs one
// query.
QList<int> PlaylistDescendants(TdmLIB& lib, int id) {
  QList<int> out;
  QSet<int> seen = {id};
  std::function<void(int)> walk = [&](int parent) {
    for (const TLibPlaylist& p : PlaylistChildren(lib, parent)) {
      if (seen.contains(p.id)) continue;
      seen.insert(p.id);
      out << p.id;
      walk(p.id);
    }
  };
  walk(id);
  return out;
}

// Only integers formatted by QString::number enter this SQL text. For playlist 3 with children 4
// and 6, where 4 has child 9, nested gives "plf.pls_id IN (3,4,9,6)".
TLibWhere PlaylistCondition(TdmLIB& lib, int id, bool nested) {
  TLibWhere w;
  if (!nested) {
    w.sql = QStringLiteral("plf.pls_id = ") + QString::number(id);
    return w;
  }
  // The ids are the database's own integers.
  QStringList ids = {QString::number(id)};
  for (int d : PlaylistDescendants(lib, id)) ids << QString::number(d);
  w.sql = QStringLiteral("plf.pls_id IN (") + ids.join(u',') + u')';
  return w;
}

// seen keeps a playlist reached twice from being listed twice. Only playlists reachable from
// parent 0 appear. Example: top-level "Rock" with child "Live" gives "Rock" at level 0 and "
// Live" at level 1.
std::vector<TLibPlaylistItem> ActivePlaylistList(TdmLIB& lib) {
  std::vector<TLibPlaylistItem> out;
  QSet<int> seen;
  std::function<void(const TLibPlaylist&, int)> add = [&](const TLibPlaylist& p, int level) {
    if (seen.contains(p.id)) return;
    seen.insert(p.id);
    out.push_back({QString(level * 2, u' ') + p.name, p.id, level});
    for (const TLibPlaylist& c : PlaylistChildren(lib, p.id)) add(c, level + 1);
  };
  for (const TLibPlaylist& p : PlaylistChildren(lib, 0)) add(p, 0);
  return out;
}

QList<int> FindPlaylists(TdmLIB& lib, const QString& name) {
  QList<int> out;
  QSqlQuery q(lib.Db());
  // pls.name compares without regard to letter case.
  if (ExecLibSql(q, QStringLiteral("SELECT id FROM pls WHERE name = ? ORDER BY id"), {name}, nullptr))
    while (q.next()) out << q.value(0).toInt();
  return out;
}

// The name is compared as passed, untrimmed, while CreatePlaylist stores the trimmed name.
// CreatePlaylist does not consult this, so a caller that wants unique names checks first.
bool PlaylistNameTaken(TdmLIB& lib, int parentId, const QString& name) {
  QSqlQuery q(lib.Db());
  return ExecLibSql(q, QStringLiteral("SELECT 1 FROM pls WHERE parent_id = ? AND name = ?"), {parentId, name}, nullptr) &&
         q.next();
}

// Returns 0 both for an empty playlist and on a database error.
int PlaylistTrackCount(TdmLIB& lib, int id) {
  QSqlQuery q(lib.Db());
  return ExecLibSql(q, QStringLiteral("SELECT count(*) FROM plf WHERE pls_id = ?"), {id}, nullptr) && q.next()
             ? q.value(0).toInt()
             : 0;
}

// The trimmed name is stored, so "  Jazz " becomes "Jazz". parentId 0 skips the existence check.
// The new id comes from lastInsertId.
int CreatePlaylist(TdmLIB& lib, const QString& name, int parentId, QString* error) {
  if (name.trimmed().isEmpty()) {
    if (error) *error = QStringLiteral("a playlist needs a name");
    return -1;
  }
  if (parentId != 0 && !PlaylistExists(lib, parentId)) {
    if (error) *error = NoPlaylist(parentId);
    return -1;
  }
  QSqlQuery q(lib.Db());
  if (!ExecLibSql(q, QStringLiteral("INSERT INTO pls (parent_id, name, other) VALUES (?, ?, '')"), {parentId, name.trimmed()},
                  error))
    return -1;
  return q.lastInsertId().toInt();
}

// The notes are stored untrimmed. An affected-row count of 0 means no playlist had that id, and
// that fails with the msgLLER text.
bool SetPlaylistProperties(TdmLIB& lib, int id, const QString& name, const QString& other, QString* error) {
  if (name.trimmed().isEmpty()) {
    if (error) *error = QStringLiteral("a playlist needs a name");
    return false;
  }
  int n = 0;
  if (!Exec(lib, QStringLiteral("UPDATE pls SET name = ?, other = ? WHERE id = ?"), {name.trimmed(), other, id}, error, &n))
    return false;
  if (n == 0 && error) *error = NoPlaylist(id);
  return n > 0;
}

// The count is 1 plus the descendants: a playlist with two children and one grandchild gives 4.
int DeletePlaylist(TdmLIB& lib, int id, QString* error) {
  if (!PlaylistExists(lib, id)) {
    if (error) *error = NoPlaylist(id);
    return -1;
  }
  QList<int> order = PlaylistDescendants(lib, id);
  // The descendants come parents first: the deepest go first, the playlist itself last.
  std::reverse(order.begin(), order.end());
  order << id;
  // A failed DELETE returns -1, and the destructor of t rolls back the deletions already made.
  TTransaction t(lib);
  for (int p : order)
    if (!Exec(lib, QStringLiteral("DELETE FROM pls WHERE id = ?"), {p}, error)) return -1;
  if (!t.Commit(error)) return -1;
  return int(order.size());
}

// The checks run in this order, and the first that fails sets *why. A newParent of 0 skips the
// existence check, because 0 is the top level.
bool CanMovePlaylist(TdmLIB& lib, int id, int newParent, QString* why) {
  TLibPlaylist p;
  auto fail = [why](const QString& text) {
    if (why) *why = text;
    return false;
  };
  if (!LoadPlaylist(lib, id, &p)) return fail(NoPlaylist(id));
  if (newParent == id) return fail(QStringLiteral("a playlist cannot be moved onto itself"));
  if (newParent == p.parent_id) return fail(QStringLiteral("the playlist is there already"));
  if (newParent != 0 && !PlaylistExists(lib, newParent)) return fail(NoPlaylist(newParent));
  // Without this test the tree would gain a loop: moving 3 below its child 4 would make each the
  // other's parent, and neither would be reachable from the top level.
  if (PlaylistDescendants(lib, id).contains(newParent))
    return fail(QStringLiteral("a playlist cannot be moved below one of its own sub-playlists"));
  return true;
}

bool MovePlaylist(TdmLIB& lib, int id, int newParent, QString* error) {
  // When the move is refused, *error receives CanMovePlaylist's reason.
  if (!CanMovePlaylist(lib, id, newParent, error)) return false;
  return Exec(lib, QStringLiteral("UPDATE pls SET parent_id = ? WHERE id = ?"), {newParent, id}, error);
}

// The result counts inserted pairs, not ids given: ids {1, 2, 2, 99}, where 99 is gone and 1 is
// already present, give 1.
int AddPlaylistTracks(TdmLIB& lib, int plsId, const QList<qint64>& trkIds, QString* error) {
  if (!PlaylistExists(lib, plsId)) {
    if (error) *error = NoPlaylist(plsId);
    return -1;
  }
  TTransaction t(lib);
  int added = 0;
  for (qint64 trk : trkIds) {
    const int r = AddPair(lib, plsId, trk, error);
    if (r < 0) return -1;
    added += r;
  }
  return t.Commit(error) ? added : -1;
}

// The playlist is not checked, so an unknown plsId removes nothing and returns 0. Ids not in the
// playlist add 0.
int RemovePlaylistTracks(TdmLIB& lib, int plsId, const QList<qint64>& trkIds, QString* error) {
  TTransaction t(lib);
  int removed = 0;
  for (qint64 trk : trkIds) {
    int n = 0;
    if (!Exec(lib, QStringLiteral("DELETE FROM plf WHERE pls_id = ? AND trk_id = ?"), {plsId, trk}, error, &n)) return -1;
    removed += n;
  }
  return t.Commit(error) ? removed : -1;
}

// For each track the pair is added to toPls before the delete from fromPls, so the track is never
// in neither playlist. A track that AddPair skips (gone or already in toPls) is still removed from
// fromPls. fromPls is not checked, and when it equals toPls nothing is deleted.
int MovePlaylistTracks(TdmLIB& lib, int fromPls, int toPls, const QList<qint64>& trkIds, QString* error) {
  if (!PlaylistExists(lib, toPls)) {
    if (error) *error = NoPlaylist(toPls);
    return -1;
  }
  TTransaction t(lib);
  int added = 0;
  for (qint64 trk : trkIds) {
    const int r = AddPair(lib, toPls, trk, error);
    if (r < 0) return -1;
    added += r;
    if (fromPls != toPls &&
        !Exec(lib, QStringLiteral("DELETE FROM plf WHERE pls_id = ? AND trk_id = ?"), {fromPls, trk}, error))
      return -1;
  }
  return t.Commit(error) ? added : -1;
}

// Entries come back in plf's rowid order. That is what "the order they were added" in the
// declaration rests on.
QList<qint64> PlaylistTracks(TdmLIB& lib, int id) {
  QList<qint64> out;
  QSqlQuery q(lib.Db());
  if (ExecLibSql(q, QStringLiteral("SELECT trk_id FROM plf WHERE pls_id = ? ORDER BY rowid"), {id}, nullptr))
    while (q.next()) out << q.value(0).toLongLong();
  return out;
}

// The inner joins drop an entry whose track or volume row is missing, so this list can be shorter
// than PlaylistTracks for the same id.
QStringList PlaylistFileNames(TdmLIB& lib, int id) {
  QStringList out;
  QSqlQuery q(lib.Db());
  if (ExecLibSql(q,
                 QStringLiteral("SELECT vol.drive, trk.path, trk.file FROM plf INNER JOIN trk ON trk.id = plf.trk_id "
                                "INNER JOIN vol ON vol.id = trk.vol_id WHERE plf.pls_id = ? ORDER BY plf.rowid"),
                 {id}, nullptr))
    while (q.next()) out << TdmLIB::GetFileName(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
  return out;
}

// Candidates are fetched by the bare file name, the text after the last '/', and then compared by
// full name. A name ending in '/' has an empty file part and gives -1. An exact match returns at
// once. Otherwise the lowest-id track whose folder and file end the name is kept, and the '/' put
// in front makes that match start at a folder boundary.
qint64 FindTrackByFileName(TdmLIB& lib, const QString& fileName) {
  const qsizetype slash = fileName.lastIndexOf(u'/');
  const QString file = fileName.mid(slash + 1);
  if (file.isEmpty()) return -1;
  QSqlQuery q(lib.Db());
  if (!ExecLibSql(q,
                  QStringLiteral("SELECT trk.id, vol.drive, trk.path FROM trk INNER JOIN vol ON vol.id = trk.vol_id "
                                 "WHERE trk.file = ? ORDER BY trk.id"),
                  {file}, nullptr))
    return -1;
  qint64 elsewhere = -1;
  while (q.next()) {
    const QString path = q.value(2).toString();
    if (TdmLIB::GetFileName(q.value(1).toString(), path, file) == fileName) return q.value(0).toLongLong();
    // The same folder below another volume's root: only for a track that lies in a folder, or any
    // file of that name anywhere would do.
    if (elsewhere < 0 && !path.isEmpty() && fileName.endsWith(u'/' + TdmLIB::GetFileName(QString(), path, file)))
      elsewhere = q.value(0).toLongLong();
  }
  return elsewhere;
}

// Each name is looked up, checked against the playlist, then inserted. The same name given twice
// therefore yields added 1 and present 1, because the second check sees the first insert. On a
// database error every insert of this call is rolled back. result is written only after a
// successful commit.
bool ImportPlaylistEntries(TdmLIB& lib, int plsId, const QStringList& files, TLibPlaylistImport* result, QString* error) {
  TLibPlaylistImport r;
  if (!PlaylistExists(lib, plsId)) {
    if (error) *error = NoPlaylist(plsId);
    return false;
  }
  TTransaction t(lib);
  for (const QString& f : files) {
    const qint64 trk = FindTrackByFileName(lib, f);
    if (trk < 0) {
      r.notFound << f;
      Log(GetMsg(QStringLiteral("msgNA")), f, lkWarning);
      continue;
    }
    if (PairExists(lib, plsId, trk)) {
      ++r.present;
      continue;
    }
    if (!Exec(lib, QStringLiteral("INSERT INTO plf (pls_id, trk_id) VALUES (?, ?)"), {plsId, trk}, error)) return false;
    ++r.added;
  }
  if (!t.Commit(error)) return false;
  if (result) *result = r;
  return true;
}

}  // namespace zeb
