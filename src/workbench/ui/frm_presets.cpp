/*
 * Lists the presets of one module in a table and edits the in-memory list presets_.aPresets, from
 * which the table is rebuilt by Fill or FillRow after each change. Add and Replace take their
 * values from the target through Capture, names are checked by TPresets::CheckName, and only Save
 * writes to the ini files; every edit sets modified_, which ConfirmClose checks on close or
 * Escape. For the columns module each switch setting is a combo box whose index is written
 * straight back into the preset. BuildPresetMenuItems is a separate helper that turns preset names
 * into menu actions.
 */
#include "workbench/ui/frm_presets.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/base/ini_file.h"
#include "app/base/messages.h"

namespace zeb {

namespace {

// The switch columns of column presets: key choices as the preset stores them.
struct TSwitchColumn {
  const char* caption;
  // Pointer to the int member of TPresetsInfo that this column edits; the stored int is an index
  // into choices.
  int TPresetsInfo::*field;
  QStringList choices;
};

const std::vector<TSwitchColumn>& SwitchColumns() {
  // The first four columns share these three choices, so a stored 0 shows "on", 1 "off" and 2
  // "leave".
  static const QStringList onOff = {"on", "off", "leave"};
  static const std::vector<TSwitchColumn> cols = {
      {"Auto scan", &TPresetsInfo::iAutoScan, onOff},
      {"Sub folders", &TPresetsInfo::iSubfolders, onOff},
      {"Online", &TPresetsInfo::iOnline, onOff},
      {"Word wrap", &TPresetsInfo::iWrap, onOff},
      {"Color coding", &TPresetsInfo::iCCoding, {"Tag", "Bitrate", "None", "leave"}},
      {"Update", &TPresetsInfo::iUpdateFlg, {"Tags", "File names", "Both", "leave"}},
  };
  // Built once on first call; FillRow and CellChanged index it by table column minus one, column 0
  // being the name.
  return cols;
}

// A short description of what a preset holds, for the modules without their own columns.
QString Summary(int module, const TPresetsInfo& p) {
  switch (module) {
    case pmFilters: return p.sFilter1;
    case pmRestructure: return p.sStructure;
    case pmLibraryGrid: return p.sFields;
    // For templates the summary is the number of '1' characters in sChecked, e.g. "1011" shows
    // "3".
    case pmTemplates: return QString::number(p.sChecked.count(u'1'));
    default: return QString();
  }
}

}  // namespace

TfrmPresets::TfrmPresets(int iModule, IPresetTarget* target, QWidget* parent, TIniFile* zeb, TIniFile* lib)
    : QDialog(parent), presets_(iModule, zeb, lib), target_(target) {
  setObjectName(QStringLiteral("frmPresets"));
  setWindowTitle(ExpandPlaceholders(QStringLiteral("_fld_presets_")));
  QStringList headers = {tr("Name")};
  // The column count follows the module: name only, name plus "Content", or name plus one column
  // per switch; FillRow relies on columnCount to know whether a content cell exists.
  if (iModule == pmColumns) {
    for (const TSwitchColumn& c : SwitchColumns()) headers << tr(c.caption);
  } else if (iModule == pmTemplates || iModule == pmFilters || iModule == pmRestructure || iModule == pmLibraryGrid) {
    headers << tr("Content");
  }
  table_ = new QTableWidget(0, int(headers.size()), this);
  table_->setHorizontalHeaderLabels(headers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->hide();

  auto* buttons = new QHBoxLayout;
  auto add = [&](const QString& caption, const char* name, bool (TfrmPresets::*cmd)()) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    // Each button holds a member-function pointer and runs that command on this dialog when
    // clicked; its bool result is dropped.
    connect(b, &QPushButton::clicked, this, [this, cmd] { (this->*cmd)(); });
    buttons->addWidget(b);
  };
  add(tr("Add"), "btnAdd", &TfrmPresets::Add);
  add(tr("Replace"), "btnReplace", &TfrmPresets::Replace);
  add(tr("Remove"), "btnRemove", &TfrmPresets::Remove);
  add(tr("Up"), "btnUp", &TfrmPresets::MoveUp);
  add(tr("Down"), "btnDown", &TfrmPresets::MoveDown);
  buttons->addStretch(1);
  add(tr("Save"), "btnSave", &TfrmPresets::Save);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_);
  layout->addLayout(buttons);

