#pragma once
// Whole-file reads and writes for the tests.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

// The bytes of the file, empty when it cannot be read.
inline QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the file with the bytes; a file that cannot be written fails the test.
inline void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <csignal>
#include <sys/resource.h>

// The temporary files a writer of file may have left beside it (names beginning with file's name
// and ending in "~").
inline QStringList Leftovers(const QString& file) {
  const QFileInfo info(file);
  return QDir(info.absolutePath())
      .entryList({info.fileName() + QStringLiteral("*~")}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// While it lives, no file of this process grows past limit bytes (a full disk, as the writers see
// it: the write that would pass the limit fails).
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit now = {limit, old_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &now);
  }
  ~TFileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old_); }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  struct rlimit old_ {};
};

// n bytes of repeatable noise (the same seed gives the same bytes).
inline QByteArray Noise(qsizetype n, quint32 seed) {
  QByteArray b(n, '\0');
  QRandomGenerator g(seed);
  for (char& c : b) c = char(g.generate());
  return b;
}
