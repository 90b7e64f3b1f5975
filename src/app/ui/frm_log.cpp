/*
 * Implements the log window: a non-modal tool dialog with the event list above a read-only detail
 * pane, kept row for row in step with the shared log entries. logAdd stores an entry, adds its row
 * and then either shows the window or sets the status mark "!" through the statusMark_ callback;
 * Remove and Clear edit entries and rows together so row numbers keep matching entry indices.
 * Position, size and pane height live in the ini section "log".
 */
#include "app/ui/frm_log.h"

#include "app/base/ini_file.h"
#include "app/base/safe_file.h"
#include "app/ui/translate.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

namespace zeb {

namespace {

const QString kSection = QStringLiteral("log");

// Design placement, used until the user has moved the window.
constexpr int kDesignLeft = 120, kDesignTop = 120, kDesignWidth = 560, kDesignHeight = 400;
// Default height of the detail pane, in pixels.
constexpr int kDesignInfoHeight = 120;

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  // Not auto-default, so Enter does not press whichever button last had focus.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

TfrmLog::TfrmLog(TIniFile* ini, QWidget* parent) : QDialog(parent, Qt::Tool), ini_(ini) {
  setObjectName(QStringLiteral("frmLog"));
  setWindowTitle(QStringLiteral("Log"));
  setModal(false);

  splLog_ = new QSplitter(Qt::Vertical, this);
  splLog_->setObjectName(QStringLiteral("splLog"));
  lstLog_ = new QListWidget(splLog_);
  lstLog_->setObjectName(QStringLiteral("lstLog"));
  lstLog_->setSelectionMode(QAbstractItemView::SingleSelection);
  auto* grpInfo = new QGroupBox(splLog_);
  grpInfo->setObjectName(QStringLiteral("grpInfo"));
  memInfo_ = new QPlainTextEdit(grpInfo);
  memInfo_->setObjectName(QStringLiteral("memInfo"));
  memInfo_->setReadOnly(true);
  auto* infoLayout = new QVBoxLayout(grpInfo);
  infoLayout->setContentsMargins(0, 0, 0, 0);
  infoLayout->addWidget(memInfo_);
  splLog_->addWidget(lstLog_);
  splLog_->addWidget(grpInfo);
  // Extra height goes to the list; the detail pane keeps its size when the window grows.
  splLog_->setStretchFactor(0, 1);
  splLog_->setStretchFactor(1, 0);

  auto* buttons = new QHBoxLayout;
  QPushButton* btnSave = MakeButton(this, "btnSave", QStringLiteral("_fld_save_"));
  QPushButton* btnCopy = MakeButton(this, "btnCopy", QStringLiteral("&Copy"));
  QPushButton* btnRemove = MakeButton(this, "btnRemove", QStringLiteral("&Remove"));
  QPushButton* btnClear = MakeButton(this, "btnClear", QStringLiteral("_fld_clear_"));
  QPushButton* btnClose = MakeButton(this, "btnClose", QStringLiteral("_fld_close_"));
  for (QPushButton* b : {btnSave, btnCopy, btnRemove, btnClear}) buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(splLog_, 1);
  layout->addLayout(buttons);

  TranslateWindow(this);

  connect(btnSave, &QPushButton::clicked, this, &TfrmLog::Save);
  connect(btnCopy, &QPushButton::clicked, this, &TfrmLog::Copy);
  connect(btnRemove, &QPushButton::clicked, this, &TfrmLog::RemoveSelected);
  connect(btnClear, &QPushButton::clicked, this, &TfrmLog::ClearAll);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
  connect(lstLog_, &QListWidget::currentRowChanged, this, &TfrmLog::ShowInfo);

  LoadPlacement();
  // Rows copy the shared entries in order, so row i shows entry i; the newest is selected.
  for (const TLogEntry& e : LogEntries()) AddRow(e);
  if (lstLog_->count() > 0) lstLog_->setCurrentRow(lstLog_->count() - 1);
}

TfrmLog::~TfrmLog() {
  // Unregisters itself only if it is still the sink; a hidden window already saved its placement
  // in hideEvent.
  if (LogSink() == this) SetLogSink(nullptr);
  if (isVisible()) SavePlacement();
}

void TfrmLog::AddRow(const TLogEntry& entry) {
  QStyle::StandardPixmap icon = QStyle::SP_MessageBoxInformation;
  if (entry.iMode == lkError) icon = QStyle::SP_MessageBoxCritical;
  if (entry.iMode == lkWarning) icon = QStyle::SP_MessageBoxWarning;
  lstLog_->addItem(new QListWidgetItem(style()->standardIcon(icon), entry.sEvent));
}

void TfrmLog::ShowInfo(int row) {
  const auto& entries = LogEntries();
  // A row outside the entries, such as -1 once the list is empty, clears the pane.
  if (row >= 0 && size_t(row) < entries.size())
    memInfo_->setPlainText(entries[size_t(row)].sInfo);
  else
    memInfo_->clear();
}

void TfrmLog::logAdd(const QString& sEvent, const QString& sInfo, int iMode, bool bForceShow) {
  AppendLogEntry(sEvent, sInfo, iMode);
  AddRow(LogEntries().back());
  lstLog_->setCurrentRow(lstLog_->count() - 1);
  ShowInfo(lstLog_->count() - 1);  // also when the row was current already
  // Without an autoShowLog_ callback only bForceShow brings the window up.
  if (bForceShow || (autoShowLog_ && autoShowLog_())) {
    show();
    raise();
  } else {
    Mark(QStringLiteral("!"));
  }
}

bool TfrmLog::SaveToFile(const QString& path, QString* error) const {
  return SafeWriteFile(path, LogEntriesText(LogEntries()).toUtf8(), error);
}

void TfrmLog::Save() {
  QString path = QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("Text files (*.txt)"));
  if (path.isEmpty()) return;
  // Adds ".txt" unless the name already ends in it in any case: "run" becomes "run.txt", "RUN.TXT"
  // stays.
  if (!path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive)) path += QStringLiteral(".txt");
  QString error;
  if (!SaveToFile(path, &error)) QMessageBox::critical(this, windowTitle(), path + u'\n' + error);
}