  // Default hooks; they may be replaced at any time after construction, since every call reads the
  // member.
  askName = [this](const QString& prompt, const QString& value, bool* ok) {
    return QInputDialog::getText(this, windowTitle(), prompt, QLineEdit::Normal, value, ok);
  };
  chooseFolder = [this] { return QFileDialog::getExistingDirectory(this); };
  showMessage = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };
  askSave = [this](const QString& question) {
    return QMessageBox::question(this, windowTitle(), question,
                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  };

  // Reading comes before filling, so the table starts with exactly one row per stored preset.
  presets_.Read();
  Fill();
}

void TfrmPresets::Fill() {
  // loading_ marks rows as being rebuilt so that CellChanged ignores any change signal they send
  // meanwhile.
  loading_ = true;
  table_->setRowCount(int(presets_.aPresets.size()));
  for (int r = 0; r < table_->rowCount(); ++r) FillRow(r);
  loading_ = false;
}

void TfrmPresets::FillRow(int row) {
  const TPresetsInfo& p = presets_.aPresets[std::size_t(row)];
  table_->setItem(row, 0, new QTableWidgetItem(p.sName));
  if (presets_.Module() == pmColumns) {
    const auto& cols = SwitchColumns();
    for (std::size_t c = 0; c < cols.size(); ++c) {
      auto* box = new QComboBox(table_);
      box->addItems(cols[c].choices);
      // A stored index out of range is clamped, e.g. 7 with four choices shows the last one,
      // "leave"; the preset keeps 7 until the box is changed.
      box->setCurrentIndex(std::clamp(p.*(cols[c].field), 0, int(cols[c].choices.size()) - 1));
      const int column = int(c) + 1;
      connect(box, &QComboBox::currentIndexChanged, this, [this, box, column] {
        // The row is looked up from the box's position when the signal fires, not captured,
        // because Remove shifts the remaining rows up without rebuilding their boxes.
        const int r = table_->indexAt(box->pos()).row();
        if (r >= 0) CellChanged(r, column);
      });
      table_->setCellWidget(row, column, box);
    }
  } else if (table_->columnCount() > 1) {
    table_->setItem(row, 1, new QTableWidgetItem(Summary(presets_.Module(), p)));
  }
}

void TfrmPresets::CellChanged(int row, int column) {
  if (loading_ || presets_.Module() != pmColumns || row < 0 || row >= int(presets_.aPresets.size())) return;
  auto* box = qobject_cast<QComboBox*>(table_->cellWidget(row, column));
  if (!box) return;
  // Writes the box's index through the column's member pointer; table column 1 maps to
  // SwitchColumns()[0].
  presets_.aPresets[std::size_t(row)].*(SwitchColumns()[std::size_t(column - 1)].field) = box->currentIndex();
  modified_ = true;
}

int TfrmPresets::CurrentIndex() const { return table_->currentRow(); }

void TfrmPresets::SetCurrentIndex(int index) {
  if (index >= 0 && index < table_->rowCount()) table_->selectRow(index);
}

bool TfrmPresets::NameAllowed(const QString& name, int except) {
  const QString why = presets_.CheckName(name, except);
  if (why.isEmpty()) return true;
  // For msgITEXI the refused name is shown above the message, for any other reason the message
  // alone; without a showMessage hook the name is still refused, silently.
  if (showMessage) showMessage(why == u"msgITEXI" ? name + u'\n' + GetMsg(why) : GetMsg(why));
  return false;
}

bool TfrmPresets::Add() {
  const int module = presets_.Module();
  QString name;
  if (module == pmFavoriteFolders) {
    if (!chooseFolder) return false;
    name = chooseFolder();
    if (name.isEmpty()) return false;
  } else {
    // A rename format or token mask is its own name: the current one is offered.
    TPresetsInfo current;
    // Capturing into a scratch preset only proposes its sName as the default name; for other
    // modules the suggestion is empty.
    if ((module == pmRenameFormats || module == pmTokenMasks) && target_) target_->Capture(current);
    bool ok = false;
    name = askName ? askName(GetMsg(QStringLiteral("msgLPTN")), current.sName, &ok) : QString();
    // With no askName hook ok stays false, so nothing is added.
    if (!ok) return false;
  }
  if (!NameAllowed(name, -1)) return false;
  TPresetsInfo p;
  // The target's state is captured into the new preset only after the name is accepted; rename
  // formats, token masks and favourite folders get a default preset carrying just the name.
  if (target_ && module != pmFavoriteFolders && module != pmRenameFormats && module != pmTokenMasks) target_->Capture(p);
  p.sName = name;
  presets_.aPresets.push_back(p);
  loading_ = true;
  // Only the new last row is built, under loading_, and then selected.
  table_->setRowCount(int(presets_.aPresets.size()));
  FillRow(table_->rowCount() - 1);
  loading_ = false;
  SetCurrentIndex(table_->rowCount() - 1);
  modified_ = true;
  return true;
}

