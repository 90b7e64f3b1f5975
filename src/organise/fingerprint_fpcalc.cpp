/*
 * Finds and runs the fpcalc tool as a child process and parses its raw fingerprint.
 * TFingerprintCache keeps fingerprints keyed by path and checked against size and modification
 * time. The cache loads its file when constructed, and Get runs fpcalc only on a miss or a changed
 * file, marking the cache changed. Save, or the destructor when something changed, writes the
 * whole table back through SafeWriteFile.
 */
#include "organise/fingerprint_fpcalc.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "app/base/paths.h"
#include "app/base/safe_file.h"

namespace zeb {

QString FpcalcProgram() {
  const QString local = ProgramFolder() + QStringLiteral("Bin/fpcalc");
  // A copy in the program folder wins over one on PATH, but only when it is executable.
  if (QFileInfo(local).isExecutable()) return local;
  return QStandardPaths::findExecutable(QStringLiteral("fpcalc"));
}

std::vector<std::uint32_t> RunFpcalc(const QString& file, int timeoutMs) {
  const QString program = FpcalcProgram();
  if (program.isEmpty()) return {};
  QProcess p;
  // Standard input is the null device, so the child never waits for input.
  p.setStandardInputFile(QProcess::nullDevice());
  // "--" ends the options: a file name starting with "-" stays a file name.
  p.start(program, {QStringLiteral("-raw"), QStringLiteral("-length"), QStringLiteral("120"), QStringLiteral("--"), file});
  if (!p.waitForStarted(10000)) return {};
  // On timeout the process is killed and given up to five more seconds to end; the result is
  // empty.
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished(5000);
    return {};
  }
  // fpcalc ends with a non-zero status when the last frame of a file is cut short, after printing a
  // good fingerprint of everything before it: the output decides.
  if (p.exitStatus() != QProcess::NormalExit) return {};
  std::vector<std::uint32_t> out;
  for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
    if (!line.startsWith("FINGERPRINT=")) continue;
    for (const QByteArray& item : line.mid(12).trimmed().split(',')) {
      bool ok = false;
      const qlonglong v = item.toLongLong(&ok);
      // One item that is not a number discards the whole fingerprint instead of keeping part of
      // it.
      if (!ok) return {};
      // Negative values wrap to the same 32-bit pattern; e.g. -1 gives 0xFFFFFFFF.
      out.push_back(std::uint32_t(v));
    }
  }
  return out;
}

TFingerprintCache::TFingerprintCache(QString cacheFile) : file_(std::move(cacheFile)) {
  if (file_.isEmpty()) file_ = ProgramFolder() + QStringLiteral("fingerprints.cache");
  Load();
}

TFingerprintCache::~TFingerprintCache() {
  if (dirty_) Save();
}

void TFingerprintCache::Load() {
  QFile f(file_);
  if (!f.open(QIODevice::ReadOnly)) return;
  QDataStream in(&f);
  quint32 magic = 0, count = 0;
  in >> magic >> count;
  // A file with another magic number, or one cut before the count, leaves the cache empty.
  if (magic != 0x5A465031 || in.status() != QDataStream::Ok) return;
  for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
    QString path;
    qint64 size = 0, mtime = 0;
    quint32 n = 0;
    in >> path >> size >> mtime >> n;
    // A count over 100000 is taken as damage and reading stops, so it cannot allocate a huge
    // vector; entries read before it are kept.
    if (in.status() != QDataStream::Ok || n > 100000) break;
    TEntry e;
    e.size = size;
    e.mtime = mtime;
    e.print.resize(n);
    for (quint32 k = 0; k < n; ++k) in >> e.print[k];
    // An entry cut short by the end of the file is dropped.
    if (in.status() == QDataStream::Ok) entries_.insert(path, std::move(e));
  }
}

bool TFingerprintCache::Save() {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out << quint32(0x5A465031) << quint32(entries_.size());
  for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
    out << it.key() << qint64(it->size) << qint64(it->mtime) << quint32(it->print.size());
    for (std::uint32_t v : it->print) out << v;
  }
  QDir().mkpath(QFileInfo(file_).absolutePath());
  // dirty_ stays true when writing fails, so the destructor tries again.
  dirty_ = !SafeWriteFile(file_, bytes);
  return !dirty_;
}

std::vector<std::uint32_t> TFingerprintCache::Get(const QString& file) {
  const QFileInfo info(file);
  if (!info.isFile()) return {};
  const std::int64_t size = info.size();
  const std::int64_t mtime = info.lastModified().toMSecsSinceEpoch();
  auto it = entries_.find(file);
  // A cached print is used only when both size and time still match.
  if (it != entries_.end() && it->size == size && it->mtime == mtime) return it->print;
  TEntry e;
  e.size = size;
  e.mtime = mtime;
  // An empty result from a failed run is stored too, so that file is not decoded again until its
  // size or time changes.
  e.print = RunFpcalc(file);
  ++computed_;
  dirty_ = true;
  entries_.insert(file, e);
  return e.print;
}

}  // namespace zeb
