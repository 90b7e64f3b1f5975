/*
 * Provides the "Create playlist(s)" dialog and the helpers behind the open-playlist and
 * export-tag-list file dialogs, plus the grid's shown column order. TfrmCreatePlayLists fills its
 * controls from the stored options. Start saves them back, then runs CreatePlaylists, which writes
 * lines into the log and polls a callback that pumps events and stops once Escape has set
 * aborted_. OpenPlaylistDialog and ExportTagListDialog accept optional callbacks that take the
 * place of the Qt dialogs, so tests can drive them. ShownColumns turns the header's visual order
 * into column numbers.
 */
#include "organise/ui/playlist_windows.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QHeaderView>
#include <QVBoxLayout>

#include "app/base/event_log.h"
#include "app/base/messages.h"
#include "organise/export_tag_list.h"
#include "organise/playlist_folders.h"
#include "workbench/working_list.h"

namespace zeb {

TfrmCreatePlayLists::TfrmCreatePlayLists(const QString& folder, ITagFilter* filter, QWidget* parent)
    : QDialog(parent), folder_(folder), filter_(filter) {
  setObjectName(QStringLiteral("frmCreatePlayLists"));
  setWindowTitle(QStringLiteral("Create playlist(s)"));
  // The controls start from the stored options, so the last run's choices come back.
  const TCreatePlaylistsOptions o = LoadCreatePlaylistsOptions();
  auto* form = new QFormLayout;
  edName_ = new QLineEdit(o.nameFormat);
  edName_->setObjectName(QStringLiteral("edName"));
  form->addRow(ExpandPlaceholders(QStringLiteral("_fld_F_")), edName_);
  edSort_ = new QLineEdit(o.sortFormat);
  edSort_->setObjectName(QStringLiteral("edSort"));
  form->addRow(QStringLiteral("Sort"), edSort_);
  cbType_ = new QComboBox;
  cbType_->setObjectName(QStringLiteral("cbType"));
  // The item order must match the index stored in the options' type field: 0 is m3u, 1 is m3u8 and
  // 2 is pls.
  cbType_->addItems({QStringLiteral("m3u"), QStringLiteral("m3u8"), QStringLiteral("pls")});
  cbType_->setCurrentIndex(o.type);
  form->addRow(QStringLiteral("Type"), cbType_);
  chkSub_ = new QCheckBox(ExpandPlaceholders(QStringLiteral("_fld_subfold_")));
  chkSub_->setObjectName(QStringLiteral("chkSub"));
  chkSub_->setChecked(o.subfolders);
  form->addRow(QString(), chkSub_);
  log_ = new QPlainTextEdit;
  log_->setObjectName(QStringLiteral("memLog"));
  log_->setReadOnly(true);
  auto* buttons = new QDialogButtonBox;
  btnStart_ = buttons->addButton(ExpandPlaceholders(QStringLiteral("_fld_start_")), QDialogButtonBox::ActionRole);
  btnStart_->setObjectName(QStringLiteral("btnStart"));
  QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
  // The number Start returns is dropped when the button runs it.
  connect(btnStart_, &QPushButton::clicked, this, [this] { Start(); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(folder_));
  layout->addLayout(form);
  layout->addWidget(log_, 1);
  layout->addWidget(buttons);
  resize(480, 360);
}

int TfrmCreatePlayLists::Start() {
  TCreatePlaylistsOptions o;
  o.nameFormat = edName_->text();
  o.sortFormat = edSort_->text();
  o.subfolders = chkSub_->isChecked();
  o.type = cbType_->currentIndex();
  // Options are stored before the run, so they are kept even when the run is aborted.
  SaveCreatePlaylistsOptions(o);
  // running_ makes Escape ask about aborting instead of closing the dialog. The button is disabled
  // because processEvents below would otherwise let a second click start a nested run.
  running_ = true;
  aborted_ = false;
  btnStart_->setEnabled(false);
  const int n = CreatePlaylists(
      folder_, o, filter_, [this](const QString& line) { log_->appendPlainText(line); },
      [this] {
        // Pumping events keeps the log painting and lets keyPressEvent set aborted_ during the
        // run. Returning false tells CreatePlaylists to stop.
        QApplication::processEvents();
        return !aborted_;
      });
  running_ = false;
  btnStart_->setEnabled(true);
  return n;
}

void TfrmCreatePlayLists::keyPressEvent(QKeyEvent* event) {
  // While a run is going, Escape is always swallowed, even when the answer is No, so the dialog
  // cannot close mid-run. When idle, the key goes to QDialog, where Escape rejects.
  if (running_ && event->key() == Qt::Key_Escape) {
    if (QMessageBox::question(this, windowTitle(), GetMsg(QStringLiteral("msgABORT"))) == QMessageBox::Yes)
      aborted_ = true;
    return;
  }
  QDialog::keyPressEvent(event);
}

int OpenPlaylistDialog(QWidget* parent, TWorkingList& list, bool append, ITagFilter* filter, const QString& startFolder,
                       const std::function<QString()>& chooseFile) {
  const QString file =
      chooseFile ? chooseFile()
                 : QFileDialog::getOpenFileName(parent, QStringLiteral("Open playlist"), startFolder,
                                                QStringLiteral("Playlists (*.m3u *.m3u8 *.pls *.wpl *.asx);;All files (*)"));
  // An empty name means the dialog was cancelled, and the function returns -1 before the list is
  // touched.
  if (file.isEmpty()) return -1;
  return OpenPlaylistIntoList(list, file, append, filter);
}

bool ExportTagListDialog(QWidget* parent, TWorkingList& list, const std::vector<int>& columns, const std::vector<int>& rows,
                         const QString& startFolder, const std::function<QString(QString* filter)>& chooseFile,
                         const std::function<bool(const QString& question)>& confirm,
                         const std::function<bool(int row)>& selected) {
  QString filter, file;
  // In tests, chooseFile also reports the chosen filter through the pointer, in place of the
  // dialog's selected name filter.
  if (chooseFile) {
    file = chooseFile(&filter);
  } else {
    QFileDialog dialog(parent, ExpandPlaceholders(QStringLiteral("_fld_EXPORT_")), startFolder);
    dialog.setObjectName(QStringLiteral("dlgExport"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(ExportDialogFilters());
    // The suffix is the extension minus its first character, the dot that the file + ext check
    // below relies on.
    dialog.setDefaultSuffix(ExportExtension(efM3U).mid(1));
    // The suffix follows the filter, so the dialog itself asks about the very name to be written.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& f) {
      dialog.setDefaultSuffix(ExportExtension(ExportFormatFromFilter(f)).mid(1));
    });
    // Cancelling, or accepting with no file, ends the export with false.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    file = dialog.selectedFiles().first();
    filter = dialog.selectedNameFilter();
  }
  if (file.isEmpty()) return false;
  // An unknown filter maps to efNone, and nothing is written.
  const TExportFormat format = ExportFormatFromFilter(filter);
  if (format == efNone) return false;
  const QString ext = ExportExtension(format);
  // A name that lacks the format's extension gets the extension appended, for example "songs.txt"
  // becomes "songs.txt" + ext. That new name was never shown to the dialog, so it is checked and
  // confirmed here only when it already exists.
  if (!file.endsWith(ext, Qt::CaseInsensitive)) {
    const QString final = file + ext;
    if (QFileInfo::exists(final)) {
      const QString question = QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(final);
      const bool yes = confirm ? confirm(question)
                               : QMessageBox::question(parent, ExpandPlaceholders(QStringLiteral("_fld_EXPORT_")),
                                                       question) == QMessageBox::Yes;
      if (!yes) return false;
    }
  }
  QString error;
  // On failure, the error text is logged under the file name as an error entry, and false is
  // returned.
  if (!ExportWorkingList(list, file, format, columns, rows, nullptr, &error, selected)) {
    Log(file, error, lkError, true);
    return false;
  }
  return true;
}

std::vector<int> ShownColumns(const QTableView& view) {
  const QHeaderView* header = view.horizontalHeader();
  std::vector<std::pair<int, int>> shown;  // visual index, column
  const auto& defs = WorkingListColumns();
  // Only columns known to both the column definitions and the header are looked at. Row-number and
  // hidden kinds are skipped, as are columns the view hides.
  for (int c = 0; c < int(defs.size()) && c < header->count(); ++c)
    if (!view.isColumnHidden(c) && defs[std::size_t(c)].kind != ckRowNumber && defs[std::size_t(c)].kind != ckHidden)
      shown.emplace_back(header->visualIndex(c), c);
  // Pairs sort by visual index first. For example, columns 2 and 5 at visual positions 3 and 1
  // come out as [5, 2].
  std::sort(shown.begin(), shown.end());
  std::vector<int> out;
  for (const auto& s : shown) out.push_back(s.second);
  return out;
}

}  // namespace zeb