bool TfrmPresets::Replace() {
  const int i = CurrentIndex();
  if (i < 0 || i >= int(presets_.aPresets.size()) || !target_ || presets_.Module() == pmFavoriteFolders) return false;
  TPresetsInfo p = presets_.aPresets[std::size_t(i)];
  target_->Capture(p);
  // The name is checked again only when Capture changed it, with the preset's own index excluded,
  // so keeping its own name passes.
  if (p.sName != presets_.aPresets[std::size_t(i)].sName && !NameAllowed(p.sName, i)) return false;
  presets_.aPresets[std::size_t(i)] = p;
  loading_ = true;
  FillRow(i);
  loading_ = false;
  modified_ = true;
  return true;
}

bool TfrmPresets::Remove() {
  const int i = CurrentIndex();
  if (i < 0 || i >= int(presets_.aPresets.size())) return false;
  presets_.aPresets.erase(presets_.aPresets.begin() + i);
  table_->removeRow(i);
  // Selects the row that took the removed one's place, or the new last row; after removing the
  // only preset the index is -1 and nothing is selected.
  SetCurrentIndex(std::min(i, table_->rowCount() - 1));
  modified_ = true;
  return true;
}

bool TfrmPresets::MoveUp() {
  const int i = CurrentIndex();
  if (i <= 0 || i >= int(presets_.aPresets.size())) return false;
  std::swap(presets_.aPresets[std::size_t(i)], presets_.aPresets[std::size_t(i - 1)]);
  // Both moves rebuild the whole table and then select the moved preset at its new row.
  Fill();
  SetCurrentIndex(i - 1);
  modified_ = true;
  return true;
}

bool TfrmPresets::MoveDown() {
  const int i = CurrentIndex();
  if (i < 0 || i + 1 >= int(presets_.aPresets.size())) return false;
  std::swap(presets_.aPresets[std::size_t(i)], presets_.aPresets[std::size_t(i + 1)]);
  Fill();
  SetCurrentIndex(i + 1);
  modified_ = true;
  return true;
}

bool TfrmPresets::Save() {
  if (!presets_.Write()) {
    // On a failed write the ini file's LastError is shown and modified_ stays set, so closing
    // still asks.
    if (showMessage) showMessage(presets_.Ini().LastError());
    return false;
  }
  modified_ = false;
  return true;
}

bool TfrmPresets::ConfirmClose() {
  // An unmodified list, or a missing askSave hook, lets the window close without asking.
  if (!modified_ || !askSave) return true;
  switch (askSave(GetMsg(QStringLiteral("msgFCSV")))) {
    case QMessageBox::Yes: return Save();
    case QMessageBox::No:
      // "No" discards the edits by reading the presets again from the ini files and lets the
      // window close; Cancel or any other answer keeps it open.
      presets_.Read();
      Fill();
      modified_ = false;
      return true;
    default: return false;
  }
}

void TfrmPresets::closeEvent(QCloseEvent* event) {
  if (ConfirmClose()) event->accept();
  else event->ignore();
}

void TfrmPresets::reject() {
  if (ConfirmClose()) QDialog::reject();
}

void BuildPresetMenuItems(QMenu* menu, const QStringList& names, const std::function<void(int index)>& chosen) {
  if (!menu) return;
  menu->clear();
  for (int i = 0; i < names.size(); ++i) {
    QString caption = names[i];
    // Ampersands are doubled so the menu shows them literally instead of as shortcut marks, e.g.
    // "Rock & Roll" becomes "Rock && Roll"; each action carries its index as data and passes it to
    // chosen when triggered.
    QAction* a = menu->addAction(caption.replace(u'&', QStringLiteral("&&")));
    a->setData(i);
    QObject::connect(a, &QAction::triggered, menu, [chosen, i] { if (chosen) chosen(i); });
  }
}

}  // namespace zeb