void TfrmLog::Copy() { QGuiApplication::clipboard()->setText(LogEntriesText(LogEntries())); }

void TfrmLog::RemoveSelected() {
  const int row = lstLog_->currentRow();
  auto& entries = LogEntries();
  if (row < 0 || size_t(row) >= entries.size()) return;
  // Entry and row go at the same index so both stay aligned; the selection stays on that row, or
  // moves to the last when the removed row was last.
  entries.erase(entries.begin() + row);
  delete lstLog_->takeItem(row);
  if (lstLog_->count() > 0) {
    lstLog_->setCurrentRow(std::min(row, lstLog_->count() - 1));
    ShowInfo(lstLog_->currentRow());
  } else {
    memInfo_->clear();
  }
}

void TfrmLog::ClearAll() {
  LogEntries().clear();
  lstLog_->clear();
  memInfo_->clear();
  // Closing hides the window, which through hideEvent also saves its placement.
  close();
}

bool TfrmLog::event(QEvent* e) {
  // Activating the window clears the status mark.
  if (e->type() == QEvent::WindowActivate) Mark(QString());
  return QDialog::event(e);
}

void TfrmLog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Applied on the first show only, once the splitter has its real height: with 400 available and
  // 120 stored, sizes become 280 and 120; the list keeps at least 1.
  if (!infoHeightApplied_) {
    infoHeightApplied_ = true;
    const int total = splLog_->height();
    splLog_->setSizes({std::max(total - infoHeight_, 1), infoHeight_});
  }
  Mark(QString());
}

void TfrmLog::hideEvent(QHideEvent* e) {
  // Hides the program asks for save the placement; spontaneous ones from the window system do not.
  if (!e->spontaneous()) SavePlacement();
  QDialog::hideEvent(e);
}

void TfrmLog::Mark(const QString& text) {
  if (statusMark_) statusMark_(text);
}

void TfrmLog::LoadPlacement() {
  int left = kDesignLeft, top = kDesignTop, width = kDesignWidth, height = kDesignHeight;
  infoHeight_ = kDesignInfoHeight;
  if (ini_) {
    // Stored values replace the design ones; a negative pane height becomes 0, and the size below
    // keeps at least 100 by 100.
    top = ini_->ReadInteger(kSection, QStringLiteral("form-top"), top);
    left = ini_->ReadInteger(kSection, QStringLiteral("form-left"), left);
    height = ini_->ReadInteger(kSection, QStringLiteral("form-height"), height);
    width = ini_->ReadInteger(kSection, QStringLiteral("form-width"), width);
    infoHeight_ = std::max(ini_->ReadInteger(kSection, QStringLiteral("grp-height"), infoHeight_), 0);
  }
  move(left, top);
  resize(std::max(width, 100), std::max(height, 100));
}

void TfrmLog::SavePlacement() {
  if (!ini_) return;
  const QList<int> sizes = splLog_->sizes();
  // The splitter's size is taken only after the first show applied the stored height; before that
  // the loaded value is written back unchanged.
  if (infoHeightApplied_ && sizes.size() == 2) infoHeight_ = sizes[1];
  // The five values go between BeginUpdate and EndUpdate as one batch.
  ini_->BeginUpdate();
  ini_->WriteInteger(kSection, QStringLiteral("form-top"), y());
  ini_->WriteInteger(kSection, QStringLiteral("form-left"), x());
  ini_->WriteInteger(kSection, QStringLiteral("form-height"), height());
  ini_->WriteInteger(kSection, QStringLiteral("form-width"), width());
  ini_->WriteInteger(kSection, QStringLiteral("grp-height"), infoHeight_);
  ini_->EndUpdate();
}

}  // namespace zeb
