#pragma once
// The log window: a tool window over the main window listing the event-log entries of this run
// (icon by kind and event text), with the selected entry's info below. Start-up installs it as the
// log sink (SetLogSink) and wires the autoshowlog setting and the status-bar mark.
#include "app/base/event_log.h"

#include <QDialog>

#include <functional>

class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSplitter;

namespace zeb {

class TIniFile;

class TfrmLog : public QDialog, public ILogSink {
  Q_OBJECT

 public:
  // Placement keys of section "log" are read from ini here and written whenever the window closes;
  // ini may be null. Entries logged before the window existed are listed at once.
  explicit TfrmLog(TIniFile* ini, QWidget* parent = nullptr);
  ~TfrmLog() override;

  // Appends the entry as the last row, selects it and shows its info; then shows the window when
  // bForceShow or autoshowlog is on, else puts "!" into the main window's status mark.
  void logAdd(const QString& sEvent, const QString& sInfo, int iMode, bool bForceShow) override;

  void SetAutoShowQuery(std::function<bool()> autoShowLog) { autoShowLog_ = std::move(autoShowLog); }
  // Called with "!" when an entry arrives unseen and with "" when the window is opened or activated.
  void SetStatusMark(std::function<void(const QString&)> statusMark) { statusMark_ = std::move(statusMark); }

  // Writes the Save/Copy text of every entry as UTF-8; false with the platform's error text on failure.
  bool SaveToFile(const QString& path, QString* error) const;

 public Q_SLOTS:
  void Save();
  void Copy();
  void RemoveSelected();
  void ClearAll();

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void AddRow(const TLogEntry& entry);
  void ShowInfo(int row);
  void LoadPlacement();
  void SavePlacement();
  void Mark(const QString& text);

  TIniFile* ini_;
  QListWidget* lstLog_;
  QPlainTextEdit* memInfo_;
  QSplitter* splLog_;
  int infoHeight_ = 120;
  bool infoHeightApplied_ = false;
  std::function<bool()> autoShowLog_;
  std::function<void(const QString&)> statusMark_;
};

}  // namespace zeb
