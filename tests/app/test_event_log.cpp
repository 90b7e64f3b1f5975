/*
 * Tests the event log: entries given to Log are kept in LogEntries and handed to whichever sink
 * SetLogSink installed, here the log window TfrmLog, a recorder, or the stderr sink. The fixture
 * clears both the entries and the sink before and after each test, so no window left over from an
 * earlier test receives entries. The cases cover the text export and clipboard copy, showing the
 * window and the status mark, removing and clearing, the window placement kept in an ini file,
 * delivery from a worker thread onto the GUI thread, and stderr output.
 */
#include "app/base/event_log.h"
#include "app/base/ini_file.h"
#include "app/base/messages.h"
#include "app/ui/frm_log.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <thread>

#include "test_app.h"

using namespace zeb;

namespace {

class EventLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // TestApp() provides the application instance that the widgets, the clipboard and the queued
    // calls below rely on.
    TestApp();
    InitMessages(false, QString());
    LogEntries().clear();
    SetLogSink(nullptr);
  }
  void TearDown() override {
    SetLogSink(nullptr);
    LogEntries().clear();
  }
};

// A log window wired like the main window does it, with autoshowlog off.
struct TWiredLog {
  TfrmLog w{nullptr};
  bool autoShow = false;
  QString mark = "unset";
  TWiredLog() {
    // Both callbacks capture this, so a TWiredLog must stay where it was built; the tests steer
    // autoShow and read mark through them.
    w.SetAutoShowQuery([this] { return autoShow; });
    w.SetStatusMark([this](const QString& m) { mark = m; });
    SetLogSink(&w);
  }
  QListWidget* list() { return w.findChild<QListWidget*>("lstLog"); }
  QString info() { return w.findChild<QPlainTextEdit*>("memInfo")->toPlainText(); }
  void click(const char* button) { w.findChild<QPushButton*>(button)->click(); }
};

// The line that closes every entry in the text export: 256 '=' characters.
const QString kSeparator(256, u'=');

}  // namespace

TEST_F(EventLog, SaveAndCopyText) {
  Log("a.mp3", "NOT updated!", lkError);
  Log("Flow Recap", "step one\r\nstep two", lkReport);
  // Each entry exports as its event line, then each info line indented by a tab (the "\r\n" splits
  // the second info into two lines), then the separator.
  const QStringList expected = {"a.mp3",      "\tNOT updated!", kSeparator,  "Flow Recap",
                                "\tstep one", "\tstep two",     kSeparator};
  EXPECT_EQ(LogEntriesText(LogEntries()), expected.join(u'\n') + u'\n');

  QTemporaryDir dir;
  TWiredLog log;
  ASSERT_EQ(log.list()->count(), 2);  // entries logged before the window existed
  QString error;
  ASSERT_TRUE(log.w.SaveToFile(dir.filePath("log.txt"), &error)) << error.toStdString();
  QFile f(dir.filePath("log.txt"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // SkipEmptyParts drops the empty piece after the final newline, so the lines compare equal to
  // expected.
  const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
  EXPECT_EQ(lines, expected);
  // Saving into a folder that does not exist fails and fills error.
  EXPECT_FALSE(log.w.SaveToFile(dir.filePath("missing/log.txt"), &error));
  EXPECT_FALSE(error.isEmpty());

  log.click("btnCopy");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), expected.join(u'\n') + u'\n');
}

TEST_F(EventLog, ShowAndStatusMark) {
  TWiredLog log;
  EXPECT_EQ(log.w.objectName(), "frmLog");
  EXPECT_EQ(log.w.findChild<QPushButton*>("btnClose")->text(), "Close");  // translated at creation
  Log("/music/x.mp3", "File does not exist ?!", lkWarning);
  EXPECT_FALSE(log.w.isVisible());
  // A warning logged while the window is hidden sets the status mark to "!"; activating the window
  // clears it below.
  EXPECT_EQ(log.mark, "!");
  EXPECT_EQ(log.list()->currentRow(), 0);
  EXPECT_EQ(log.info(), "File does not exist ?!");

  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(&log.w, &activate);
  EXPECT_EQ(log.mark, "");

  // The fourth argument opens the window even though auto-show is off.
  Log("Flow Recap", "1. Replace\n2. Case", lkReport, true);
  EXPECT_TRUE(log.w.isVisible());
  EXPECT_EQ(log.list()->currentRow(), 1);
  EXPECT_EQ(log.info(), "1. Replace\n2. Case");
  log.w.hide();

  // With auto-show on, an error opens the window itself and the mark is then not set to "!".
  log.autoShow = true;
  log.mark = "unset";
  Log("b.mp3", "", lkError);
  EXPECT_TRUE(log.w.isVisible());
  EXPECT_NE(log.mark, "!");
}

