#pragma once
// The application-wide event log: errors and reports that must not interrupt a batch run.
//
// Every part of the program calls Log(); the entries of the current run are kept in one list in
// insertion order, and a sink shows them (the log window in the GUI, stderr in the command-line
// program). Log() may be called from any thread: the call is carried to the thread of the
// QCoreApplication, where the list and the sink live. Nothing is written to disk unless the user
// saves the log.
#include <QString>

#include <vector>

namespace zeb {

enum TLogKind { lkError = 0, lkWarning = 1, lkReport = 2 };

struct TLogEntry {
  int iMode = lkError;  // TLogKind
  QString sEvent;       // one line: a file name, a message, a caption
  QString sInfo;        // any number of lines
};

// Receives every entry. Its logAdd stores the entry with AppendLogEntry and shows it.
class ILogSink {
 public:
  virtual ~ILogSink() = default;
  virtual void logAdd(const QString& sEvent, const QString& sInfo, int iMode, bool bForceShow) = 0;
};

// Installs the sink (nullptr: entries are only kept in the list). The caller keeps ownership and
// must reset the sink before destroying it.
void SetLogSink(ILogSink* sink);
ILogSink* LogSink();

// Adds an entry: forwards the four values to the sink, or keeps the entry when there is none.
// From a thread other than the application's, the call is queued to the application's thread.
void Log(const QString& event, const QString& info, int kind, bool forceShow = false);

// The entries of this run. Touch them only on the application's thread.
std::vector<TLogEntry>& LogEntries();
void AppendLogEntry(const QString& sEvent, const QString& sInfo, int iMode);

// The text of Save and Copy: per entry the event line, the info indented by one tab on every line,
// and a line of 256 "=". Lines end with "\n".
QString LogEntriesText(const std::vector<TLogEntry>& entries);

// A sink for the command-line program: stores the entry and prints "event: info" to stderr.
class TStderrLogSink : public ILogSink {
 public:
  void logAdd(const QString& sEvent, const QString& sInfo, int iMode, bool bForceShow) override;
};

}  // namespace zeb
