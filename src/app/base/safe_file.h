#pragma once
// Writing a file without ever losing the old one: the complete new content goes to a temporary file
// of a unique name in the same folder (created with O_EXCL, so no existing file is ever touched), is
// flushed to disk and given the old file's owner, group and permissions, and is then renamed over the
// old name in one step. On any error the temporary file is removed and the original stays untouched.
// A symbolic link is written through: the file it points to is replaced and the link stays a link.
#include <QFile>
#include <QString>

namespace zeb {

class TSafeFileWriter {
 public:
  explicit TSafeFileWriter(QString target);
  ~TSafeFileWriter();  // abandons the temporary file unless Commit succeeded
  TSafeFileWriter(const TSafeFileWriter&) = delete;
  TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

  bool Open();                  // creates the temporary file (and tells the batch journal its name)
  QFile& File() { return tmp_; }
  bool Write(QByteArrayView bytes);
  bool Commit();                // flush, fsync, copy owner and permissions, rename over target
  void Abandon();
  QString ErrorString() const { return error_; }
  QString TempName() const { return tmpName_; }
  QString Target() const { return target_; }  // the file really replaced (a link resolved)

 private:
  QString target_;
  QString tmpName_;
  QFile tmp_;
  QString error_;
  bool done_ = false;
};

// Replaces the whole file with bytes through TSafeFileWriter. Returns false and sets *error on failure.
bool SafeWriteFile(const QString& path, QByteArrayView bytes, QString* error = nullptr);

// The file a write of path changes: a symbolic link (or a chain of them) is followed to the file it
// points to, which need not exist yet. Anything else is path itself.
QString WriteTarget(const QString& path);

// Creates a new, empty file of a unique name beside path with O_CREAT|O_EXCL and mode 0600, and opens
// it into *file for reading and writing; *name receives its path (an opened QFile does not keep
// it). The name is path's file name followed by ".~zeb", eight
// random characters and "~" (a shortened file name when the whole would be too long), a pattern no
// other program uses. False, with *error set, when no such file could be created.
bool CreateUniqueBeside(const QString& path, QFile* file, QString* name, QString* error);
// True for a name CreateUniqueBeside makes.
bool IsUniqueTemporaryName(const QString& fileName);

}  // namespace zeb
