/*
 * Builds the import dialog: a file field, delimiter and qualifier edits, and a two-column grid in
 * which each row's combo box picks the source for one working-list column. Browsing to a file or
 * pressing "Read header" calls ReadHeader, which loads the file through import_, saves the
 * delimiter and qualifier, auto-maps rows_ against the header and refills every combo; only after
 * that is Parse enabled. Combo index 0 stands for kImportKeep, 1 for kImportBlank and k+2 for
 * header field k, and ReadHeader, SetSource and Mapping all rely on this shift. Parse reads the
 * mapping back from the combos, checks it, asks before replacing modified rows and imports into
 * the list. When showError, confirm and chooseFile are set, they are used in place of the message
 * boxes and the file dialog.
 */
#include "organise/ui/import_window.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/base/messages.h"
#include "workbench/working_list.h"

namespace zeb {

namespace {
// The two fixed first entries of every combo. Their positions 0 and 1 are what the index
// arithmetic in ReadHeader, SetSource and Mapping depends on.
const QString kKeep = QStringLiteral("<KEEP>");
const QString kBlank = QStringLiteral("<BLANK>");
}  // namespace

TfrmImportTagList::TfrmImportTagList(TWorkingList& list, QWidget* parent) : QDialog(parent), list_(list) {
  setObjectName(QStringLiteral("frmImport"));
  setWindowTitle(QStringLiteral("Import from file"));
  const TImportSettings s = LoadImportSettings();
  edFile_ = new QLineEdit;
  edFile_->setObjectName(QStringLiteral("edFile"));
  auto* browse = new QToolButton;
  browse->setText(QStringLiteral("..."));
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(edFile_, 1);
  fileRow->addWidget(browse);
  edDelim_ = new QLineEdit(s.delimiter);
  edDelim_->setObjectName(QStringLiteral("edDelimiter"));
  edDelim_->setMaxLength(2);
  edDelim_->setToolTip(QStringLiteral("Use /t for tab"));
  edQuote_ = new QLineEdit(s.quote);
  edQuote_->setObjectName(QStringLiteral("edQualifier"));
  edQuote_->setMaxLength(1);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Filename : "), fileRow);
  form->addRow(QStringLiteral("Delimiter :"), edDelim_);
  form->addRow(QStringLiteral("Text qualifier :"), edQuote_);

  // Grid row i always stands for rows_[i] in ReadHeader, SetSource and Mapping, so the grid rows
  // must stay in this order.
  rows_ = ImportMappingRows();
  grid_ = new QTableWidget(int(rows_.size()), 2);
  grid_->setObjectName(QStringLiteral("sgMapping"));
  grid_->setHorizontalHeaderLabels({QStringLiteral("Column"), QStringLiteral("Value from file")});
  grid_->horizontalHeader()->setStretchLastSection(true);
  grid_->verticalHeader()->hide();
  for (int i = 0; i < int(rows_.size()); ++i) {
    auto* caption = new QTableWidgetItem(rows_[std::size_t(i)].caption);
    caption->setFlags(Qt::ItemIsEnabled);
    grid_->setItem(i, 0, caption);
    auto* box = new QComboBox;
    // Until a header has been read, Keep and Blank are the only choices.
    box->addItems({kKeep, kBlank});
    grid_->setCellWidget(i, 1, box);
  }
  grid_->resizeColumnToContents(0);

  auto* readHeader = new QPushButton(QStringLiteral("Read header"));
  readHeader->setObjectName(QStringLiteral("btnReadHeader"));
  btnParse_ = new QPushButton(QStringLiteral("Parse"));
  btnParse_->setObjectName(QStringLiteral("btnParse"));
  btnParse_->setToolTip(QStringLiteral("Load file values"));
  // Parse stays off until a header has loaded, because a mapping to header fields needs header
  // indexes.
  btnParse_->setEnabled(false);
  auto* exit = new QPushButton(QStringLiteral("Exit"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(readHeader);
  buttons->addStretch(1);
  buttons->addWidget(btnParse_);
  buttons->addWidget(exit);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(grid_, 1);
  layout->addLayout(buttons);
  resize(460, 520);

  connect(browse, &QToolButton::clicked, this, [this] {
    const QString f = chooseFile ? chooseFile()
                                 : QFileDialog::getOpenFileName(this, windowTitle(), edFile_->text(),
                                                                QStringLiteral("Text files (*.csv *.txt);;All files (*)"));
    if (f.isEmpty()) return;
    edFile_->setText(f);
    // Choosing a file reads its header at once, so the combos list that file's fields.
    ReadHeader();
  });
  connect(readHeader, &QPushButton::clicked, this, [this] { ReadHeader(); });
  connect(btnParse_, &QPushButton::clicked, this, [this] { Parse(); });
  connect(exit, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmImportTagList::Error(const QString& text) {
  if (showError)
    showError(text);
  else
    QMessageBox::warning(this, windowTitle(), text);
}

bool TfrmImportTagList::ReadHeader() {
  // Switched off first, so a failed load leaves Parse unavailable even when an earlier header had
  // been read.
  btnParse_->setEnabled(false);
  QString error;
  if (!import_.Load(edFile_->text(), edDelim_->text(), edQuote_->text(), &error)) {
    Error(error);
    return false;
  }
  // The delimiter and qualifier are saved only after the file loaded with them.
  SaveImportSettings({edDelim_->text(), edQuote_->text()});
  AutoMapImport(rows_, import_.Header());
  for (int i = 0; i < int(rows_.size()); ++i) {
    auto* box = static_cast<QComboBox*>(grid_->cellWidget(i, 1));
    box->clear();
    box->addItems(QStringList{kKeep, kBlank} + import_.Header());
    const int source = rows_[std::size_t(i)].source;
    // Example: source 3 (the fourth header field) selects combo index 5, kImportKeep selects 0 and
    // kImportBlank selects 1.
    box->setCurrentIndex(source == kImportKeep ? 0 : source == kImportBlank ? 1 : source + 2);
  }
  btnParse_->setEnabled(true);
  return true;
}

// Matches rows by their working-list column, not by grid position. A column that no row holds
// changes nothing.
void TfrmImportTagList::SetSource(int column, int source) {
  for (int i = 0; i < int(rows_.size()); ++i)
    if (rows_[std::size_t(i)].column == column)
      static_cast<QComboBox*>(grid_->cellWidget(i, 1))
          ->setCurrentIndex(source == kImportKeep ? 0 : source == kImportBlank ? 1 : source + 2);
}

std::vector<TImportMapRow> TfrmImportTagList::Mapping() const {
  std::vector<TImportMapRow> m = rows_;
  for (int i = 0; i < int(m.size()); ++i) {
    const int index = static_cast<QComboBox*>(grid_->cellWidget(i, 1))->currentIndex();
    // The inverse of ReadHeader's shift: index 5 gives source 3. Index 0 gives kImportKeep, and so
    // does -1 for a combo with no current item.
    m[std::size_t(i)].source = index <= 0 ? kImportKeep : index == 1 ? kImportBlank : index - 2;
  }
  return m;
}

int TfrmImportTagList::Parse() {
  const std::vector<TImportMapRow> mapping = Mapping();
  // An empty string means the mapping can be used; anything else is the reason, which is shown.
  const QString why = import_.CheckMapping(mapping);
  if (!why.isEmpty()) {
    Error(why);
    return -1;
  }
  // Only a list with unwritten changes needs confirming. Declining returns -1 and leaves the list
  // as it was.
  if (list_.ModifiedRowCount() > 0) {
    const QString question = QStringLiteral("The rows hold changes that were never written. Replace them?");
    const bool yes = confirm ? confirm(question)
                             : QMessageBox::question(this, windowTitle(), question) == QMessageBox::Yes;
    if (!yes) return -1;
  }
  QString error;
  const int n = import_.Parse(list_, mapping, &error);
  // A negative count means the import failed and error was filled; the count is returned unchanged
  // either way.
  if (n < 0) Error(error);
  return n;
}

}  // namespace zeb
