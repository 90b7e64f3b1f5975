/*
 * Connects the library database to tag saves and file renames made elsewhere in the program. One
 * static hook object is installed through the two setter functions. It passes each event to
 * LibUpdateFromTag or LibRenameFile, but only when a library is open, and it opens the default
 * library file on demand only when that file already exists. LibRenameFile turns both paths into a
 * volume id, a path below the mount point and a file name. It then moves the trk rows of a folder
 * by path prefix, or the row of a single file by its exact key, inside a transaction that first
 * drops any row already standing at the destination.
 */
#include "library/lib_hooks.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include "app/base/event_log.h"
#include "app/base/file_rename.h"
#include "formats/tag_uni.h"
#include "library/lib_db.h"
#include "library/lib_updater.h"
#include "library/lib_volume.h"

namespace zeb {

namespace {

// Locates a file's row in trk. volId stays negative when the mount point has no volume row, and
// LibRenameFile reads that as nothing stored there.
struct TRowKey {
  int volId = -1;
  QString root, path, file;
};

// Volume, path below the mount point (with a trailing '/', empty in the root) and name of a file.
TRowKey KeyOf(TdmLIB& lib, const QString& name, const TLibDriveInfo& drive) {
  TRowKey key;
  key.root = drive.root;
  key.volId = LibVolumeOfDrive(lib, drive.root);
  key.path = LibPathBelow(name, drive.root);
  key.file = QFileInfo(name).fileName();
  return key;
}

// Logs the query's last error with the file names as context and always returns false, so a
// statement can end as `return q.exec() || Logged(...)`.
bool Logged(const QSqlQuery& q, const QString& info) {
  Log(q.lastError().text(), info, lkError);
  return false;
}

class TLibHooks : public ITagSavedHook, public ILibRenameHook {
 public:
  void TagSaved(const QString& file, const TUNItag& tag) override {
    if (TdmLIB* lib = Library()) LibUpdateFromTag(*lib, file, tag);
  }
  void LibRenameFile(const QString& from, const QString& to) override {
    if (TdmLIB* lib = Library()) zeb::LibRenameFile(*lib, from, to);
  }

 private:
  // Returns the module's library, opening it if needed. Null means the library cannot be had, and
  // the hook then does nothing.
  static TdmLIB* Library() {
    TdmLIB& lib = dmLIB();
    if (lib.IsOpen()) return &lib;
    // The hooks never create a library nobody asked for.
    if (!QFileInfo::exists(TdmLIB::DefaultFile())) return nullptr;
    return lib.Open() ? &lib : nullptr;
  }
};

// A single function-local instance, so the uninstall function compares against the same pointer
// that install set.
TLibHooks& Hooks() {
  static TLibHooks hooks;
  return hooks;
}

}  // namespace

bool LibRenameFile(TdmLIB& lib, const QString& from, const QString& to) {
  // Renaming a file onto itself changes no row, and a closed library has no rows to change; both
  // count as success.
  if (from == to || !lib.IsOpen()) return true;
  const TLibDriveInfo oldDrive = LibDriveInfo(from);
  const TLibDriveInfo newDrive = LibDriveInfo(to);
  const TRowKey o = KeyOf(lib, from, oldDrive);
  // A source on a mount point with no volume row has no rows to move.
  if (o.volId < 0) return true;
  TRowKey n = KeyOf(lib, to, newDrive);
  QSqlQuery q(lib.Db());
  // A move onto another mount point that has no volume yet only adds that volume, binding null
  // drive fields as empty strings. The track rows stay under the old volume.
  if (oldDrive.root != newDrive.root && n.volId < 0) {
    q.prepare(QStringLiteral("INSERT INTO vol (drive, serial, volume, type) VALUES (?, ?, ?, ?)"));
    for (const QString& v : {newDrive.root, newDrive.serial, newDrive.label, newDrive.type})
      q.addBindValue(v.isNull() ? QStringLiteral("") : v);
    return q.exec() || Logged(q, to);
  }
  if (n.volId < 0) n.volId = o.volId;
  // The test looks at `to` because the move has already taken place. A symlink to a folder is
  // handled like a single file.
  if (QFileInfo(to).isDir() && !QFileInfo(to).isSymLink()) {
    // A folder: every row below it follows.
    const QString oldPrefix = o.path + o.file + u'/';
    const QString newPrefix = n.path + n.file + u'/';
    q.prepare(QStringLiteral("UPDATE trk SET path = ? || substr(path, ?), vol_id = ? "
                             "WHERE vol_id = ? AND substr(path, 1, ?) = ?"));
    q.addBindValue(newPrefix);
    // SQLite's substr is 1-based, so size+1 is the first character after the old prefix.
    q.addBindValue(oldPrefix.size() + 1);
    q.addBindValue(n.volId);
    q.addBindValue(o.volId);
    q.addBindValue(oldPrefix.size());
    q.addBindValue(oldPrefix);
    return q.exec() || Logged(q, from + QStringLiteral("\n=>\n") + to);
  }
  // The delete and the update commit together, so a failure leaves both the replaced row and the
  // moved row unchanged.
  QSqlDatabase db = lib.Db();
  db.transaction();
  // A row still standing for a file the move replaced describes a file that is gone.
  q.prepare(QStringLiteral("DELETE FROM trk WHERE vol_id=? AND path=? AND file=?"));
  q.addBindValue(n.volId);
  q.addBindValue(n.path);
  q.addBindValue(n.file);
  bool ok = q.exec();
  if (ok) {
    q.prepare(QStringLiteral("UPDATE trk SET file=?, path=?, vol_id=? WHERE vol_id=? AND path=? AND file=?"));
    for (const QVariant& v : {QVariant(n.file), QVariant(n.path), QVariant(n.volId), QVariant(o.volId),
                              QVariant(o.path), QVariant(o.file)})
      q.addBindValue(LibBindValue(v));
    ok = q.exec();
  }
  if (!ok) {
    db.rollback();
    return Logged(q, from + QStringLiteral("\n=>\n") + to);
  }
  return db.commit();
}

bool LibUpdateFromTag(TdmLIB& lib, const QString& file, const TUNItag& tag) {
  // A closed library has nothing to update; this is reported as success.
  if (!lib.IsOpen()) return true;
  TLIBUpdater updater(lib);
  return updater.UpdateFromTag(file, tag);
}

void InstallLibraryHooks() {
  SetTagSavedHook(&Hooks());
  SetLibRenameHook(&Hooks());
}

void UninstallLibraryHooks() {
  if (TagSavedHook() == &Hooks()) SetTagSavedHook(nullptr);
  if (LibRenameHook() == &Hooks()) SetLibRenameHook(nullptr);
}

}  // namespace zeb
