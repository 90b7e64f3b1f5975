/*
 * Keeps the installed sink in an atomic pointer and the run's entries in one function-local list.
 * Log moves each call to the application's thread, where LogHere gives it to the sink or, when
 * none is installed, appends it to the list. LogEntriesText formats the list for saving, and
 * TStderrLogSink both stores and prints each entry.
 */
#include "app/base/event_log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace zeb {

namespace {

// Atomic, so a read from any thread sees a whole pointer. The lifetime of the sink remains the
// installing caller's duty.
std::atomic<ILogSink*> gSink{nullptr};

void LogHere(const QString& event, const QString& info, int kind, bool forceShow) {
  if (ILogSink* sink = gSink.load())
    sink->logAdd(event, info, kind, forceShow);
  else
    AppendLogEntry(event, info, kind);
}

}  // namespace

void SetLogSink(ILogSink* sink) { gSink.store(sink); }

ILogSink* LogSink() { return gSink.load(); }

void Log(const QString& event, const QString& info, int kind, bool forceShow) {
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application object, the call runs at once on the calling thread.
  if (app && QThread::currentThread() != app->thread()) {
    // The sink is looked up when the call arrives, so a window destroyed meanwhile is not reached.
    QMetaObject::invokeMethod(
        app, [event, info, kind, forceShow] { LogHere(event, info, kind, forceShow); },
        Qt::QueuedConnection);
    return;
  }
  LogHere(event, info, kind, forceShow);
}

std::vector<TLogEntry>& LogEntries() {
  // Built on first use, so no other static object can reach it before it exists.
  static std::vector<TLogEntry> entries;
  return entries;
}

void AppendLogEntry(const QString& sEvent, const QString& sInfo, int iMode) {
  LogEntries().push_back(TLogEntry{iMode, sEvent, sInfo});
}

QString LogEntriesText(const std::vector<TLogEntry>& entries) {
  const QString separator(256, u'=');
  QString out;
  for (const TLogEntry& e : entries) {
    QString info = e.sInfo;
    // Turning CRLF and lone CR into LF first gives each line break exactly one tab; "a\r\nb"
    // becomes "a\n\tb".
    info.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    info.replace(u'\n', QStringLiteral("\n\t"));
    out += e.sEvent + u'\n' + u'\t' + info + u'\n' + separator + u'\n';
  }
  return out;
}

void TStderrLogSink::logAdd(const QString& sEvent, const QString& sInfo, int iMode, bool /*bForceShow*/) {
  AppendLogEntry(sEvent, sInfo, iMode);
  const QString line = sInfo.isEmpty() ? sEvent : sEvent + QStringLiteral(": ") + sInfo;
  // The text goes to stderr as UTF-8. bForceShow has no effect here.
  std::fputs((line + u'\n').toUtf8().constData(), stderr);
}

}  // namespace zeb