TEST_F(EventLog, RemoveAndClear) {
  TWiredLog log;
  Log("one", "info 1", lkError);
  Log("two", "info 2", lkWarning);
  Log("three", "info 3", lkReport);
  // Removing the middle entry removes it from LogEntries too, and the selection moves to the entry
  // that took its place.
  log.list()->setCurrentRow(1);
  log.click("btnRemove");
  ASSERT_EQ(LogEntries().size(), 2u);
  EXPECT_EQ(LogEntries()[1].sEvent, "three");
  EXPECT_EQ(log.list()->item(log.list()->currentRow())->text(), "three");
  EXPECT_EQ(log.info(), "info 3");
  log.click("btnRemove");
  log.click("btnRemove");
  EXPECT_EQ(log.list()->count(), 0);
  EXPECT_EQ(log.info(), "");
  log.click("btnRemove");  // nothing selected: no effect

  log.w.show();
  log.click("btnClear");  // on an empty log it still closes the window
  EXPECT_FALSE(log.w.isVisible());
  Log("four", "x", lkError);
  log.w.show();
  log.click("btnClear");
  EXPECT_TRUE(LogEntries().empty());
  EXPECT_EQ(log.list()->count(), 0);
  EXPECT_FALSE(log.w.isVisible());
}

TEST_F(EventLog, PlacementIsReadAndWritten) {
  QTemporaryDir dir;
  TIniFile ini(dir.filePath("zeb.ini"));
  // The constructor reads the stored size back; grp-height is expected unchanged after the window
  // closes.
  ini.WriteInteger("log", "form-width", 640);
  ini.WriteInteger("log", "form-height", 480);
  ini.WriteInteger("log", "grp-height", 150);
  {
    TfrmLog w(&ini);
    EXPECT_EQ(w.width(), 640);
    EXPECT_EQ(w.height(), 480);
    w.show();
    w.resize(500, 300);
    // Escape hides the window; once the block ends and the window is gone, the ini holds the size
    // after the resize and a position.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&w, &esc);
    EXPECT_FALSE(w.isVisible());
  }
  TIniFile reread(dir.filePath("zeb.ini"));
  EXPECT_EQ(reread.ReadInteger("log", "form-width", 0), 500);
  EXPECT_EQ(reread.ReadInteger("log", "form-height", 0), 300);
  EXPECT_TRUE(reread.ValueExists("log", "form-top"));
  EXPECT_TRUE(reread.ValueExists("log", "form-left"));
  EXPECT_EQ(reread.ReadInteger("log", "grp-height", 0), 150);
}

TEST_F(EventLog, LogFromWorkerThreadArrivesOnGuiThread) {
  struct TRecorder : ILogSink {
    QThread* thread = nullptr;
    QString event;
    void logAdd(const QString& sEvent, const QString&, int, bool) override {
      thread = QThread::currentThread();
      event = sEvent;
    }
  } recorder;
  SetLogSink(&recorder);
  // Log called off the GUI thread does not call the sink there: the call is queued and runs only
  // when the GUI thread processes events.
  std::thread worker([] { Log("from worker", "pipe closed", lkError); });
  worker.join();
  EXPECT_EQ(recorder.thread, nullptr);  // queued, not called on the worker
  QDeadlineTimer deadline(5000);
  while (!recorder.thread && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(recorder.thread, TestApp()->thread());
  EXPECT_EQ(recorder.event, "from worker");
}

TEST_F(EventLog, StderrSinkPrintsEventAndInfo) {
  // Each entry prints as "event: info", or the event alone when info is empty, and is still kept
  // in LogEntries.
  TStderrLogSink sink;
  SetLogSink(&sink);
  testing::internal::CaptureStderr();
  Log("/music/a.mp3", "Could not create file", lkError);
  Log("Done", "", lkReport);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "/music/a.mp3: Could not create file\nDone\n");
  EXPECT_EQ(LogEntries().size(), 2u);
}
