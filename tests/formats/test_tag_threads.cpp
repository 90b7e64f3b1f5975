// Readers on worker threads: each with its own TUNItag and a copy of the options taken when it
// started, while the window's thread keeps changing the program's settings record.
#include "test_files.h"
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QTemporaryDir>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "app/base/event_log.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "formats/tag_uni.h"

using namespace zeb;

namespace {

// Failed reads log from the worker; without an application object the entry is kept right there.
class LockedSink : public ILogSink {
 public:
  void logAdd(const QString&, const QString&, int, bool) override {
    const std::lock_guard lock(mutex_);
    ++count_;
  }

 private:
  std::mutex mutex_;
  int count_ = 0;
};

// Every fixture the readers know, plus a missing file and one whose bytes are no audio.
QStringList Inputs() {
  QStringList files;
  QDirIterator it(QStringLiteral(ZEB_TEST_DATA), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (!path.endsWith(QStringLiteral(".py")) && !path.endsWith(QStringLiteral(".sh"))) files << path;
  }
  files.sort();
  files << QStringLiteral(ZEB_TEST_DATA "/missing/none.mp3") << QStringLiteral(ZEB_TEST_DATA "/make_fixtures.sh");
  return files;
}

// What a read shows: success, the error texts, the caption, every field, the extra fields and the
// formatted track and disc numbers.
QString Digest(TUNItag& tag, const QString& file) {
  const bool ok = tag.ReadFromFile(file);
  QString d = file + (ok ? u'+' : u'-') + tag.LastError() + u'|' + TagLastError() + u'|' + tag.Caption();
  for (const QString& f : tag.Data().Fields) d += u'|' + f;
  for (const TExtraFields& e : tag.Data().ExtraFields) d += u'|' + e.ID + u'=' + e.Data;
  return d + u'|' + tag.TrackF() + u'|' + tag.DiscNumberF();
}

// One of two settings records that read the fixtures differently: which ID3 tag wins, trimming,
// track and disc padding, and a field mapping.
void ApplySettings(int which) {
  TgVars& g = gVars();
  g.tag_ID3ReadOrder = which;
  g.tag_trim = which == 1;
  g.track_paddingTags = which * 3;
  g.disc_paddingTags = which * 2;
  g.txxaa2band = which == 0;
  g.mappings.clear();
  if (which == 1) g.mappings.push_back({QStringLiteral("ARTIST"), QStringLiteral("COMPOSER"), true, true});
}

TEST(TagThreads, WorkersReadTheirSnapshotWhileTheWindowChangesSettings) {
  ResetSettingsRecord();
  InitMessages(false, QString());
  LockedSink sink;
  SetLogSink(&sink);
  const QStringList files = Inputs();
  ASSERT_GT(files.size(), 40);

  // The results under each record, read on this thread alone.
  std::vector<QStringList> expected(2);
  for (int which : {0, 1}) {
    ApplySettings(which);
    TUNItag tag;
    for (const QString& f : files) expected[which] << Digest(tag, f);
  }
  ASSERT_NE(expected[0], expected[1]) << "the two records must read the fixtures differently";
  const std::vector<QStringList>& want = expected;  // shared read-only by all threads

  constexpr int kThreads = 4, kRounds = 6;
  std::atomic<int> running = kThreads;
  std::vector<std::vector<QString>> mismatches(kThreads);
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    ApplySettings(t % 2);
    workers.emplace_back([&, t, snapshot = TagOptionsSnapshot()] {
      const TTagOptionsScope scope(snapshot);
      TUNItag tag;
      for (int round = 0; round < kRounds; ++round)
        for (qsizetype i = 0; i < files.size(); ++i) {
          const QString d = Digest(tag, files[i]);
          if (d != want[t % 2][i] && mismatches[t].size() < 3) mismatches[t].push_back(d);
        }
      --running;
    });
  }
  // The window's thread meanwhile: switch the record back and forth, and read as well.
  TUNItag own;
  for (int n = 0; running > 0; ++n) {
    ApplySettings(n % 2);
    const qsizetype i = n % files.size();
    EXPECT_EQ(Digest(own, files[i]), want[n % 2][i]);
  }
  for (std::thread& w : workers) w.join();
  SetLogSink(nullptr);
  for (int t = 0; t < kThreads; ++t)
    for (const QString& m : mismatches[t]) ADD_FAILURE() << "thread " << t << ": " << m.left(400).toStdString();
  ResetSettingsRecord();
}

TEST(TagThreads, ErrorsStayWithTheirObjectAndThread) {
  InitMessages(false, QString());
  LockedSink sink;
  SetLogSink(&sink);
  QTemporaryDir dir;
  const QString notFlac = dir.filePath(QStringLiteral("x.flac"));
  WriteAll(notFlac, QByteArray("these bytes are no FLAC stream", 30));
  TUNItag a, b;
  ASSERT_FALSE(a.ReadFromFile(QStringLiteral(ZEB_TEST_DATA "/make_fixtures.sh")));  // no reader for it
  const QString noReader = a.LastError();
  EXPECT_FALSE(noReader.isEmpty());
  EXPECT_EQ(TagLastError(), noReader);

  QString before = QStringLiteral("unset"), after, own;
  std::thread([&] {
    before = TagLastError();
    TUNItag c;
    EXPECT_FALSE(c.ReadFromFile(notFlac));
    after = TagLastError();
    own = c.LastError();
  }).join();
  EXPECT_EQ(before, QString());  // a new thread starts without this thread's error
  EXPECT_FALSE(own.isEmpty());
  EXPECT_NE(own, noReader);
  EXPECT_EQ(after, own);
  EXPECT_EQ(TagLastError(), noReader);  // the worker's failure stays on the worker
  ASSERT_TRUE(b.ReadFromFile(QStringLiteral(ZEB_TEST_DATA "/id3v2/v24_utf8.mp3")));
  EXPECT_EQ(a.LastError(), noReader);  // b's read does not touch a's text
  SetLogSink(nullptr);
}

}  // namespace
