#pragma once
// Acoustic fingerprints for the duplicate finder's "Same audio": the fpcalc tool of Chromaprint
// decodes the file and prints the raw fingerprint. It is started with an argument list (never a
// shell) and given a time limit. Fingerprints are cached by path, size and modification time in
// the settings folder, so a second search does not decode the files again.
#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

namespace zeb {

// The fpcalc program (Bin/ of the program folder first, then PATH); empty when there is none.
QString FpcalcProgram();

// Runs fpcalc on file; an empty result when it fails, times out or prints nothing usable.
std::vector<std::uint32_t> RunFpcalc(const QString& file, int timeoutMs = 60000);

class TFingerprintCache {
 public:
  // cacheFile: empty for the default file "fingerprints.cache" in the settings folder.
  explicit TFingerprintCache(QString cacheFile = QString());
  ~TFingerprintCache();  // writes the cache back when it changed
  std::vector<std::uint32_t> Get(const QString& file);
  int Computed() const { return computed_; }
  bool Save();

 private:
  struct TEntry {
    std::int64_t size = -1, mtime = -1;
    std::vector<std::uint32_t> print;
  };
  void Load();
  QString file_;
  QHash<QString, TEntry> entries_;
  bool dirty_ = false;
  int computed_ = 0;
};

}  // namespace zeb
