#pragma once
// Writing a file without ever losing the old one: the complete new content goes to "name~" in the
// same folder, is flushed to disk and given the old file's permissions, and is then renamed over the
// old name in one step. On any error the "~" file is removed and the original stays untouched.
#include <QFile>
#include <QString>

namespace zeb {

class TSafeFileWriter {
 public:
  explicit TSafeFileWriter(QString target);
  ~TSafeFileWriter();  // abandons the temporary file unless Commit succeeded
  TSafeFileWriter(const TSafeFileWriter&) = delete;
  TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

  bool Open();                  // creates "target~"
  QFile& File() { return tmp_; }
  bool Write(QByteArrayView bytes);
  bool Commit();                // flush, fsync, copy permissions, rename over target
  void Abandon();
  QString ErrorString() const { return error_; }
  QString TempName() const { return tmpName_; }

 private:
  QString target_;
  QString tmpName_;
  QFile tmp_;
  QString error_;
  bool done_ = false;
};

// Replaces the whole file with bytes through TSafeFileWriter. Returns false and sets *error on failure.
bool SafeWriteFile(const QString& path, QByteArrayView bytes, QString* error = nullptr);

}  // namespace zeb
