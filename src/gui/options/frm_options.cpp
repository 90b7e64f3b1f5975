/*
 * Builds the modeless Options window: a tree of pages beside a stack of scrolled pages, one page
 * per entry in the page tables. Each simple control is registered in binds_ with a load lambda
 * that reads the gVars() record and a store lambda that writes it back. The constructor runs every
 * load once. The replace lists, the workflow steps and the extra-field value lists are edited in
 * working copies (aMatrix, aWFlow, aExtraFields). Apply writes them, together with the ini-only
 * keys, in a fixed order after the bind stores. A timer disables OK and Apply while the main
 * window runs a task, and done() asks for a restart only when an applied language choice differs
 * from the running one.
 */
#include "gui/options/frm_options.h"

#include "app/base/comma_text.h"
#include "app/base/event_log.h"
#include "app/base/ini_file.h"
#include "app/base/messages.h"
#include "app/base/paths.h"
#include "app/base/text_transforms.h"
#include "app/ui/translate.h"
#include "encode/encode_presets.h"
#include "gui/frm_main.h"
#include "gui/options/options_logic.h"
#include "library/ui/frm_lib.h"
#include "online/freedb.h"
#include "online/freedb_parse.h"
#include "script/host/script_host.h"
#include "workbench/presets.h"
#include "workbench/row_colors.h"
#include "workbench/ui/frm_presets.h"
#include "workbench/ui/template_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace zeb {

namespace {

// The single Options window. QPointer becomes null once the window deletes itself on close
// (WA_DeleteOnClose), so LoadOptions then builds a fresh one that reloads every value.
QPointer<TfrmOptions> gOptions;

const QString kGeneral = QStringLiteral("General");
const QString kFreedb = QStringLiteral("freedb");

// Message keys of the page captions, indexed by page number. Each of these tables needs exactly
// pgCount entries in page order. A key whose message is missing, or that comes back unchanged,
// falls back to the same index in kPageCaptions.
const char* const kPageMessages[TfrmOptions::pgCount] = {
    "opt_PG_UI_GENERAL", "opt_PG_UI_GRIDS", "opt_PG_UI_COLORS", "opt_PG_FORMAT",    "opt_PG_FMT_CASE",
    "opt_PG_FMT_MATRIX", "opt_PG_FRM_VARS", "opt_PG_FRM_FLOW",  "opt_PG_EDIT",      "opt_PG_TAG_ID3",
    "opt_PG_TAG_GENRES", "opt_PG_TAG_EF",   "opt_PG_TAG_UF",    "opt_PG_TAG_MAP",   "opt_PG_PLAYLISTS",
    "opt_PG_ONLINE",     "opt_PG_ONL_FNAMES", "opt_PG_ONL_FDB", "opt_PG_LIB",       "opt_PG_LIB_PLAYER",
    "opt_PG_LIB_IMPORT", "opt_PG_MISC",     "opt_PG_ENCODERS"};
// English captions in the same page order, used when no translated message exists.
const char* const kPageCaptions[TfrmOptions::pgCount] = {
    "UI",      "Grids",   "Colors",  "Formatting", "Case",    "Replacement matrix", "Variables %..%", "Work Flow",
    "Edit",    "ID3",     "Genres",  "Extra fields", "User fields", "Field Mapping", "Playlists", "Online",
    "Filenames format", "freeDb", "Library", "Player", "Import", "Miscellaneous", "Encoders"};
// The parent page of each page (-1: top level).
const int kPageParents[TfrmOptions::pgCount] = {-1, 0, 0, -1, 3, 3, 3, 3, -1, 8, 8, 8, 8, 8,
                                                -1, -1, 15, 15, -1, 18, 18, -1, -1};

// Items shared by every track and disc padding combo. The combos store the item index, so an item
// must not move. "<KEEP>" is index 5.
const QStringList& PaddingChoices() {
  static const QStringList l = {"1", "01", "001", "0001", "00001", "<KEEP>"};
  return l;
}

// Returns 33 captions, for padding indices 0 to 32. Index 0 reads "0". Any other size shows in K
// only when it is at least 1024 and an exact multiple of it; for example, 2048 becomes "2 K" while
// 1500 or 1536 stay in bytes.
QStringList Id3PaddingChoices() {
  QStringList l;
  for (int i = 0; i <= 32; ++i) {
    const int bytes = PaddingBytes(i);
    if (i == 0) l << QStringLiteral("0");
    else if (bytes < 1024 || bytes % 1024 != 0) l << QStringLiteral("%1 bytes").arg(bytes);
    else l << QStringLiteral("%1 K").arg(bytes / 1024);
  }
  return l;
}

// A stored colour as the swatch shows it: system colours from the palette.
QColor ToColor(TColor c, const QPalette& pal) {
  // Plain colours come back from ColorToRgb and are made fully opaque. Any other value is a system
  // colour picked by its low byte: 8 takes the palette's text colour, 24 its tooltip base, and
  // everything else its base colour.
  if (const auto rgb = ColorToRgb(c)) return QColor::fromRgb(QRgb(0xFF000000u | *rgb));
  switch (c & 0xFF) {
    case 8: return pal.color(QPalette::Text);
    case 24: return pal.color(QPalette::ToolTipBase);
    default: return pal.color(QPalette::Base);
  }
}

// Packs red into the lowest byte, green into the next and blue into the third. For example, red
// 0x12, green 0x34 and blue 0x56 give 0x563412, the layout ToColor reads back.
TColor FromColor(const QColor& c) { return TColor(c.red() | (c.green() << 8) | (c.blue() << 16)); }

// The stored TColor is kept in the "zebColor" property so SwatchColor returns the code itself. A
// system colour therefore keeps its code after loading and storing, even though the button shows
// its palette colour.
void ShowSwatch(QPushButton* b, TColor c) {
  b->setProperty("zebColor", c);
  const QColor q = ToColor(c, b->palette());
  b->setStyleSheet(QStringLiteral("background-color: %1;").arg(q.name()));
}

TColor SwatchColor(const QPushButton* b) { return b->property("zebColor").toInt(); }

// Rows added by setRowCount or EnsureRows have no items, so such cells read as an empty string.
QString Cell(const QTableWidget* grid, int row, int column) {
  const QTableWidgetItem* it = grid->item(row, column);
  return it ? it->text() : QString();
}

// A cell with no item counts as unchecked.
bool CellChecked(const QTableWidget* grid, int row, int column) {
  const QTableWidgetItem* it = grid->item(row, column);
  return it && it->checkState() == Qt::Checked;
}

// The item can be checked and selected but has no editable text.
QTableWidgetItem* CheckItem(bool on) {
  auto* it = new QTableWidgetItem;
  it->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  return it;
}

// Texts beyond the grid's column count are ignored. Each cell gets a new item, replacing the old
// one.
void SetRowTexts(QTableWidget* grid, int row, const QStringList& texts) {
  for (int c = 0; c < texts.size() && c < grid->columnCount(); ++c) grid->setItem(row, c, new QTableWidgetItem(texts[c]));
}

// An index outside the grid does nothing, so Up on the first row and Down on the last leave the
// grid unchanged. Both items are taken before either is set, so neither is deleted. The current
// cell then follows the moved row to b.
void SwapRows(QTableWidget* grid, int a, int b) {
  if (a < 0 || b < 0 || a >= grid->rowCount() || b >= grid->rowCount()) return;
  for (int c = 0; c < grid->columnCount(); ++c) {
    QTableWidgetItem* x = grid->takeItem(a, c);
    QTableWidgetItem* y = grid->takeItem(b, c);
    grid->setItem(a, c, y);
    grid->setItem(b, c, x);
  }
  grid->setCurrentCell(b, std::max(0, grid->currentColumn()));
}

// Blank rows are tested on trimmed text but kept as typed. An empty-looking row such as "  " is
// dropped only when skipEmpty is set.
QStringList FirstColumn(const QTableWidget* grid, bool skipEmpty) {
  QStringList l;
  for (int r = 0; r < grid->rowCount(); ++r) {
    const QString t = Cell(grid, r, 0);
    if (!skipEmpty || !t.trimmed().isEmpty()) l << t;
  }
  return l;
}

// Clearing to zero rows first discards every old item before one row per string is made.
void FillFirstColumn(QTableWidget* grid, const QStringList& items) {
  grid->setRowCount(0);
  grid->setRowCount(int(items.size()));
  for (int r = 0; r < items.size(); ++r) grid->setItem(r, 0, new QTableWidgetItem(items[r]));
}

// Wraps the value in double quotes without escaping inner quotes.
QString Quoted(const QString& v) { return u'"' + v + u'"'; }

// uservarlist: every item "definition U+F8FB description" in double quotes, inner quotes doubled.
QString UserVarList(const QList<QPair<QString, QString>>& vars) {
  QStringList items;
  for (const auto& [def, desc] : vars) {
    QString item = def + QChar(0xF8FB) + desc;
    // Inner quotes are doubled after the definition and description are joined. For example,
    // definition a"b becomes "a""b", followed by the U+F8FB separator and the description.
    items << Quoted(item.replace(u'"', QStringLiteral("\"\"")));
  }
  return items.join(u',');
}

}  // namespace

// Ini keys of the eight extra-field lists. Index i matches item i of cbExtraField_ and
// aExtraFields[i].
const std::array<const char*, 8>& TfrmOptions::ExtraFieldKeys() {
  static const std::array<const char*, 8> keys = {"xtra_tones",   "xtra_styles",  "xtra_mood",  "xtra_situation",
                                                  "xtra_rating",  "xtra_quality", "xtra_tempo", "xtra_type"};
  return keys;
}

// Returns null while no Options window exists.
TfrmOptions* OptionsWindow() { return gOptions; }

// Reuses the open window if there is one, so its unsaved edits survive. The requested page is
// clamped by SelectPage, and the window is raised and activated.
TfrmOptions* LoadOptions(int iPage, QWidget* parent) {
  if (!gOptions) {
    gOptions = new TfrmOptions(parent);
    gOptions->setAttribute(Qt::WA_DeleteOnClose);
  }
  gOptions->SelectPage(iPage);
  gOptions->show();
  gOptions->raise();
  gOptions->activateWindow();
  return gOptions;
}

// The hooks set first (taskRunning, askYesNo, showMessage, chooseColor, chooseFile, askNewMatrix)
// are the only way the rest of the class asks the user or the main window anything.
TfrmOptions::TfrmOptions(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmOptions"));
  setWindowTitle(QStringLiteral("Options"));
  setModal(false);
  resize(960, 600);
  programPath = QCoreApplication::applicationFilePath();
  // Without a main window no task counts as running.
  taskRunning = [] { return MainForm() && MainForm()->iCurrentTask != 0; };
  askYesNo = [this](const QString& q) {
    return QMessageBox::question(this, QStringLiteral("Zebtagger"), q, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  };
  showMessage = [this](const QString& t) { QMessageBox::warning(this, QStringLiteral("Zebtagger"), t); };
  chooseColor = [this](const QColor& start) { return QColorDialog::getColor(start, this); };
  chooseFile = [this](const QString& folder, const QString& filter) {
    return QFileDialog::getOpenFileName(this, QString(), folder, filter);
  };
  // Asks for a new list's name and the list to copy. copyFrom is -1 for "(empty)"; otherwise it is
  // the combo index minus one, so item k+1 is aMatrix[k] in the working copy. Cancel returns false
  // and leaves both outputs untouched.
  askNewMatrix = [this](QString* name, int* copyFrom) {
    QDialog d(this);
    d.setWindowTitle(QStringLiteral("Add new matrix"));
    auto* f = new QFormLayout(&d);
    auto* ed = new QLineEdit;
    auto* cb = new QComboBox;
    cb->addItem(QStringLiteral("(empty)"));
    for (const TMatrixList& m : aMatrix) cb->addItem(m.name);
    f->addRow(QStringLiteral("Name"), ed);
    f->addRow(QStringLiteral("Copy of"), cb);
    auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    f->addRow(bb);
    connect(bb, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    connect(bb, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    if (d.exec() != QDialog::Accepted) return false;
    *name = ed->text();
    *copyFrom = cb->currentIndex() - 1;
    return true;
  };

  auto* outer = new QVBoxLayout(this);
  body_ = new QWidget;
  auto* bodyLayout = new QHBoxLayout(body_);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  tvPages_ = new QTreeWidget;
  tvPages_->setObjectName(QStringLiteral("tvPages"));
  tvPages_->setHeaderHidden(true);
  tvPages_->setMaximumWidth(180);
  bodyLayout->addWidget(tvPages_);
  auto* right = new QVBoxLayout;
  lblTitle_ = new QLabel;
  lblTitle_->setObjectName(QStringLiteral("lblTitle"));
  QFont tf = lblTitle_->font();
  tf.setBold(true);
  lblTitle_->setFont(tf);
  right->addWidget(lblTitle_);
  pages_ = new QStackedWidget;
  pages_->setObjectName(QStringLiteral("pgcOptions"));
  right->addWidget(pages_, 1);
  bodyLayout->addLayout(right, 1);
  outer->addWidget(body_, 1);

  auto* buttons = new QDialogButtonBox;
  btnOK_ = buttons->addButton(QDialogButtonBox::Ok);
  btnOK_->setObjectName(QStringLiteral("btnOK"));
  btnApply_ = buttons->addButton(QStringLiteral("_fld_apply_"), QDialogButtonBox::ApplyRole);
  // If expanding the placeholder returns it unchanged, no translation exists and the button reads
  // "Apply".
  btnApply_->setText(ExpandPlaceholders(QStringLiteral("_fld_apply_")) == QStringLiteral("_fld_apply_")
                         ? QStringLiteral("Apply")
                         : ExpandPlaceholders(QStringLiteral("_fld_apply_")));
  btnApply_->setObjectName(QStringLiteral("btnApply"));
  btnCancel_ = buttons->addButton(QDialogButtonBox::Cancel);
  btnCancel_->setObjectName(QStringLiteral("btnCancel"));
  outer->addWidget(buttons);
  // OK closes the window only when Apply succeeds. Apply fails while a task runs, so the window
  // then stays open with its edits.
  connect(btnOK_, &QPushButton::clicked, this, [this] {
    if (Apply()) close();
  });
  // With auto roll-up on, Apply first rolls the window up, but only if it is not already rolled.
  connect(btnApply_, &QPushButton::clicked, this, [this] {
    if (chkAutoRollUp_->isChecked() && !isRolled) RollUp();
    Apply();
  });
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::close);

  // Captions are resolved once, before the pages and tree are built, because both use captions_ by
  // page index.
  for (int i = 0; i < pgCount; ++i) {
    const QString msg = GetMsg(QString::fromLatin1(kPageMessages[i]));
    captions_ << (msg.isEmpty() || msg == QString::fromLatin1(kPageMessages[i]) ? QString::fromLatin1(kPageCaptions[i])
                                                                                 : msg);
  }
  // The builders must run in ascending page order. NewPage inserts each page at its own index, so
  // building a smaller index after a larger one would shift the larger page to the wrong stack
  // position.
  BuildUiPages();
  BuildFormatPages();
  BuildVarsPage();
  BuildFlowPage();
  BuildEditPages();
  BuildListPages();
  BuildOnlinePages();
  BuildLibraryPages();
  BuildMiscPages();
  BuildTree();
  // Translation runs only after every control exists, so all of them receive their texts.
  TranslateWindow(this);

  // The record into the controls, the lists into the copies.
  for (const TBind& b : binds_)
    if (b.load) b.load();
  // The lists are loaded after the binds, because they fill grids and working copies that no bind
  // touches.
  LoadLists();
  // Remembers whether the folder action existed at opening, so ApplyFolderAction acts only when
  // the switch is changed.
  bShellChecked = FolderActionExists();
  chkFolderAction_->setChecked(bShellChecked);
  // bLangCheck and sLangFile describe the running language. The file is read only while the switch
  // is on. The line edit shows the stored file either way.
  bLangCheck = ZebIni().ReadBool(kGeneral, QStringLiteral("uselng"), false);
  if (bLangCheck) sLangFile = ZebIni().ReadString(kGeneral, QStringLiteral("lngfile"), QString());
  chkUseLng_->setChecked(bLangCheck);
  edLngFile_->setText(ZebIni().ReadString(kGeneral, QStringLiteral("lngfile"), QString()));
  edLngFile_->setEnabled(bLangCheck);
  btnLngFile_->setEnabled(bLangCheck);
  // The applied choice starts equal to the running one, so done() finds no change unless an Apply
  // stores a different choice.
  appliedUseLng_ = bLangCheck;
  appliedLngFile_ = sLangFile;
  chkAutoRollUp_->setChecked(ZebIni().ReadBool(kGeneral, QStringLiteral("opt-autorollup"), false));
  chkTransparent_->setChecked(ZebIni().ReadBool(kGeneral, QStringLiteral("opt-transparent"), false));
  // The starting height is what RollUp restores if the window is rolled down without a roll up
  // having remembered a newer height.
  iOriHeight = height();

  // Polls every 250 ms, so OK and Apply follow the main window's task state even without a signal
  // from it.
  auto* timer = new QTimer(this);
  timer->setObjectName(QStringLiteral("tmTaskState"));
  connect(timer, &QTimer::timeout, this, &TfrmOptions::RefreshTaskState);
  timer->start(250);
  RefreshTaskState();
}

TfrmOptions::~TfrmOptions() = default;

// ---- pages and control helpers ------------------------------------------------------------------

QWidget* TfrmOptions::NewPage(int index) {
  // Each page sits in its own frameless, resizable scroll area, so a long form scrolls instead of
  // enlarging the window.
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsPage%1").arg(index));
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(page);
  while (pages_->count() < index) pages_->addWidget(new QWidget);
  // Placeholder widgets fill any gap first, so the scroll area lands exactly at stack position
  // index and page numbers double as stack indices.
  pages_->insertWidget(index, scroll);
  return page;
}

// Convenience for a page that is one form: the layout is installed on a new page at index.
QFormLayout* TfrmOptions::FormPage(int index) { return new QFormLayout(NewPage(index)); }

// Adds a checkbox row and binds it to a bool member of the record. Binds run in the order they
// were registered, so a bind added later for the same control overrides this one on load.
QCheckBox* TfrmOptions::Check(QFormLayout* f, const char* name, const QString& text, bool TgVars::*m) {
  auto* c = new QCheckBox(text);
  c->setObjectName(QString::fromLatin1(name));
  f->addRow(c);
  binds_.push_back({[c, m] { c->setChecked(gVars().*m); }, [c, m] { gVars().*m = c->isChecked(); }});
  return c;
}

// Adds a spin box with the given range. A stored value outside lo..hi is clamped by QSpinBox when
// loaded.
QSpinBox* TfrmOptions::Spin(QFormLayout* f, const char* name, const QString& label, int TgVars::*m, int lo, int hi) {
  auto* s = new QSpinBox;
  s->setObjectName(QString::fromLatin1(name));
  s->setRange(lo, hi);
  f->addRow(label, s);
  binds_.push_back({[s, m] { s->setValue(gVars().*m); }, [s, m] { gVars().*m = s->value(); }});
  return s;
}

QComboBox* TfrmOptions::Combo(QFormLayout* f, const char* name, const QString& label, int TgVars::*m,
                              const QStringList& items) {
  auto* c = new QComboBox;
  c->setObjectName(QString::fromLatin1(name));
  c->addItems(items);
  f->addRow(label, c);
  // Load clamps the stored index into the item range; for example, a stored 7 with four items
  // selects index 3. Store never writes a negative index: a combo with no selection stores 0.
  binds_.push_back({[c, m] { c->setCurrentIndex(std::clamp(gVars().*m, 0, c->count() - 1)); },
                    [c, m] { gVars().*m = std::max(0, c->currentIndex()); }});
  return c;
}

QLineEdit* TfrmOptions::Edit(QFormLayout* f, const char* name, const QString& label, QString TgVars::*m) {
  auto* e = new QLineEdit;
  e->setObjectName(QString::fromLatin1(name));
  // An empty label makes the edit span the whole form row.
  if (label.isEmpty()) f->addRow(e);
  else f->addRow(label, e);
  binds_.push_back({[e, m] { e->setText(gVars().*m); }, [e, m] { gVars().*m = e->text(); }});
  return e;
}

// Adds a colour button. Clicking opens the chooser at the current colour, and cancelling (an
// invalid colour) keeps the old one.
QPushButton* TfrmOptions::Swatch(const char* name, int TgVars::*m) {
  auto* b = new QPushButton;
  b->setObjectName(QString::fromLatin1(name));
  b->setFixedSize(40, 20);
  connect(b, &QPushButton::clicked, this, [this, b] {
    const QColor c = chooseColor(ToColor(SwatchColor(b), b->palette()));
    if (c.isValid()) ShowSwatch(b, FromColor(c));
  });
  // With a null member no bind is made; the colour then lives only in the button's property until
  // other code reads it.
  if (m) binds_.push_back({[b, m] { ShowSwatch(b, gVars().*m); }, [b, m] { gVars().*m = SwatchColor(b); }});
  return b;
}

// Makes an empty single-selection grid with the given headers, 22-pixel rows and a stretched last
// column.
QTableWidget* TfrmOptions::Grid(const char* name, const QStringList& headers) {
  auto* g = new QTableWidget(0, int(headers.size()));
  g->setObjectName(QString::fromLatin1(name));
  g->setHorizontalHeaderLabels(headers);
  g->verticalHeader()->setDefaultSectionSize(22);
  g->horizontalHeader()->setStretchLastSection(true);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  return g;
}

// Only grows the grid. The added rows have no items.
void TfrmOptions::EnsureRows(QTableWidget* grid, int minRows) {
  if (grid->rowCount() >= minRows) return;
  grid->setRowCount(minRows);
}

// Adds Insert, Delete, Up and Down buttons under a grid, named "btn" plus the action plus the
// grid's object name. The changed callback is optional and runs after each of these buttons and
// shortcuts.
QWidget* TfrmOptions::GridButtons(QTableWidget* grid, int minRows, const std::function<void()>& changed) {
  auto* bar = new QWidget;
  auto* l = new QHBoxLayout(bar);
  l->setContentsMargins(0, 0, 0, 0);
  const QString base = grid->objectName();
  auto button = [&](const QString& suffix, const QString& text) {
    auto* b = new QPushButton(text);
    b->setObjectName(QStringLiteral("btn") + suffix + base);
    l->addWidget(b);
    return b;
  };
  auto notify = [changed] {
    if (changed) changed();
  };
  // Insert always appends at the end, not at the current row. The columns listed in the grid's
  // "checkColumns" property get unchecked check items. The property is read at click time, so it
  // may be set after this bar is built.
  connect(button(QStringLiteral("Insert"), QStringLiteral("Insert")), &QPushButton::clicked, this, [grid, notify] {
    const int row = grid->rowCount();
    grid->insertRow(row);
    for (int c = 0; c < grid->columnCount(); ++c)
      if (grid->horizontalHeaderItem(c) && grid->property("checkColumns").toList().contains(c))
        grid->setItem(row, c, CheckItem(false));
    grid->setCurrentCell(row, 0);
    notify();
  });
  connect(button(QStringLiteral("Delete"), QStringLiteral("Delete")), &QPushButton::clicked, this,
          [grid, minRows, notify] {
            const int row = grid->currentRow();
            // Delete does nothing without a current row or when the grid is already at minRows.
            // For example, with minRows 1 the last row can never be removed.
            if (row < 0 || grid->rowCount() <= minRows) return;
            grid->removeRow(row);
            notify();
          });
  // Up and Down also run from F3 and F4 while focus is inside the grid. The callback is notified
  // even when SwapRows refuses the move at either end.
  auto up = [grid, notify] {
    SwapRows(grid, grid->currentRow(), grid->currentRow() - 1);
    notify();
  };
  auto down = [grid, notify] {
    SwapRows(grid, grid->currentRow(), grid->currentRow() + 1);
    notify();
  };
  connect(button(QStringLiteral("Up"), QStringLiteral("Up")), &QPushButton::clicked, this, up);
  connect(button(QStringLiteral("Down"), QStringLiteral("Down")), &QPushButton::clicked, this, down);
  auto* f3 = new QShortcut(QKeySequence(Qt::Key_F3), grid, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  connect(f3, &QShortcut::activated, this, up);
  auto* f4 = new QShortcut(QKeySequence(Qt::Key_F4), grid, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  connect(f4, &QShortcut::activated, this, down);
  l->addStretch();
  return bar;
}

// The % menu is rebuilt each time it opens, so it lists the current variables. A chosen variable
// is inserted at the target's cursor.
QPushButton* TfrmOptions::VariableMenuButton(QLineEdit* target) {
  auto* b = new QPushButton(QStringLiteral("%"));
  b->setObjectName(QStringLiteral("btnVars_") + target->objectName());
  b->setFixedWidth(30);
  auto* menu = new QMenu(b);
  connect(menu, &QMenu::aboutToShow, this, [menu, target] {
    menu->clear();
    BuildVariableMenu(menu, [target](const QString& v) { target->insert(v); });
  });
  b->setMenu(menu);
  return b;
}

// Builds the page tree from kPageParents. Every parent has a smaller index than its children, so
// items[parent] already exists when a child is made. Each item keeps its page number in
// Qt::UserRole.
void TfrmOptions::BuildTree() {
  std::vector<QTreeWidgetItem*> items(pgCount, nullptr);
  for (int i = 0; i < pgCount; ++i) {
    auto* it = kPageParents[i] < 0 ? new QTreeWidgetItem(tvPages_) : new QTreeWidgetItem(items[size_t(kPageParents[i])]);
    it->setText(0, captions_[i]);
    it->setData(0, Qt::UserRole, i);
    items[size_t(i)] = it;
  }
  tvPages_->expandAll();
  connect(tvPages_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* it) {
    if (!it) return;
    const int page = it->data(0, Qt::UserRole).toInt();
    pages_->setCurrentIndex(page);
    lblTitle_->setText(QStringLiteral("   ") + captions_[page]);
    // Opening the Work Flow page with no step shown selects the first step, if there is one.
    if (page == pgFlow) ShowFlowStep(iCurrentFlow_ < 0 && !aWFlow.empty() ? 0 : iCurrentFlow_);
  });
}

// Clamps the page number, then selects the matching tree item. The stack and title are also set
// directly, because selecting an item that is already current emits no change signal.
void TfrmOptions::SelectPage(int index) {
  index = std::clamp(index, 0, pgCount - 1);
  tvPages_->expandAll();
  QTreeWidgetItemIterator it(tvPages_);
  for (; *it; ++it)
    if ((*it)->data(0, Qt::UserRole).toInt() == index) {
      tvPages_->setCurrentItem(*it);
      break;
    }
  pages_->setCurrentIndex(index);
  lblTitle_->setText(QStringLiteral("   ") + captions_[index]);
}

int TfrmOptions::CurrentPage() const { return pages_->currentIndex(); }

QString TfrmOptions::TitleText() const { return lblTitle_->text(); }

// ---- UI, Grids, Colors --------------------------------------------------------------------------

void TfrmOptions::BuildUiPages() {
  // Builds the UI, Grids and Colors pages.
  QFormLayout* f = FormPage(pgUI);
  Check(f, "chkRestPath", QStringLiteral("Restore last folder used"), &TgVars::gen_LastFolder);
  Check(f, "chkRestRoot", QStringLiteral("Restore last root used"), &TgVars::gen_LastRoot);
  Edit(f, "edFolderMasks", QStringLiteral("Folder rename masks"), &TgVars::gen_FolderRenameMasks);
  Combo(f, "cbDefPage", QStringLiteral("Default page"), &TgVars::gen_defPage,
        {ExpandPlaceholders("_fld_EDIT_"), ExpandPlaceholders("_fld_RESTRUCTURE_"),
         ExpandPlaceholders("_fld_DUPLICATES_"), ExpandPlaceholders("_fld_LIBRARY_")});
  Check(f, "chkHideOnEncDec", QStringLiteral("Hide main window when encoding/decoding"), &TgVars::gen_HideOnEncodeDecode);
  Check(f, "chkMinToTray", QStringLiteral("Minimize to tray"), &TgVars::gen_MinTotray);
  Check(f, "chkClearValOnChange", QStringLiteral("Clear tag update field values on folder change"),
        &TgVars::tag_ClearValuesOnFolderChange);
  Check(f, "chkSubpages", QStringLiteral("Remember subpage usage"), &TgVars::gen_Subpage);
  Check(f, "chkAutoShowLog", QStringLiteral("Automatically show LOG if needed"), &TgVars::misc_AutoShowLOG);
  Check(f, "chkDlgCurrentFolder", QStringLiteral("File Dialogs use current folder "), &TgVars::ui_current_folder_opensavedlg);
  Check(f, "chkTabsVisible", QStringLiteral("Tabs visible"), &TgVars::ui_tabvis);
  Combo(f, "cbFullEdit", QStringLiteral("Full tag editor"), &TgVars::gen_FullTagEditFlag,
        {QStringLiteral("Mode 0"), QStringLiteral("Mode 1"), QStringLiteral("Mode 2")});
  Check(f, "chkStartTagDlg", QStringLiteral("No confirmation for update"), &TgVars::gen_AutoStartUpdateDialog);
  // Language: the file box only while the switch is on; the choice is written by Apply.
  chkUseLng_ = new QCheckBox(QStringLiteral("Use language file"));
  chkUseLng_->setObjectName(QStringLiteral("chkUseLng"));
  edLngFile_ = new QLineEdit;
  edLngFile_->setObjectName(QStringLiteral("edLngFile"));
  btnLngFile_ = new QPushButton(QStringLiteral("..."));
  btnLngFile_->setObjectName(QStringLiteral("btnLngFile"));
  auto* lng = new QHBoxLayout;
  lng->addWidget(edLngFile_, 1);
  lng->addWidget(btnLngFile_);
  f->addRow(chkUseLng_);
  f->addRow(QStringLiteral("Language file"), lng);
  // The file box and its button follow the switch at once. Whether the language is used is decided
  // only when Apply writes "uselng".
  connect(chkUseLng_, &QCheckBox::toggled, this, [this](bool on) {
    edLngFile_->setEnabled(on);
    btnLngFile_->setEnabled(on);
  });
  connect(btnLngFile_, &QPushButton::clicked, this, [this] {
    // The chooser starts in the program folder's Lng subfolder. Cancelling leaves the box
    // unchanged.
    const QString file = chooseFile(ProgramFolder() + QStringLiteral("Lng/"), QStringLiteral("Lng files (*.lng)"));
    if (!file.isEmpty()) edLngFile_->setText(file);
  });

  f = FormPage(pgGrids);
  Check(f, "chkClearLists", QStringLiteral("Clear Edit grid on folder change"), &TgVars::gen_ClearListsOnFolderChange);
  Check(f, "chkSynchScroll", QStringLiteral("Synchronized scrolling"), &TgVars::ui_grid_SynchScroll);
  Check(f, "chkNoCaseSort", QStringLiteral("Case insensitive sort"), &TgVars::ui_grid_NoCaseSort);
  Check(f, "chkOnlyFileNames", QStringLiteral("Show only filenames"), &TgVars::ui_grid_ShowOnlyFileNames);
  Check(f, "chkGridLines", QStringLiteral("Show gridlines"), &TgVars::ui_grid_lines);
  Combo(f, "cbGridDialog", QStringLiteral("Double click Dialog :"), &TgVars::gen_GridDialog,
        {QStringLiteral("Properties"), QStringLiteral("Full tag editor"), QStringLiteral("Open")});
  // One list serves both highlight combos, so both store the same three indices.
  const QStringList modes = {QStringLiteral("Batch mode"), QStringLiteral("Row mode"), QStringLiteral("Both")};
  auto* rowLine = new QHBoxLayout;
  // Check adds its own row, so the colour button goes into a separate "Row colour" row below it.
  Check(f, "chkHighlightRow", QStringLiteral("Highlight current row"), &TgVars::ui_grid_hightlightrow);
  rowLine->addWidget(Swatch("clrHighlightRow", &TgVars::ui_grid_hightlightrowcolor));
  f->addRow(QStringLiteral("Row colour"), rowLine);
  Combo(f, "cbHighlightRowMode", QStringLiteral("Row highlight in"), &TgVars::ui_grid_hightlightrowmode, modes);
  auto* colLine = new QHBoxLayout;
  Check(f, "chkHighlightCol", QStringLiteral("Highlight current column"), &TgVars::ui_grid_hightlightcol);
  colLine->addWidget(Swatch("clrHighlightCol", &TgVars::ui_grid_hightlightcolcolor));
  f->addRow(QStringLiteral("Column colour"), colLine);
  Combo(f, "cbHighlightColMode", QStringLiteral("Column highlight in"), &TgVars::ui_grid_hightlightcolmode, modes);
  Check(f, "chkFocusRect", QStringLiteral("Show focus rectangle"), &TgVars::ui_grid_focusrect);
  Check(f, "chkFocusHelper", QStringLiteral("Highlight edited cell"), &TgVars::ui_grid_focushelper);
  Spin(f, "seDupColors", QStringLiteral("Grid colors"), &TgVars::ui_cc_GridDupColor, 0, 16);
  Check(f, "chkDupAutoSize", QStringLiteral("AutoSize"), &TgVars::ui_grid_dupAutoSize);

  // Colours: one row per tag state.
  QWidget* page = NewPage(pgColors);
  // Columns of the colours grid: 0 holds the switch, 1 the background swatch, 2 the text swatch.
  auto* grid = new QGridLayout(page);
  struct TRowDef {
    const char* name;
    const char* caption;
    bool TgVars::*use;
    int TgVars::*back;
    int TgVars::*text;
  };
  // Each row gives the object-name stem, the caption, the switch member and the background and
  // text colour members.
  const TRowDef defs[] = {
      {"Both", "Both tags exist", &TgVars::ui_cc_UseGridColorsBoth, &TgVars::ui_cc_BothB, &TgVars::ui_cc_BothF},
      {"ID1", "ID3v1 exists", &TgVars::ui_cc_UseGridColorsID1, &TgVars::ui_cc_ID1B, &TgVars::ui_cc_ID1F},
      {"ID2", "ID3v2 exists", &TgVars::ui_cc_UseGridColorsID2, &TgVars::ui_cc_ID2B, &TgVars::ui_cc_ID2F},
      {"None", "No ID3 tag exists", &TgVars::ui_cc_UseGridColorsNone, &TgVars::ui_cc_NoneB, &TgVars::ui_cc_NoneF},
      {"Ogg", "Vorbis comment exists", &TgVars::ui_cc_UseGridColorsOgg, &TgVars::ui_cc_OggB, &TgVars::ui_cc_OggF},
      {"OggNo", "Vorbis comment not exists", &TgVars::ui_cc_UseGridColorsOggNo, &TgVars::ui_cc_OggNoB,
       &TgVars::ui_cc_OggNoF},
      {"APE", "APE tag exists", &TgVars::ui_cc_UseGridColorsAPE, &TgVars::ui_cc_APEB, &TgVars::ui_cc_APEF},
      {"APENo", "APE tag not exists", &TgVars::ui_cc_UseGridColorsAPENo, &TgVars::ui_cc_APENoB, &TgVars::ui_cc_APENoF},
      {"MP4", "MP4 tag exists", &TgVars::ui_cc_UseGridColorsMP4, &TgVars::ui_cc_MP4B, &TgVars::ui_cc_MP4F},
      {"MP4No", "MP4 tag not exists", &TgVars::ui_cc_UseGridColorsMP4No, &TgVars::ui_cc_MP4NoB, &TgVars::ui_cc_MP4NoF},
      {"Low", "Low", &TgVars::ui_cc_UseGridColorsLow, &TgVars::ui_cc_LowB, &TgVars::ui_cc_LowF},
      {"Nor", "Normal", &TgVars::ui_cc_UseGridColorsNor, &TgVars::ui_cc_NorB, &TgVars::ui_cc_NorF},
      {"High", "High", &TgVars::ui_cc_UseGridColorsHigh, &TgVars::ui_cc_HighB, &TgVars::ui_cc_HighF},
  };
  int row = 0;
  grid->addWidget(new QLabel(QStringLiteral("Background")), row, 1);
  grid->addWidget(new QLabel(QStringLiteral("Text")), row, 2);
  for (const TRowDef& d : defs) {
    ++row;
    auto* use = new QCheckBox(QString::fromLatin1(d.caption));
    use->setObjectName(QStringLiteral("chkColor") + QString::fromLatin1(d.name));
    auto* back = Swatch(QStringLiteral("clr%1B").arg(QString::fromLatin1(d.name)).toLatin1().constData(), d.back);
    auto* text = Swatch(QStringLiteral("clr%1F").arg(QString::fromLatin1(d.name)).toLatin1().constData(), d.text);
    grid->addWidget(use, row, 0);
    grid->addWidget(back, row, 1);
    grid->addWidget(text, row, 2);
    connect(use, &QCheckBox::toggled, back, &QWidget::setEnabled);
    connect(use, &QCheckBox::toggled, text, &QWidget::setEnabled);
    const auto m = d.use;
    // Load sets the swatches' enabled state itself, because setChecked emits no toggled when the
    // state does not change.
    binds_.push_back({[use, back, text, m] {
                        use->setChecked(gVars().*m);
                        back->setEnabled(gVars().*m);
                        text->setEnabled(gVars().*m);
                      },
                      [use, m] { gVars().*m = use->isChecked(); }});
    // Remembered so ApplyRecordSpecials can reset the colours of every row whose switch is off.
    colorRows_.push_back({use, back, text, d.back, d.text});
  }
  ++row;
  // The LYRICS3 row has a font style combo in the background column and only a text swatch. The
  // style combo stays enabled when the switch is off.
  auto* lyr = new QCheckBox(QStringLiteral("LYRICS3 exists"));
  lyr->setObjectName(QStringLiteral("chkColorLYR2"));
  QPushButton* lyrF = Swatch("clrLYR2F", &TgVars::ui_cc_LYR2F);
  auto* lyrFont = new QComboBox;
  lyrFont->setObjectName(QStringLiteral("cbLyr2Font"));
  lyrFont->addItems({QStringLiteral("Normal"), QStringLiteral("Bold"), QStringLiteral("Italic"),
                     QStringLiteral("Underline"), QStringLiteral("StrikeOut")});
  grid->addWidget(lyr, row, 0);
  grid->addWidget(lyrFont, row, 1);
  grid->addWidget(lyrF, row, 2);
  connect(lyr, &QCheckBox::toggled, lyrF, &QWidget::setEnabled);
  binds_.push_back({[lyr, lyrF, lyrFont] {
                      lyr->setChecked(gVars().ui_cc_UseGridColorsLYR2);
                      lyrF->setEnabled(gVars().ui_cc_UseGridColorsLYR2);
                      // Clamped to the five style items, 0 to 4.
                      lyrFont->setCurrentIndex(std::clamp(gVars().ui_cc_LYR2Font, 0, 4));
                    },
                    [lyr, lyrFont] {
                      gVars().ui_cc_UseGridColorsLYR2 = lyr->isChecked();
                      gVars().ui_cc_LYR2Font = lyrFont->currentIndex();
                    }});
  // No background member: ApplyRecordSpecials resets only the text colour of this row when it is
  // off.
  colorRows_.push_back({lyr, nullptr, lyrF, nullptr, &TgVars::ui_cc_LYR2F});
  ++row;
  auto* limits = new QFormLayout;
  Spin(limits, "seLowBitrate", QStringLiteral("Low is less than..."), &TgVars::ui_cc_LowBitrate, 0, 9999);
  Spin(limits, "seHighBitrate", QStringLiteral("High is greater than..."), &TgVars::ui_cc_HighBitrate, 0, 9999);
  // The two bitrate limits span all three columns under the colour rows.
  grid->addLayout(limits, row, 0, 1, 3);
  grid->setRowStretch(row + 1, 1);
  grid->setColumnStretch(3, 1);
}

// ---- Formatting, Case, Replacement matrix -------------------------------------------------------

void TfrmOptions::BuildFormatPages() {
  // Builds the Formatting, Case and Replacement matrix pages.
  QFormLayout* f = FormPage(pgFormat);
  Check(f, "chkCleanTrack", QStringLiteral("Clean track field (3/12 becomes 3)"), &TgVars::track_clean);
  Check(f, "chkCleanTrackRenameOnly", QStringLiteral("Only when renaming"), &TgVars::track_cleanRenameOnly);
  Combo(f, "cbTrackPadTags", QStringLiteral("Track padding in tags"), &TgVars::track_paddingTags, PaddingChoices());
  Combo(f, "cbTrackPad", QStringLiteral("Track padding in file names"), &TgVars::track_padding, PaddingChoices());
  Check(f, "chkTrackXXNN", QStringLiteral("Online track style xx/xx"), &TgVars::track_onlineStyle);
  Check(f, "chkCleanDisc", QStringLiteral("Clean disc field"), &TgVars::disc_clean);
  Check(f, "chkCleanDiscRenameOnly", QStringLiteral("Only when renaming "), &TgVars::disc_cleanRenameOnly);
  Combo(f, "cbDiscPadTags", QStringLiteral("Disc padding in tags"), &TgVars::disc_paddingTags, PaddingChoices());
  Combo(f, "cbDiscPad", QStringLiteral("Disc padding in file names"), &TgVars::disc_padding, PaddingChoices());

  f = FormPage(pgCase);
  Edit(f, "edWordSepar", QStringLiteral("Word separators"), &TgVars::case_opt_sWordSepar);
  // Both word-list boxes are kept for the trimmed load below and for ApplyRecordSpecials, which
  // writes these two record fields after the binds store them.
  edProperUpper_ = Edit(f, "edProperUpper", QStringLiteral("Always UPPERCASE"), &TgVars::case_opt_sProperUpper);
  edProperLower_ = Edit(f, "edProperLower", QStringLiteral("Always lowercase"), &TgVars::case_opt_sProperLower);
  Check(f, "chkLowerIgnoreAfter", QStringLiteral("First letter always UPPER after :"), &TgVars::case_opt_bProperLowerIgnoreAfter);
  Edit(f, "edLowerIgnoreSepar", QStringLiteral("Characters"), &TgVars::case_opt_sProperLowerIgnoreAfter);
  Check(f, "chkLowerSkipSpaces", QStringLiteral("Ignore (skip) spaces"), &TgVars::case_opt_bProperLowerIgnoreAfterSkipSpaces);
  Edit(f, "edProperExcept", QStringLiteral("Exceptions"), &TgVars::case_opt_sProperExcept);
  Check(f, "chkProperFirstUpper", QStringLiteral("First letter always UPPER"), &TgVars::case_opt_bProperFirstUpper);
  Check(f, "chkExtLower", QStringLiteral("File extension always lower"), &TgVars::case_opt_bProperExtLower);
  Check(f, "chkQuotedUpper", QStringLiteral("First letter of Quoted words always UPPER"), &TgVars::case_opt_bProperQuottedWords);
  Check(f, "chkQuotedUpperInc", QStringLiteral("Incomplete Quotes also"), &TgVars::case_opt_bProperQuottedWordsIncomplete);
  Edit(f, "edSentenceSepar", QStringLiteral("Sentence separators"), &TgVars::case_opt_sSentenceSepar);
  // The word lists are held with one space on each side; the boxes show them trimmed.
  binds_.push_back({[this] {
                      edProperUpper_->setText(gVars().case_opt_sProperUpper.trimmed());
                      edProperLower_->setText(gVars().case_opt_sProperLower.trimmed());
                    },
                    {}});

  // Replace lists: the lists on the left, the rows of the chosen one on the right.
  QWidget* page = NewPage(pgMatrix);
  auto* l = new QHBoxLayout(page);
  auto* left = new QVBoxLayout;
  // Lists of replacements: name, and whether text in () or [] is ignored.
  twMatrixNames_ = Grid("twMatrixNames", {QStringLiteral("Description"), QStringLiteral("Ignore ()"), QStringLiteral("Ignore []")});
  left->addWidget(twMatrixNames_, 1);
  auto* lb = new QHBoxLayout;
  const std::pair<const char*, const char*> mb[] = {{"btnMatrixNew", "New"}, {"btnMatrixRemove", "Remove"},
                                                     {"btnMatrixUp", "Up"}, {"btnMatrixDown", "Down"}};
  QPushButton* mbs[4];
  for (int i = 0; i < 4; ++i) {
    mbs[i] = new QPushButton(QString::fromLatin1(mb[i].second));
    mbs[i]->setObjectName(QString::fromLatin1(mb[i].first));
    lb->addWidget(mbs[i]);
  }
  left->addLayout(lb);
  connect(mbs[0], &QPushButton::clicked, this, &TfrmOptions::NewMatrix);
  connect(mbs[1], &QPushButton::clicked, this, &TfrmOptions::RemoveMatrix);
  connect(mbs[2], &QPushButton::clicked, this, [this] { MoveMatrix(-1); });
  connect(mbs[3], &QPushButton::clicked, this, [this] { MoveMatrix(1); });
  auto* rightL = new QVBoxLayout;
  twMatrixRows_ = Grid("twMatrixRows", {QStringLiteral("Replace this"), QStringLiteral("With This"),
                                        QStringLiteral("Regex"), QStringLiteral("Case")});
  twMatrixRows_->setProperty("checkColumns", QVariantList{2, 3});
  rightL->addWidget(twMatrixRows_, 1);
  auto* rb = new QHBoxLayout;
  auto* ins = new QPushButton(QStringLiteral("Insert"));
  ins->setObjectName(QStringLiteral("btnMatrixRowInsert"));
  auto* del = new QPushButton(QStringLiteral("Delete"));
  del->setObjectName(QStringLiteral("btnMatrixRowDelete"));
  rb->addWidget(ins);
  rb->addWidget(del);
  rb->addStretch();
  rightL->addLayout(rb);
  l->addLayout(left, 2);
  l->addLayout(rightL, 3);
  // The texts take the room; the switch columns are as wide as their captions.
  for (QTableWidget* g : {twMatrixNames_, twMatrixRows_}) {
    g->horizontalHeader()->setStretchLastSection(false);
    for (int c = 0; c < g->columnCount(); ++c)
      g->horizontalHeader()->setSectionResizeMode(
          c, (g == twMatrixNames_ ? c == 0 : c < 2) ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
  }
  twMatrixNames_->setMaximumWidth(360);
  twMatrixRows_->setMinimumWidth(300);
  // Ignored while a grid is being filled and when the row is already the shown list. This stops
  // ShowMatrix's own setCurrentCell from calling back into it.
  connect(twMatrixNames_, &QTableWidget::currentCellChanged, this, [this](int row) {
    if (!matrixLoading_ && row != iCurrentMatrix_) ShowMatrix(row);
  });
  connect(twMatrixNames_, &QTableWidget::cellChanged, this, &TfrmOptions::MatrixNameEdited);
  connect(twMatrixRows_, &QTableWidget::cellChanged, this, &TfrmOptions::MatrixRowEdited);
  // A new row is appended to the list itself, then the whole rows grid is redrawn and its last row
  // made current.
  connect(ins, &QPushButton::clicked, this, [this] {
    if (iCurrentMatrix_ < 0) return;
    aMatrix[size_t(iCurrentMatrix_)].matrix.push_back(TMatrix{});
    ShowMatrix(iCurrentMatrix_);
    twMatrixRows_->setCurrentCell(twMatrixRows_->rowCount() - 1, 0);
  });
  connect(del, &QPushButton::clicked, this, [this] {
    const int row = twMatrixRows_->currentRow();
    if (iCurrentMatrix_ < 0 || row < 0) return;
    auto& rows = aMatrix[size_t(iCurrentMatrix_)].matrix;
    // Rows are removed from the working list, not from the grid, and then the grid is redrawn from
    // the list.
    if (size_t(row) < rows.size()) rows.erase(rows.begin() + row);
    ShowMatrix(iCurrentMatrix_);  // a list left without rows shows one empty row again
  });
}

// matrixLoading_ keeps MatrixNameEdited and the row-change handler quiet while every row is
// rewritten.
void TfrmOptions::FillMatrixNames() {
  matrixLoading_ = true;
  twMatrixNames_->setRowCount(int(aMatrix.size()));
  for (int r = 0; r < int(aMatrix.size()); ++r) {
    const TMatrixList& m = aMatrix[size_t(r)];
    twMatrixNames_->setItem(r, 0, new QTableWidgetItem(m.name));
    twMatrixNames_->setItem(r, 1, CheckItem(m.ignore_normal));
    twMatrixNames_->setItem(r, 2, CheckItem(m.ignore_square));
  }
  matrixLoading_ = false;
}

// Shows one list's rows, or an empty disabled grid for an index outside aMatrix (stored as -1).
// Showing an empty list adds one empty row to the working copy itself. ApplyRecordSpecials drops
// such rows when storing.
void TfrmOptions::ShowMatrix(int index) {
  matrixLoading_ = true;
  iCurrentMatrix_ = index >= 0 && index < int(aMatrix.size()) ? index : -1;
  twMatrixRows_->setRowCount(0);
  twMatrixRows_->setEnabled(iCurrentMatrix_ >= 0);
  if (iCurrentMatrix_ >= 0) {
    auto& rows = aMatrix[size_t(iCurrentMatrix_)].matrix;
    // A list always has a row to edit.
    if (rows.empty()) rows.push_back(TMatrix{});
    twMatrixRows_->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
      const TMatrix& m = rows[size_t(r)];
      twMatrixRows_->setItem(r, 0, new QTableWidgetItem(m.this_));
      twMatrixRows_->setItem(r, 1, new QTableWidgetItem(m.with_this));
      twMatrixRows_->setItem(r, 2, CheckItem(m.is_regex));
      twMatrixRows_->setItem(r, 3, CheckItem(m.is_case));
    }
    // Keeps the names grid's selection on the shown list when the call came from a button rather
    // than a click.
    if (twMatrixNames_->currentRow() != iCurrentMatrix_) twMatrixNames_->setCurrentCell(iCurrentMatrix_, 0);
  }
  matrixLoading_ = false;
}

// Edits in the check columns update the list's flags directly. A new name must be non-blank and
// unlike every other list's name ignoring case: "rock" is refused beside "Rock". A refused name
// goes back to the stored one, with a message only for a duplicate. An accepted name is shown in
// the workflow's list choices.
void TfrmOptions::MatrixNameEdited(int row, int column) {
  if (matrixLoading_ || row < 0 || row >= int(aMatrix.size())) return;
  TMatrixList& m = aMatrix[size_t(row)];
  if (column == 1) m.ignore_normal = CellChecked(twMatrixNames_, row, 1);
  if (column == 2) m.ignore_square = CellChecked(twMatrixNames_, row, 2);
  if (column != 0) return;
  const QString name = Cell(twMatrixNames_, row, 0);
  bool taken = name.trimmed().isEmpty();
  for (int r = 0; r < int(aMatrix.size()); ++r)
    if (r != row && aMatrix[size_t(r)].name.compare(name, Qt::CaseInsensitive) == 0) taken = true;
  if (taken) {
    if (!name.trimmed().isEmpty()) showMessage(GetMsg(QStringLiteral("msgPAMDE")));
    matrixLoading_ = true;
    // The revert runs under matrixLoading_ so setting the text does not call this method again.
    twMatrixNames_->item(row, 0)->setText(m.name);
    matrixLoading_ = false;
    return;
  }
  m.name = name;
  FillFlowMatrixChoices();
}

// Copies the one changed cell into the shown list's row. Rows beyond the list are ignored.
void TfrmOptions::MatrixRowEdited(int row, int column) {
  if (matrixLoading_ || iCurrentMatrix_ < 0) return;
  auto& rows = aMatrix[size_t(iCurrentMatrix_)].matrix;
  if (row < 0 || row >= int(rows.size())) return;
  TMatrix& m = rows[size_t(row)];
  switch (column) {
    case 0: m.this_ = Cell(twMatrixRows_, row, 0); break;
    case 1: m.with_this = Cell(twMatrixRows_, row, 1); break;
    case 2: m.is_regex = CellChecked(twMatrixRows_, row, 2); break;
    case 3: m.is_case = CellChecked(twMatrixRows_, row, 3); break;
    default: break;
  }
}

// The name is trimmed. A blank name is dropped silently, while a duplicate (ignoring case) gets
// the msgPAMDE message. The new list is a copy of the chosen one under the new name and is
// appended last.
void TfrmOptions::NewMatrix() {
  QString name;
  int copyFrom = -1;
  if (!askNewMatrix(&name, &copyFrom)) return;
  name = name.trimmed();
  if (name.isEmpty()) return;
  for (const TMatrixList& m : aMatrix)
    if (m.name.compare(name, Qt::CaseInsensitive) == 0) {
      showMessage(GetMsg(QStringLiteral("msgPAMDE")));
      return;
    }
  TMatrixList list;
  if (copyFrom >= 0 && copyFrom < int(aMatrix.size())) list = aMatrix[size_t(copyFrom)];
  list.name = name;
  const int before = int(aMatrix.size());
  aMatrix.push_back(list);
  // The workflow steps are told of the new list and its index (the count before appending) before
  // any view is refreshed.
  FlowMatrixAdded(aWFlow, before);
  FillMatrixNames();
  ShowMatrix(int(aMatrix.size()) - 1);
  FillFlowMatrixChoices();
}

// Removes the shown list after a yes/no question and tells the workflow steps its index. Then the
// list now at that index is shown, or the last one. For example, removing index 2 of three shows
// index 1, and removing the only list shows none.
void TfrmOptions::RemoveMatrix() {
  const int index = iCurrentMatrix_;
  if (index < 0 || index >= int(aMatrix.size())) return;
  if (!askYesNo(GetMsg(QStringLiteral("msgPARM")))) return;
  aMatrix.erase(aMatrix.begin() + index);
  FlowMatrixRemoved(aWFlow, index);
  FillMatrixNames();
  ShowMatrix(std::min(index, int(aMatrix.size()) - 1));
  FillFlowMatrixChoices();
}

// Swaps the shown list with its neighbour, tells the workflow steps about the swap, and keeps the
// moved list selected. A move past either end does nothing.
void TfrmOptions::MoveMatrix(int delta) {
  const int a = iCurrentMatrix_, b = iCurrentMatrix_ + delta;
  if (a < 0 || b < 0 || b >= int(aMatrix.size())) return;
  std::swap(aMatrix[size_t(a)], aMatrix[size_t(b)]);
  FlowMatrixSwapped(aWFlow, a, b);
  FillMatrixNames();
  ShowMatrix(b);
  FillFlowMatrixChoices();
}

// ---- Variables ----------------------------------------------------------------------------------

void TfrmOptions::BuildVarsPage() {
  // Builds the Variables page with a Tokens tab and a User tab.
  QWidget* page = NewPage(pgVars);
  auto* l = new QVBoxLayout(page);
  auto* tabs = new QTabWidget;
  tabs->setObjectName(QStringLiteral("pgcVars"));
  l->addWidget(tabs);

  auto* tokens = new QWidget;
  tabs->addTab(tokens, QStringLiteral("Tokens"));
  auto* tl = new QVBoxLayout(tokens);
  auto* modeBox = new QHBoxLayout;
  auto* rbSepar = new QRadioButton(QStringLiteral("Use separator(s)"));
  rbSepar->setObjectName(QStringLiteral("rbUseSepar"));
  auto* rbMask = new QRadioButton(QStringLiteral("Use Mask"));
  rbMask->setObjectName(QStringLiteral("rbUseMask"));
  auto* rbBoth = new QRadioButton(QStringLiteral("Combine"));
  rbBoth->setObjectName(QStringLiteral("rbUseBoth"));
  modeBox->addWidget(rbSepar);
  modeBox->addWidget(rbMask);
  modeBox->addWidget(rbBoth);
  modeBox->addStretch();
  tl->addLayout(modeBox);
  // Check items in column 0 are also what Insert puts in new rows, through "checkColumns". A
  // minRows of 0 lets every separator be deleted.
  twSeparators_ = Grid("twSeparators", {QStringLiteral("Sel."), QStringLiteral("Separator")});
  twSeparators_->setProperty("checkColumns", QVariantList{0});
  twSeparators_->setMaximumHeight(140);
  tl->addWidget(twSeparators_);
  tl->addWidget(GridButtons(twSeparators_, 0));
  auto* f = new QFormLayout;
  tl->addLayout(f);
  QCheckBox* cons = Check(f, "chkConsSepar", QStringLiteral("Treat consecutive separators as one"), &TgVars::tokens_cons_separ);
  QLineEdit* folderMask = Edit(f, "edFolderMask", QStringLiteral("Folder mask"), &TgVars::tokens_folder_mask);
  QLineEdit* fileMask = Edit(f, "edFileMask", QStringLiteral("File mask"), &TgVars::tokens_file_mask);
  auto* presets = new QPushButton(QStringLiteral("Mask presets ..."));
  presets->setObjectName(QStringLiteral("btnMaskPresets"));
  f->addRow(presets);
  // The presets window reads and writes the file mask box through this getter and setter pair.
  connect(presets, &QPushButton::clicked, this, [this, fileMask] {
    TTextTarget target([fileMask] { return fileMask->text(); }, [fileMask](const QString& v) { fileMask->setText(v); });
    TfrmPresets window(pmTokenMasks, &target, this);
    window.exec();
  });
  // The separator controls are enabled for "separator" and "Combine", the mask controls for "Mask"
  // and "Combine".
  auto modeChanged = [=, this] {
    const bool separ = rbSepar->isChecked() || rbBoth->isChecked();
    const bool mask = rbMask->isChecked() || rbBoth->isChecked();
    twSeparators_->setEnabled(separ);
    cons->setEnabled(separ);
    folderMask->setEnabled(mask);
    fileMask->setEnabled(mask);
    presets->setEnabled(mask);
  };
  for (QRadioButton* rb : {rbSepar, rbMask, rbBoth}) connect(rb, &QRadioButton::toggled, this, modeChanged);
  // Load gives "both" priority over "mask", and "separator" is the fallback. modeChanged runs
  // explicitly because checking an already checked button emits no toggled. Store writes all three
  // flags from the buttons, so exactly one is true, and it keeps every separator row, blank ones
  // included.
  binds_.push_back({[=, this] {
                      const TgVars& g = gVars();
                      if (g.tokens_use_both) rbBoth->setChecked(true);
                      else if (g.tokens_use_mask) rbMask->setChecked(true);
                      else rbSepar->setChecked(true);
                      modeChanged();
                      twSeparators_->setRowCount(int(g.tokens_aSepar.size()));
                      for (int r = 0; r < int(g.tokens_aSepar.size()); ++r) {
                        twSeparators_->setItem(r, 0, CheckItem(g.tokens_aSepar[size_t(r)].checked));
                        twSeparators_->setItem(r, 1, new QTableWidgetItem(g.tokens_aSepar[size_t(r)].value));
                      }
                    },
                    [=, this] {
                      TgVars& g = gVars();
                      g.tokens_use_both = rbBoth->isChecked();
                      g.tokens_use_mask = rbMask->isChecked();
                      g.tokens_use_separ = rbSepar->isChecked();
                      g.tokens_aSepar.clear();
                      for (int r = 0; r < twSeparators_->rowCount(); ++r)
                        g.tokens_aSepar.push_back({CellChecked(twSeparators_, r, 0), Cell(twSeparators_, r, 1)});
                    }});
  auto* numbers = new QFormLayout;
  tl->addLayout(numbers);
  Spin(numbers, "seNumberStart", QStringLiteral("Incremental number start"), &TgVars::vars_num_start, -999999, 999999);
  Combo(numbers, "cbNumberPad", QStringLiteral("Padding"), &TgVars::vars_num_pad,
        {QStringLiteral("1"), QStringLiteral("01"), QStringLiteral("001"), QStringLiteral("0001"), QStringLiteral("00001")});
  Check(numbers, "chkNumberReset", QStringLiteral("Reset on folder change"), &TgVars::vars_num_reset);
  Edit(numbers, "edFolderVarEx", QStringLiteral("%D%,%U% variables exceptions"), &TgVars::vars_folder_except);
  Check(numbers, "chkTrimVars", QStringLiteral("Trim variables (%...%)"), &TgVars::vars_trim);
  tl->addStretch();

  // User variables and their scripts.
  auto* user = new QWidget;
  tabs->addTab(user, QStringLiteral("User"));
  auto* ul = new QVBoxLayout(user);
  twUserVars_ = Grid("twUserVars", {QStringLiteral("%..%"), QStringLiteral("Description")});
  ul->addWidget(twUserVars_, 1);
  auto* ub = GridButtons(twUserVars_, 0);
  auto* varBtn = new QPushButton(QStringLiteral("%"));
  varBtn->setObjectName(QStringLiteral("btnUserVarMenu"));
  auto* varMenu = new QMenu(varBtn);
  // A variable chosen from this menu is appended to the definition in the current row. Without a
  // current row nothing happens.
  connect(varMenu, &QMenu::aboutToShow, this, [this, varMenu] {
    varMenu->clear();
    BuildVariableMenu(varMenu, [this](const QString& v) {
      const int row = twUserVars_->currentRow();
      if (row < 0) return;
      twUserVars_->setItem(row, 0, new QTableWidgetItem(Cell(twUserVars_, row, 0) + v));
    });
  });
  varBtn->setMenu(varMenu);
  ub->layout()->addWidget(varBtn);
  ul->addWidget(ub);
  ul->addWidget(new QLabel(QStringLiteral("User-variable scripts")));
  lbScripts_ = new QListWidget;
  lbScripts_->setObjectName(QStringLiteral("lbUserVarScripts"));
  ul->addWidget(lbScripts_);
  auto* manage = new QPushButton(QStringLiteral("Manage..."));
  manage->setObjectName(QStringLiteral("btnManageScripts"));
  ul->addWidget(manage);
  // Rereads the user-variable scripts, keeping the selected position when it still exists.
  auto readScripts = [this] {
    const int keep = lbScripts_->currentRow();
    lbScripts_->clear();
    lbScripts_->addItems(ListScripts(skUserVar));
    if (keep >= 0 && keep < lbScripts_->count()) lbScripts_->setCurrentRow(keep);
  };
  // Opens the script editor for the selected script, or with an empty name when none is selected,
  // then rereads the list.
  auto openEditor = [this, readScripts] {
    QListWidgetItem* it = lbScripts_->currentItem();
    const QString file = it ? ScriptFolder() + it->text() : QString();
    OpenScript(file, skUserVar, false);
    readScripts();
  };
  connect(manage, &QPushButton::clicked, this, openEditor);
  connect(lbScripts_, &QListWidget::itemDoubleClicked, this, openEditor);
  // Each stored item splits at its first U+F8FB into definition and description. An item without
  // it is all definition, and empty items are skipped.
  binds_.push_back({[this, readScripts] {
                      readScripts();
                      QList<QPair<QString, QString>> vars;
                      for (const QString& item : FromCommaText(gVars().vars_user_list)) {
                        if (item.isEmpty()) continue;
                        const qsizetype sep = item.indexOf(QChar(0xF8FB));
                        vars.append({sep < 0 ? item : item.left(sep), sep < 0 ? QString() : item.mid(sep + 1)});
                      }
                      twUserVars_->setRowCount(int(vars.size()));
                      for (int r = 0; r < vars.size(); ++r) SetRowTexts(twUserVars_, r, {vars[r].first, vars[r].second});
                    },
                    [this] {
                      QList<QPair<QString, QString>> vars;
                      for (int r = 0; r < twUserVars_->rowCount(); ++r) {
                        const QString def = Cell(twUserVars_, r, 0);
                        if (!def.trimmed().isEmpty()) vars.append({def, Cell(twUserVars_, r, 1)});
                      }
                      gVars().vars_user_list = vars.isEmpty() ? DefaultUserVarList() : UserVarList(vars);
                    }});
}

// ---- Work Flow ----------------------------------------------------------------------------------

void TfrmOptions::BuildFlowPage() {
  // Builds the Work Flow page: the step grid, its buttons, and an editor for the current step.
  QWidget* page = NewPage(pgFlow);
  auto* l = new QVBoxLayout(page);
  twFlow_ = Grid("twFlow", {QStringLiteral("Sel."), QStringLiteral("Task"), QStringLiteral("Name")});
  twFlow_->setMaximumHeight(150);
  l->addWidget(twFlow_);
  auto* fb = new QHBoxLayout;
  const std::pair<const char*, const char*> defs[] = {{"btnFlowAdd", "Add"}, {"btnFlowDelete", "Delete"},
                                                       {"btnFlowUp", "Up"},   {"btnFlowDown", "Down"},
                                                       {"btnFlowRecap", "Show 'recap'"}};
  QPushButton* b[5];
  for (int i = 0; i < 5; ++i) {
    b[i] = new QPushButton(QString::fromLatin1(defs[i].second));
    b[i]->setObjectName(QString::fromLatin1(defs[i].first));
    fb->addWidget(b[i]);
  }
  fb->addStretch();
  l->addLayout(fb);
  connect(b[0], &QPushButton::clicked, this, &TfrmOptions::AddFlowStep);
  connect(b[1], &QPushButton::clicked, this, &TfrmOptions::DeleteFlowStep);
  connect(b[2], &QPushButton::clicked, this, [this] { MoveFlowStep(-1); });
  connect(b[3], &QPushButton::clicked, this, [this] { MoveFlowStep(1); });
  connect(b[4], &QPushButton::clicked, this, &TfrmOptions::ShowFlowRecap);

  flowEditor_ = new QWidget;
  auto* el = new QHBoxLayout(flowEditor_);
  el->setContentsMargins(0, 0, 0, 0);
  auto* fieldsBox = new QVBoxLayout;
  fieldsBox->addWidget(new QLabel(QStringLiteral("Apply to ...")));
  lbFlowFields_ = new QListWidget;
  lbFlowFields_->setObjectName(QStringLiteral("lbFlowFields"));
  // Every field starts unchecked. The number of fields also sizes a new step's field flags in
  // AddFlowStep.
  for (const QString& caption : FlowFieldCaptions()) {
    auto* it = new QListWidgetItem(caption, lbFlowFields_);
    it->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    it->setCheckState(Qt::Unchecked);
  }
  fieldsBox->addWidget(lbFlowFields_, 1);
  auto* sel = new QHBoxLayout;
  const char* selNames[3][2] = {{"btnFlowAll", "All"}, {"btnFlowNone", "None"}, {"btnFlowInvert", "Invert"}};
  for (int i = 0; i < 3; ++i) {
    auto* sb = new QPushButton(QString::fromLatin1(selNames[i][1]));
    sb->setObjectName(QString::fromLatin1(selNames[i][0]));
    sel->addWidget(sb);
    // Button 0 checks every field, button 1 clears them and button 2 inverts each. The guard stops
    // one FlowChoiceChanged per item; a single call afterwards records them all.
    connect(sb, &QPushButton::clicked, this, [this, i] {
      bFlowDisableEvent = true;
      for (int r = 0; r < lbFlowFields_->count(); ++r) {
        QListWidgetItem* it = lbFlowFields_->item(r);
        const bool on = i == 0 ? true : i == 1 ? false : it->checkState() != Qt::Checked;
        it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
      }
      bFlowDisableEvent = false;
      FlowChoiceChanged();
    });
  }
  fieldsBox->addLayout(sel);
  el->addLayout(fieldsBox, 1);

  auto* params = new QVBoxLayout;
  params->addWidget(new QLabel(QStringLiteral("Task parameters")));
  cbFlowTask_ = new QComboBox;
  cbFlowTask_->setObjectName(QStringLiteral("cbFlowTask"));
  cbFlowTask_->addItems(FlowTaskNames());
  params->addWidget(cbFlowTask_);
  // The parameter pages are added in task order: replace lists 0, case 1, brackets 2, range 3.
  // ShowFlowStep shows the page whose index equals the step's task.
  flowParams_ = new QStackedWidget;
  lbFlowMatrix_ = new QListWidget;
  lbFlowMatrix_->setObjectName(QStringLiteral("lbFlowMatrix"));
  flowParams_->addWidget(lbFlowMatrix_);
  cbFlowCase_ = new QComboBox;
  cbFlowCase_->setObjectName(QStringLiteral("cbFlowCase"));
  cbFlowCase_->addItems(FlowCaseNames());
  auto* caseBox = new QWidget;
  auto* cl = new QVBoxLayout(caseBox);
  cl->addWidget(cbFlowCase_);
  cl->addStretch();
  flowParams_->addWidget(caseBox);
  auto* brackets = new QWidget;
  auto* bl = new QVBoxLayout(brackets);
  const QStringList bc = FlowBracketCaptions();
  // Checkbox i matches, in order, parenth_normal, parenth_square, parenth_curly, parenth_complete
  // and parenth_incomplete in ShowFlowStep and FlowChoiceChanged.
  for (int i = 0; i < 5; ++i) {
    chkFlowBrackets_[size_t(i)] = new QCheckBox(bc[i]);
    chkFlowBrackets_[size_t(i)]->setObjectName(QStringLiteral("chkFlowBracket%1").arg(i));
    bl->addWidget(chkFlowBrackets_[size_t(i)]);
    connect(chkFlowBrackets_[size_t(i)], &QCheckBox::toggled, this, &TfrmOptions::FlowChoiceChanged);
  }
  bl->addStretch();
  flowParams_->addWidget(brackets);
  auto* range = new QWidget;
  auto* rl = new QFormLayout(range);
  seRangeStart_ = new QSpinBox;
  seRangeStart_->setObjectName(QStringLiteral("seRangeStart"));
  seRangeStart_->setRange(1, 9999);
  seRangeLength_ = new QSpinBox;
  seRangeLength_->setObjectName(QStringLiteral("seRangeLength"));
  seRangeLength_->setRange(1, 9999);
  chkRangeEnd_ = new QCheckBox(QStringLiteral("To End..."));
  chkRangeEnd_->setObjectName(QStringLiteral("chkRangeEnd"));
  rl->addRow(QStringLiteral("Start"), seRangeStart_);
  rl->addRow(QStringLiteral("Length"), seRangeLength_);
  rl->addRow(chkRangeEnd_);
  flowParams_->addWidget(range);
  params->addWidget(flowParams_, 1);
  el->addLayout(params, 1);
  l->addWidget(flowEditor_, 1);

  // activated fires only on a user choice. ShowFlowStep's setCurrentIndex therefore never reaches
  // SetFlowTask, which would reset the step's parameters.
  connect(cbFlowTask_, &QComboBox::activated, this, &TfrmOptions::SetFlowTask);
  connect(cbFlowCase_, &QComboBox::currentIndexChanged, this, &TfrmOptions::FlowChoiceChanged);
  connect(seRangeStart_, &QSpinBox::valueChanged, this, &TfrmOptions::FlowChoiceChanged);
  connect(seRangeLength_, &QSpinBox::valueChanged, this, &TfrmOptions::FlowChoiceChanged);
  connect(chkRangeEnd_, &QCheckBox::toggled, this, [this](bool on) {
    seRangeLength_->setEnabled(!on);
    FlowChoiceChanged();
  });
  connect(lbFlowFields_, &QListWidget::itemChanged, this, &TfrmOptions::FlowChoiceChanged);
  connect(lbFlowMatrix_, &QListWidget::itemChanged, this, &TfrmOptions::FlowChoiceChanged);
  // Showing a step also happens during grid fills, which the guard skips. The same row as the
  // shown step is ignored.
  connect(twFlow_, &QTableWidget::currentCellChanged, this, [this](int row) {
    if (!bFlowDisableEvent && row != iCurrentFlow_) ShowFlowStep(row);
  });
  // Only the Sel. and Name columns write back. The task column is read-only, and the task changes
  // only through the combo.
  connect(twFlow_, &QTableWidget::cellChanged, this, [this](int row, int column) {
    if (bFlowDisableEvent || row < 0 || row >= int(aWFlow.size())) return;
    if (column == 0) aWFlow[size_t(row)].sel = CellChecked(twFlow_, row, 0);
    if (column == 2) aWFlow[size_t(row)].name = Cell(twFlow_, row, 2);
  });
}

// Redraws every step row under the guard. A task index outside the task names shows an empty cell.
void TfrmOptions::FillFlowGrid() {
  bFlowDisableEvent = true;
  const QStringList tasks = FlowTaskNames();
  twFlow_->setRowCount(int(aWFlow.size()));
  for (int r = 0; r < int(aWFlow.size()); ++r) {
    const TWorkFlow& w = aWFlow[size_t(r)];
    twFlow_->setItem(r, 0, CheckItem(w.sel));
    auto* task = new QTableWidgetItem(w.task >= 0 && w.task < tasks.size() ? tasks[w.task] : QString());
    task->setFlags(task->flags() & ~Qt::ItemIsEditable);
    twFlow_->setItem(r, 1, task);
    twFlow_->setItem(r, 2, new QTableWidgetItem(w.name));
  }
  bFlowDisableEvent = false;
}

// Rebuilds the list choices from the working lists' names, then shows the current step again so
// the checks come from its flags.
void TfrmOptions::FillFlowMatrixChoices() {
  bFlowDisableEvent = true;
  lbFlowMatrix_->clear();
  for (const TMatrixList& m : aMatrix) {
    auto* it = new QListWidgetItem(m.name, lbFlowMatrix_);
    it->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    it->setCheckState(Qt::Unchecked);
  }
  bFlowDisableEvent = false;
  ShowFlowStep(iCurrentFlow_);
}

// An index outside the steps shows none: the editor is disabled, the parameter pages are hidden
// and every field is unchecked.
void TfrmOptions::ShowFlowStep(int index) {
  iCurrentFlow_ = index >= 0 && index < int(aWFlow.size()) ? index : -1;
  flowEditor_->setEnabled(iCurrentFlow_ >= 0);
  flowParams_->setVisible(iCurrentFlow_ >= 0);
  bFlowDisableEvent = true;
  if (iCurrentFlow_ < 0) {
    for (int r = 0; r < lbFlowFields_->count(); ++r) lbFlowFields_->item(r)->setCheckState(Qt::Unchecked);
    bFlowDisableEvent = false;
    return;
  }
  const TWorkFlow& w = aWFlow[size_t(iCurrentFlow_)];
  // Selecting the row raises currentCellChanged, but the guard is set and iCurrentFlow_ already
  // equals the row, so the step is not shown twice.
  if (twFlow_->currentRow() != iCurrentFlow_) twFlow_->setCurrentCell(iCurrentFlow_, 2);
  // A task outside 0 to 3 is shown as the nearest of the four.
  cbFlowTask_->setCurrentIndex(std::clamp(w.task, 0, 3));
  flowParams_->setCurrentIndex(std::clamp(w.task, 0, 3));
  // Every position is set from this step: one beyond a short string is "0", never the last step's.
  for (int r = 0; r < lbFlowMatrix_->count(); ++r)
    lbFlowMatrix_->item(r)->setCheckState(FlowFlag(w.matrix_list, r) ? Qt::Checked : Qt::Unchecked);
  for (int r = 0; r < lbFlowFields_->count(); ++r)
    lbFlowFields_->item(r)->setCheckState(FlowFlag(w.field_list, r) ? Qt::Checked : Qt::Unchecked);
  cbFlowCase_->setCurrentIndex(std::clamp(w.case_idx, 0, 4));
  const bool br[5] = {w.parenth_normal, w.parenth_square, w.parenth_curly, w.parenth_complete, w.parenth_incomplete};
  for (int i = 0; i < 5; ++i) chkFlowBrackets_[size_t(i)]->setChecked(br[i]);
  // The spin boxes start at 1, so stored values below 1 show as 1.
  seRangeStart_->setValue(std::max(1, w.range_start));
  seRangeLength_->setValue(std::max(1, w.range_length));
  chkRangeEnd_->setChecked(w.range_end);
  seRangeLength_->setEnabled(!w.range_end);
  bFlowDisableEvent = false;
}

// Rewrites every parameter of the current step from the controls, not only the one that changed.
// Events during fills and with no step shown are ignored.
void TfrmOptions::FlowChoiceChanged() {
  if (bFlowDisableEvent || iCurrentFlow_ < 0) return;
  TWorkFlow& w = aWFlow[size_t(iCurrentFlow_)];
  std::vector<bool> lists, fields;
  for (int r = 0; r < lbFlowMatrix_->count(); ++r) lists.push_back(lbFlowMatrix_->item(r)->checkState() == Qt::Checked);
  for (int r = 0; r < lbFlowFields_->count(); ++r) fields.push_back(lbFlowFields_->item(r)->checkState() == Qt::Checked);
  w.matrix_list = FlowFlags(lists);
  w.field_list = FlowFlags(fields);
  w.case_idx = cbFlowCase_->currentIndex();
  w.parenth_normal = chkFlowBrackets_[0]->isChecked();
  w.parenth_square = chkFlowBrackets_[1]->isChecked();
  w.parenth_curly = chkFlowBrackets_[2]->isChecked();
  w.parenth_complete = chkFlowBrackets_[3]->isChecked();
  w.parenth_incomplete = chkFlowBrackets_[4]->isChecked();
  w.range_start = seRangeStart_->value();
  w.range_length = seRangeLength_->value();
  w.range_end = chkRangeEnd_->isChecked();
}

// Resets only the parameters of the chosen task: 0 clears the list flags to one '0' per list, 1
// sets case 0, 2 turns every bracket off, and 3 sets start 1, length 1 and no end. The other
// parameters are kept. The grid is redrawn for the new task name.
void TfrmOptions::SetFlowTask(int task) {
  if (iCurrentFlow_ < 0 || task < 0 || task > 3) return;
  TWorkFlow& w = aWFlow[size_t(iCurrentFlow_)];
  w.task = task;
  switch (task) {
    case 0: w.matrix_list = QByteArray(qsizetype(aMatrix.size()), '0'); break;
    case 1: w.case_idx = 0; break;
    case 2:
      w.parenth_normal = w.parenth_square = w.parenth_curly = w.parenth_complete = w.parenth_incomplete = false;
      break;
    case 3:
      w.range_start = 1;
      w.range_length = 1;
      w.range_end = false;
      break;
    default: break;
  }
  FillFlowGrid();
  ShowFlowStep(iCurrentFlow_);
}

// A new step is selected and uses task 0 with no lists chosen and every field on (one '1' per
// field). It is appended and shown.
void TfrmOptions::AddFlowStep() {
  TWorkFlow w;
  w.sel = true;
  w.task = 0;
  w.matrix_list = QByteArray(qsizetype(aMatrix.size()), '0');
  w.case_idx = 0;
  w.parenth_normal = w.parenth_square = w.parenth_curly = w.parenth_complete = w.parenth_incomplete = false;
  w.range_start = 1;
  w.range_length = 1;
  w.range_end = false;
  w.field_list = QByteArray(lbFlowFields_->count(), '1');
  aWFlow.push_back(w);
  FillFlowGrid();
  ShowFlowStep(int(aWFlow.size()) - 1);
}

// After deletion, the step now at the same index is shown, or the previous one if the last was
// removed. For example, deleting index 2 of three shows index 1; deleting the only step shows
// none.
void TfrmOptions::DeleteFlowStep() {
  if (iCurrentFlow_ < 0) return;
  const int index = iCurrentFlow_;
  aWFlow.erase(aWFlow.begin() + index);
  FillFlowGrid();
  ShowFlowStep(std::min(index, int(aWFlow.size()) - 1));
}

// Swaps the current step with its neighbour, and the shown step follows it. A move past either end
// does nothing.
void TfrmOptions::MoveFlowStep(int delta) {
  const int a = iCurrentFlow_, b = a + delta;
  if (a < 0 || b < 0 || b >= int(aWFlow.size())) return;
  std::swap(aWFlow[size_t(a)], aWFlow[size_t(b)]);
  FillFlowGrid();
  ShowFlowStep(b);
}

// The list names are passed in aMatrix order, so the report can name the lists each step uses.
void TfrmOptions::ShowFlowRecap() {
  QStringList names;
  for (const TMatrixList& m : aMatrix) names << m.name;
  Log(QStringLiteral("Flow Recap"), FlowRecap(aWFlow, names), lkReport, true);
}

// ---- Edit, ID3 ----------------------------------------------------------------------------------

void TfrmOptions::BuildEditPages() {
  // Builds the Edit and ID3 pages.
  QFormLayout* f = FormPage(pgEdit);
  Check(f, "chkRevertEmpty", QStringLiteral("If % variable(s) yield an empty string revert to original value"),
        &TgVars::tag_RevertToTag);
  Check(f, "chkUpdEmpty", QStringLiteral("Update empty fields only"), &TgVars::tag_UpdEmpty);
  cbIllegal_ = Combo(f, "cbIllegalChars", QStringLiteral("Illegal characters :"), &TgVars::ren_illegal_action,
                     {QStringLiteral("Remove"), QStringLiteral("Replace with space"), QStringLiteral("Replace with...")});
  edIllegalRepl_ = Edit(f, "edIllegalRepl", QStringLiteral("Replace with..."), &TgVars::ren_illegal_repl);
  // The replacement box is enabled only for "Replace with..." (index 2).
  connect(cbIllegal_, &QComboBox::currentIndexChanged, edIllegalRepl_, [this](int i) { edIllegalRepl_->setEnabled(i == 2); });
  // Needed on load because setting a combo to the index it already has emits no change.
  binds_.push_back({[this] { edIllegalRepl_->setEnabled(cbIllegal_->currentIndex() == 2); }, {}});
  Check(f, "chkRenameTrim", QStringLiteral("Trim result"), &TgVars::ren_trim);
  Check(f, "chkWriteUnchanged", QStringLiteral("Update also writes files that already hold their values"),
        &TgVars::gen_WriteUnchanged);
  Check(f, "chkAskDiscard", QStringLiteral("Ask before rows with unwritten changes are dropped"), &TgVars::gen_AskDiscard);
  Check(f, "chkTagTrim", QStringLiteral("Trim trailing and leading spaces from Tag fields"), &TgVars::tag_trim);
  Check(f, "chkKeepDate", QStringLiteral("Preserve file timestamp when updating Tags"), &TgVars::keepdate);

  f = FormPage(pgID3);
  Combo(f, "cbPadding", QStringLiteral("ID3v2 padding size"), &TgVars::tag_PaddingIndex, Id3PaddingChoices());
  // Bound by hand because the stored code is not the item index. Load shows 1 as UTF-16, 3 as
  // UTF-8, and any other value as ISO. Store maps the items back to 0, 1 and 3.
  cbEncoding_ = new QComboBox;
  cbEncoding_->setObjectName(QStringLiteral("cbID3v2Encoding"));
  cbEncoding_->addItems({QStringLiteral("ISO"), QStringLiteral("UTF-16"), QStringLiteral("UTF-8")});
  f->addRow(QStringLiteral("ID3v2 encoding"), cbEncoding_);
  Combo(f, "cbReadOrder", QStringLiteral("Read order"), &TgVars::tag_ID3ReadOrder,
        {QStringLiteral("ID3v1->ID3v2"), QStringLiteral("ID3v2->ID3v1")});
  edLngDescr_ = new QLineEdit;
  edLngDescr_->setObjectName(QStringLiteral("edLngDescr"));
  edLngDescr_->setMaxLength(3);
  f->addRow(QStringLiteral("Language descriptor"), edLngDescr_);
  cbUpdateID3_ = Combo(f, "cbUpdateID3", QStringLiteral("Update"), &TgVars::tag_UpdateID3,
                       {QStringLiteral("ID3v1"), QStringLiteral("ID3v2"), QStringLiteral("ID3v1 && ID3v2")});
  chkRemove1_ = Check(f, "chkRemoveID3v1", QStringLiteral("Remove ID3v1"), &TgVars::tag_RemoveID3v1);
  chkRemove2_ = Check(f, "chkRemoveID3v2", QStringLiteral("Remove ID3v2"), &TgVars::tag_RemoveID3v2);
  Check(f, "chkGenreOther", QStringLiteral("Write genre \"Other\" when ID3v1 has no number for it"), &TgVars::genreother);
  Check(f, "chkKeepID3All", QStringLiteral("Try to preserve All ID3v2 frames"), &TgVars::keepid3all);
  Check(f, "chkUseLyrics3", QStringLiteral("Use Lyrics3 for long ID3v1 fields"), &TgVars::uselyrics3);
  Check(f, "chkLyr3Batch", QStringLiteral("Use Lyrics3 lyrics in the ID3 batch jobs"), &TgVars::tag_UseLYRICS3Batch);
  Check(f, "chkFitExtra", QStringLiteral("Fit: ignore extra ID3v2 fields"), &TgVars::tag_Fit21IgnoreExtra);
  Check(f, "chkFitGenre", QStringLiteral("Fit: ignore genres ID3v1 cannot hold"), &TgVars::tag_Fit21IgnoreGenre);
  Check(f, "chkFitEmpty", QStringLiteral("Fit: update empty ID3v1 fields only"), &TgVars::tag_Fit21UpdateEmptyOnly);
  Check(f, "chkTxxxBand", QStringLiteral("Read TXXX/ALBUMARTIST into TPE2 (Band/Orchestra)"), &TgVars::txxaa2band);
  binds_.push_back({[this] {
                      const char e = gVars().id3v2encoding;
                      cbEncoding_->setCurrentIndex(e == 1 ? 1 : e == 3 ? 2 : 0);
                      edLngDescr_->setText(QString::fromLatin1(gVars().id3lngdescr));
                    },
                    [this] {
                      const int i = cbEncoding_->currentIndex();
                      gVars().id3v2encoding = char(i == 1 ? 1 : i == 2 ? 3 : 0);
                      // The descriptor is stored as at most three Latin-1 characters. An empty box
                      // leaves the stored descriptor unchanged.
                      const QByteArray lng = edLngDescr_->text().toLatin1().left(3);
                      if (!lng.isEmpty()) gVars().id3lngdescr = lng;
                    }});
}

// ---- Genres, Extra fields, User fields, Field Mapping -------------------------------------------

bool TfrmOptions::ValidFieldName(const QString& name) {
  // The validators take pointers, so copies are passed and the name stays as typed. A name passes
  // only if both the Vorbis and the APE checks accept it; otherwise both messages are shown, with
  // carets turned into line breaks.
  QString vorbis = name, ape = name;
  if (IsValidVorbisName(&vorbis) && IsValidApeKey(&ape)) return true;
  showMessage(CaretToLineBreaks(GetMsg(QStringLiteral("msgOPOG"))) + QStringLiteral("\n\n") +
              CaretToLineBreaks(GetMsg(QStringLiteral("msgOPAP"))));
  return false;
}

// Builds the Genres, Extra fields, User fields and Field Mapping pages. Each list keeps at least
// one row when deleting.
void TfrmOptions::BuildListPages() {
  // Genres
  QWidget* page = NewPage(pgGenres);
  auto* l = new QVBoxLayout(page);
  auto* f = new QFormLayout;
  Check(f, "chkUserGenres", QStringLiteral("Activate"), &TgVars::gen_UserGenres);
  l->addLayout(f);
  twGenres_ = Grid("twGenres", {QStringLiteral("Genre")});
  l->addWidget(twGenres_, 1);
  l->addWidget(GridButtons(twGenres_, 1));

  // Extra fields: one of the eight value lists at a time.
  page = NewPage(pgExtraFields);
  l = new QVBoxLayout(page);
  cbExtraField_ = new QComboBox;
  cbExtraField_->setObjectName(QStringLiteral("cbExtraField"));
  cbExtraField_->addItems({QStringLiteral("Tones"), QStringLiteral("Styles"), QStringLiteral("Mood"),
                           QStringLiteral("Situation"), QStringLiteral("Rating"), QStringLiteral("Quality"),
                           QStringLiteral("Tempo"), QStringLiteral("Type")});
  // No list is chosen at first, so the value grid stays disabled until one is.
  cbExtraField_->setCurrentIndex(-1);
  l->addWidget(cbExtraField_);
  twExtra_ = Grid("twExtraValues", {QStringLiteral("Value")});
  twExtra_->setEnabled(false);
  l->addWidget(twExtra_, 1);
  l->addWidget(GridButtons(twExtra_, 1));
  connect(cbExtraField_, &QComboBox::currentIndexChanged, this, &TfrmOptions::ChooseExtraField);

  // User fields
  page = NewPage(pgUserFields);
  l = new QVBoxLayout(page);
  twUserFields_ = Grid("twUserFields", {QStringLiteral("Field name")});
  l->addWidget(twUserFields_, 1);
  l->addWidget(GridButtons(twUserFields_, 1));

  // Field mapping
  page = NewPage(pgMapping);
  l = new QVBoxLayout(page);
  twMapping_ = Grid("twMapping", {QStringLiteral("Read"), QStringLiteral("Write"), QStringLiteral("Ape"),
                                  QStringLiteral("Vorbis")});
  // New mapping rows get check items in the Ape and Vorbis columns.
  twMapping_->setProperty("checkColumns", QVariantList{2, 3});
  l->addWidget(twMapping_, 1);
  l->addWidget(GridButtons(twMapping_, 1));

  // A field name is checked when its cell is left; a refused one goes back into the editor.
  auto validate = [this](QTableWidget* grid, int column) {
    // The check is off while LoadLists fills the grids (cellCheck_) and applies only to the given
    // column. Blank names pass. Reopening the editor is deferred to the event loop, so it runs
    // after the current edit has fully closed.
    connect(grid, &QTableWidget::cellChanged, this, [this, grid, column](int row, int col) {
      if (cellCheck_ || col != column) return;
      QTableWidgetItem* it = grid->item(row, col);
      if (!it || it->text().trimmed().isEmpty() || ValidFieldName(it->text())) return;
      QTimer::singleShot(0, grid, [grid, row, col] {
        grid->setCurrentCell(row, col);
        if (QTableWidgetItem* again = grid->item(row, col)) grid->editItem(again);
      });
    });
  };
  // In the mapping grid only the Write column is checked, not the Read column.
  validate(twUserFields_, 0);
  validate(twMapping_, 1);
}

void TfrmOptions::ExtraGridBack() {
  // Only a list that is shown takes the grid back; before the first choice there is none.
  if (iCurrentExtraIdx < 0 || iCurrentExtraIdx >= int(aExtraFields.size())) return;
  // The grid's blank rows are not kept in the list.
  aExtraFields[size_t(iCurrentExtraIdx)] = FirstColumn(twExtra_, true);
}

// The grid is saved into the old list before switching. An index outside the lists clears and
// disables the grid. The chosen list always shows at least one row.
void TfrmOptions::ChooseExtraField(int index) {
  ExtraGridBack();
  iCurrentExtraIdx = index >= 0 && index < int(aExtraFields.size()) ? index : -1;
  twExtra_->setEnabled(iCurrentExtraIdx >= 0);
  if (iCurrentExtraIdx < 0) {
    twExtra_->setRowCount(0);
    return;
  }
  FillFirstColumn(twExtra_, aExtraFields[size_t(iCurrentExtraIdx)]);
  EnsureRows(twExtra_, 1);
  if (cbExtraField_->currentIndex() != iCurrentExtraIdx) {
    // The combo is synchronised with signals blocked, so this method is not entered again.
    const QSignalBlocker block(cbExtraField_);
    cbExtraField_->setCurrentIndex(iCurrentExtraIdx);
  }
}

// ---- Playlists, Online, Filenames format, freeDb ------------------------------------------------

void TfrmOptions::BuildOnlinePages() {
  // Builds the Playlists, Online, Filenames format and freeDb pages.
  QFormLayout* f = FormPage(pgPlaylists);
  QComboBox* folder = Combo(f, "cbListFolder", QStringLiteral("Entries filename format "), &TgVars::pls_items_format_idx,
                            {QStringLiteral("Keep original"), QStringLiteral("Remove Drive"),
                             QStringLiteral("Replace Drive with"), QStringLiteral("Custom")});
  QStringList drives;
  // The drives run from C: to Z:, and the stored index counts from C:. For example, index 2 is E:.
  for (char c = 'C'; c <= 'Z'; ++c) drives << QString(QChar::fromLatin1(c)) + u':';
  QComboBox* drive = Combo(f, "cbListDrive", QStringLiteral("Drive"), &TgVars::pls_items_drive_idx, drives);
  QLineEdit* custom = Edit(f, "edListCustom", QStringLiteral("Custom folder"), &TgVars::pls_items_custom);
  // The drive combo is enabled only for "Replace Drive with" (2) and the custom folder only for
  // "Custom" (3). The bind applies this on load, since an unchanged index emits no signal.
  auto folderMode = [folder, drive, custom] {
    drive->setEnabled(folder->currentIndex() == 2);
    custom->setEnabled(folder->currentIndex() == 3);
  };
  connect(folder, &QComboBox::currentIndexChanged, this, folderMode);
  binds_.push_back({folderMode, {}});
  Check(f, "chkM3uExtended", QStringLiteral("Extended m3u format"), &TgVars::pls_m3u_extended);
  Edit(f, "edListExtFormat", QStringLiteral("Title format"), &TgVars::pls_ext_inf);

  f = FormPage(pgOnline);
  Check(f, "chkClearOnline", QStringLiteral("Apply blank values also"), &TgVars::onl_useBlank);
  Check(f, "chkVarArtists", QStringLiteral("Use Artist per Track for Various artists albums if possible"),
        &TgVars::onl_UseVariousArtists);
  Check(f, "chkVarArtistsKeep", QStringLiteral("Keep Artist in title field for Various artists"),
        &TgVars::onl_VariousKeepArtistinTitle);
  Check(f, "chkPicAdd", QStringLiteral("Append picture(s) to Tag"), &TgVars::onl_AppendPict);
  Check(f, "chkCredSort", QStringLiteral("Auto sort Credits list"), &TgVars::onl_CreditsSort);
  Check(f, "chkTrackWarning", QStringLiteral("Warning icon when track fields are not all applied"),
        &TgVars::onl_TrackCheckIcon);
  Spin(f, "seDurDiff", QStringLiteral("Duration mismatch warning level (seconds):"), &TgVars::onl_DurDiff, 0, 3600);
  Spin(f, "seConnectTimeout", QStringLiteral("Connect time-out (seconds)"), &TgVars::onl_ConnectTimeout, 1, 600);
  Spin(f, "seReadTimeout", QStringLiteral("Read time-out (seconds)"), &TgVars::onl_ReadTimeout, 1, 3600);
  Edit(f, "edProjectUrl", QStringLiteral("Project address named in requests"), &TgVars::onl_ProjectUrl);
  Edit(f, "edMbServer", QStringLiteral("MusicBrainz server"), &TgVars::onl_MbServer);
  Edit(f, "edCaaServer", QStringLiteral("Cover Art Archive server"), &TgVars::onl_CaaServer);

  f = FormPage(pgFilenames);
  const std::pair<const char*, QString TgVars::*> formats[] = {{"edTogetFmt", &TgVars::onl_TogetFormat},
                                                              {"edCommentFmt", &TgVars::onl_CommentFormat},
                                                              {"edCreditsFmt", &TgVars::onl_CreditsFormat},
                                                              {"edPictureFmt", &TgVars::onl_PictureFormat}};
  const QStringList labels = {QStringLiteral("To get list"), QStringLiteral("Comment"), QStringLiteral("Credits"),
                              QStringLiteral("Picture")};
  // Bound by hand because each edit shares its row with a % menu button, which Edit() cannot add.
  for (int i = 0; i < 4; ++i) {
    auto* row = new QHBoxLayout;
    auto* e = new QLineEdit;
    e->setObjectName(QString::fromLatin1(formats[i].first));
    row->addWidget(e, 1);
    row->addWidget(VariableMenuButton(e));
    f->addRow(labels[i], row);
    const auto m = formats[i].second;
    binds_.push_back({[e, m] { e->setText(gVars().*m); }, [e, m] { gVars().*m = e->text(); }});
  }
  QCheckBox* wrap = Check(f, "chkWrapComments", QStringLiteral("Word wrap"), &TgVars::onl_WrapComments);
  QSpinBox* width = Spin(f, "seWrapLen", QStringLiteral("Width"), &TgVars::onl_WrapCommentsLen, 1, 9999);
  connect(wrap, &QCheckBox::toggled, width, &QWidget::setEnabled);
  // Applies the wrap switch's state to the width box on load, for the same unchanged-state reason.
  binds_.push_back({[wrap, width] { width->setEnabled(wrap->isChecked()); }, {}});

  QWidget* page = NewPage(pgFreeDb);
  auto* l = new QVBoxLayout(page);
  f = new QFormLayout;
  l->addLayout(f);
  Combo(f, "cbProtocol", QStringLiteral("Protocol"), &TgVars::onl_freeDbProtocol,
        {QStringLiteral("CDDBP"), QStringLiteral("HTTP"), QStringLiteral("Hybrid")});
  Combo(f, "cbCdInterface", QStringLiteral("CD-ROM Access method"), &TgVars::onl_CdInterFace,
        {QStringLiteral("Auto"), QStringLiteral("ASPI"), QStringLiteral("SPTI")});
  Edit(f, "edCgiPath", QStringLiteral("CGI path"), &TgVars::onl_freeDbCGI);
  Combo(f, "cbProto56", QStringLiteral("Method"), &TgVars::onl_freeDbProto56,
        {QStringLiteral("proto 5"), QStringLiteral("proto 6 (UTF8)")});
  twServers_ = Grid("twServers", {QStringLiteral("Host"), QStringLiteral("Port"), QStringLiteral("Location")});
  l->addWidget(twServers_, 1);
  // Servers may all be deleted (minRows 0). "Get servers" is added to the same button bar.
  QWidget* sb = GridButtons(twServers_, 0);
  auto* get = new QPushButton(QStringLiteral("Get servers"));
  get->setObjectName(QStringLiteral("btnGetServers"));
  sb->layout()->addWidget(get);
  connect(get, &QPushButton::clicked, this, &TfrmOptions::GetServers);
  l->addWidget(sb);
}

// Replaces the whole server list with one gnudb row on port 8880. It is stored only by the next
// Apply.
void TfrmOptions::GetServers() {
  twServers_->setRowCount(1);
  SetRowTexts(twServers_, 0, {kGnudbHost, QStringLiteral("8880"), QStringLiteral("gnudb server")});
}

// ---- Library, Player, Import --------------------------------------------------------------------

void TfrmOptions::BuildLibraryPages() {
  // Builds the Library, Player and Import pages.
  QFormLayout* f = FormPage(pgLibrary);
  QLineEdit* path = Edit(f, "edLibPath", QStringLiteral("Path to database file"), &TgVars::lib_path);
  path->setPlaceholderText(QStringLiteral("Leave blank for default path"));
  Check(f, "chkSyncTag", QStringLiteral("When tagging files"), &TgVars::lib_sync_tag);
  Check(f, "chkSyncRen", QStringLiteral("When renaming files"), &TgVars::lib_sync_rename);
  Check(f, "chkAlb2Tracks", QStringLiteral("Album changes update the album's tracks"), &TgVars::lib_alb2tracks);
  Check(f, "chkSyncRate", QStringLiteral("Auto update tag(s) when rating from the library"), &TgVars::lib_sync_rate);
  Check(f, "chkLibSubpage", QStringLiteral("Remember subpage usage"), &TgVars::lib_subpageusage);
  Edit(f, "edVolLabel", QStringLiteral("Volume label (%1=Label, %2=Name)"), &TgVars::lib_volumelabeling);
  Check(f, "chk1stLevelClear", QStringLiteral("Clear grid when first level branch selected"), &TgVars::lib_cleargridon1stlevel);
  Check(f, "chkNoConfSimple", QStringLiteral("No confirmation for simple tasks"), &TgVars::lib_NoConfirmation4Simple);
  Check(f, "chkExtraConf", QStringLiteral("Extra confirmation for 'Entire library' jobs"), &TgVars::lib_ExtraConfirmation);

  f = FormPage(pgPlayer);
  auto* row = new QHBoxLayout;
  auto* player = new QLineEdit;
  player->setObjectName(QStringLiteral("edPlayer"));
  auto* browse = new QPushButton(QStringLiteral("..."));
  browse->setObjectName(QStringLiteral("btnPlayer"));
  row->addWidget(player, 1);
  row->addWidget(browse);
  f->addRow(QStringLiteral("Player"), row);
  // Bound by hand because the player box shares its row with a browse button.
  binds_.push_back({[player] { player->setText(gVars().lib_player); }, [player] { gVars().lib_player = player->text(); }});
  connect(browse, &QPushButton::clicked, this, [this, player] {
    // Browsing starts in the folder of the current entry. Cancelling leaves it unchanged.
    const QString file = chooseFile(QFileInfo(player->text()).absolutePath(), QStringLiteral("executables (*)"));
    if (!file.isEmpty()) player->setText(file);
  });
  Edit(f, "edPlayCmd", QStringLiteral("Play Command"), &TgVars::lib_play_cmd);
  Edit(f, "edEnqCmd", QStringLiteral("Enqueue Command"), &TgVars::lib_enq_cmd);
  Combo(f, "cbPlayDefAction", QStringLiteral("Default action"), &TgVars::lib_play_def_action,
        {QStringLiteral("Play"), QStringLiteral("Enqueue")});

  // Import: every update switch only while its "use" switch is on.
  f = FormPage(pgImport);
  // Ties a dependent control's enabled state to a switch, both on toggle and on load. It must be
  // called after the switch's own Check, so the switch's bind loads first.
  auto pair = [this](QCheckBox* use, QWidget* dependent) {
    connect(use, &QCheckBox::toggled, dependent, &QWidget::setEnabled);
    binds_.push_back({[use, dependent] { dependent->setEnabled(use->isChecked()); }, {}});
  };
  QCheckBox* picTag = Check(f, "chkPicUseTag", QStringLiteral("Album picture from the tag"), &TgVars::lib_pic_tag);
  QCheckBox* picFld = Check(f, "chkPicUseFolder", QStringLiteral("Album picture from the folder"), &TgVars::lib_pic_folder);
  QLineEdit* front = Edit(f, "edPicFront", QStringLiteral("Front"), &TgVars::lib_pic_frontmask);
  QLineEdit* back = Edit(f, "edPicBack", QStringLiteral("Back"), &TgVars::lib_pic_backmask);
  QLineEdit* inside = Edit(f, "edPicInside", QStringLiteral("Inside"), &TgVars::lib_pic_insidemask);
  QLineEdit* other = Edit(f, "edPicOther", QStringLiteral("Other"), &TgVars::lib_pic_othermask);
  for (QWidget* w : {static_cast<QWidget*>(front), static_cast<QWidget*>(back), static_cast<QWidget*>(inside),
                     static_cast<QWidget*>(other)})
    pair(picFld, w);
  QCheckBox* picUpd = Check(f, "chkPicUpd", QStringLiteral("Update existing pictures"), &TgVars::lib_pic_upd);
  // "Update existing pictures" is enabled while either picture source is on. The same rule applies
  // to reviews below.
  auto picAny = [picTag, picFld, picUpd] { picUpd->setEnabled(picTag->isChecked() || picFld->isChecked()); };
  connect(picTag, &QCheckBox::toggled, this, picAny);
  connect(picFld, &QCheckBox::toggled, this, picAny);
  binds_.push_back({picAny, {}});
  QCheckBox* revTag = Check(f, "chkRevUseTag", QStringLiteral("Comment field as album review"), &TgVars::lib_rev_tag);
  QSpinBox* revLen = Spin(f, "seRevTagLen", QStringLiteral("Minimum length"), &TgVars::lib_rev_tag_length, 0, 99999);
  pair(revTag, revLen);
  Check(f, "chkRevClrCom", QStringLiteral("Do not import the comment"), &TgVars::lib_rev_tag_clearcomment);
  QCheckBox* revFile = Check(f, "chkRevUseFile", QStringLiteral("Review from a text file"), &TgVars::lib_rev_file);
  pair(revFile, Edit(f, "edRevMask", QStringLiteral("Text file"), &TgVars::lib_rev_mask));
  QCheckBox* revUpd = Check(f, "chkRevUpd", QStringLiteral("Update existing reviews"), &TgVars::lib_rev_upd);
  auto revAny = [revTag, revFile, revUpd] { revUpd->setEnabled(revTag->isChecked() || revFile->isChecked()); };
  connect(revTag, &QCheckBox::toggled, this, revAny);
  connect(revFile, &QCheckBox::toggled, this, revAny);
  binds_.push_back({revAny, {}});
  QCheckBox* creTag = Check(f, "chkCreUseTag", QStringLiteral("Album credits from the tag"), &TgVars::lib_cre_tag);
  pair(creTag, Check(f, "chkCreUpd", QStringLiteral("Update existing credits"), &TgVars::lib_cre_upd));
  QCheckBox* md5 = Check(f, "chkMd5", QStringLiteral("Store the MD5 of the audio data"), &TgVars::lib_md5);
  pair(md5, Check(f, "chkMd5Upd", QStringLiteral("Update stored MD5 values"), &TgVars::lib_md5_upd));
  QCheckBox* extra = Check(f, "chkTrkExtra", QStringLiteral("Store extra fields"), &TgVars::lib_trkextra);
  pair(extra, Check(f, "chkTrkExtraUpd", QStringLiteral("Update extra fields"), &TgVars::lib_trkextraupd));
  QCheckBox* userF = Check(f, "chkTrkUser", QStringLiteral("Store user fields"), &TgVars::lib_trkuser);
  pair(userF, Check(f, "chkTrkUserUpd", QStringLiteral("Update user fields"), &TgVars::lib_trkuserupd));
  Combo(f, "cbAltThe", QStringLiteral("Artists beginning with \"The \""), &TgVars::lib_altartthe,
        {QStringLiteral("As is"), QStringLiteral("Remove \"The \""), QStringLiteral("Move to the end as \", The\"")});
  Edit(f, "edAltUpTo", QStringLiteral("Cut multi-artist names at"), &TgVars::lib_altartupto);
}

// ---- Miscellaneous, Encoders --------------------------------------------------------------------

void TfrmOptions::BuildMiscPages() {
  // Builds the Miscellaneous and Encoders pages. The folder action, auto roll-up and transparency
  // switches have no binds: the constructor and Apply handle them directly.
  QFormLayout* f = FormPage(pgMisc);
  Check(f, "chkUseBin", QStringLiteral("Delete to Recycle Bin"), &TgVars::misc_use_bin);
  chkFolderAction_ = new QCheckBox(QStringLiteral("Add \"Open with Zebtagger\" to directory context menu"));
  chkFolderAction_->setObjectName(QStringLiteral("chkFolderAction"));
  f->addRow(chkFolderAction_);
  Check(f, "chkClearFilters", QStringLiteral("Clear all filters on program start"), &TgVars::gen_ClearAllFilters);
  chkAutoRollUp_ = new QCheckBox(QStringLiteral("Auto roll-up on apply"));
  chkAutoRollUp_->setObjectName(QStringLiteral("chkAutoRollUp"));
  f->addRow(chkAutoRollUp_);
  chkTransparent_ = new QCheckBox(QStringLiteral("Transparent  when inactive"));
  chkTransparent_->setObjectName(QStringLiteral("chkTransparent"));
  f->addRow(chkTransparent_);

  f = FormPage(pgEncoders);
  // Captions come in ConfigEntries order, so each combo index is the configuration number stored
  // in the job settings.
  auto entries = [](int kind) {
    QStringList l;
    for (const TConfigEntry& e : ConfigEntries(kind)) l << e.sCaption;
    return l;
  };
  cbLameConf_ = new QComboBox;
  cbLameConf_->setObjectName(QStringLiteral("cbLameConf"));
  cbLameConf_->addItems(entries(jkLame));
  f->addRow(QStringLiteral("LAME configuration"), cbLameConf_);
  cbOggConf_ = new QComboBox;
  cbOggConf_->setObjectName(QStringLiteral("cbOggConf"));
  cbOggConf_->addItems(entries(jkOgg));
  f->addRow(QStringLiteral("Ogg Vorbis configuration"), cbOggConf_);
  cbMpcConf_ = new QComboBox;
  cbMpcConf_->setObjectName(QStringLiteral("cbMpcConf"));
  cbMpcConf_->addItems(entries(jkMpc));
  f->addRow(QStringLiteral("Musepack configuration"), cbMpcConf_);
  cbEncSource_ = new QComboBox;
  cbEncSource_->setObjectName(QStringLiteral("cbEncSource"));
  cbEncSource_->addItems({QStringLiteral("Delete"), QStringLiteral("Rename (prefix)"), QStringLiteral("Rename (suffix)"),
                          QStringLiteral("Leave")});
  f->addRow(QStringLiteral("Source files"), cbEncSource_);
  cbEncLocation_ = new QComboBox;
  cbEncLocation_->setObjectName(QStringLiteral("cbEncLocation"));
  cbEncLocation_->addItems({QStringLiteral("Same as source"), QStringLiteral("Folder")});
  f->addRow(QStringLiteral("Output location"), cbEncLocation_);
  edEncLocation_ = new QLineEdit;
  edEncLocation_->setObjectName(QStringLiteral("edEncLocation"));
  f->addRow(QStringLiteral("Folder"), edEncLocation_);
  // The output folder is enabled only for "Folder" (index 1). LoadLists sets its starting state.
  connect(cbEncLocation_, &QComboBox::currentIndexChanged, edEncLocation_, [this](int i) { edEncLocation_->setEnabled(i == 1); });
}

// ---- the lists beside the record ----------------------------------------------------------------

void TfrmOptions::LoadLists() {
  // Takes working copies of the replace lists and steps, then shows the first of each, or none
  // when empty.
  const TgVars& g = gVars();
  TIniFile& ini = ZebIni();
  aMatrix = g.matrix_list;
  aWFlow = g.WFlow;
  FillMatrixNames();
  ShowMatrix(aMatrix.empty() ? -1 : 0);
  FillFlowGrid();
  FillFlowMatrixChoices();
  ShowFlowStep(aWFlow.empty() ? -1 : 0);

  // The genre list comes straight from the ini, and the grid shows at least one row.
  FillFirstColumn(twGenres_, FromCommaText(ini.ReadString(kGeneral, QStringLiteral("genrelist"), QString())));
  EnsureRows(twGenres_, 1);
  // Blank stored values are dropped. iCurrentExtraIdx is reset so ExtraGridBack cannot write the
  // grid into a list before one is chosen.
  for (size_t i = 0; i < aExtraFields.size(); ++i) {
    aExtraFields[i].clear();
    for (const QString& v : FromCommaText(ini.ReadString(kGeneral, QString::fromLatin1(ExtraFieldKeys()[i]), QString())))
      if (!v.trimmed().isEmpty()) aExtraFields[i] << v;
  }
  iCurrentExtraIdx = -1;
  // Field-name validation is off while the user-field and mapping grids are filled.
  cellCheck_ = true;
  FillFirstColumn(twUserFields_, FromCommaText(g.extra_fld));
  EnsureRows(twUserFields_, 1);
  twMapping_->setRowCount(int(g.mappings.size()));
  for (int r = 0; r < int(g.mappings.size()); ++r) {
    const TFieldMapping& m = g.mappings[size_t(r)];
    SetRowTexts(twMapping_, r, {m.this_, m.with_this});
    twMapping_->setItem(r, 2, CheckItem(m.ape));
    twMapping_->setItem(r, 3, CheckItem(m.vbc));
  }
  // An empty mapping still shows one row, with both check boxes.
  if (twMapping_->rowCount() == 0) {
    twMapping_->setRowCount(1);
    twMapping_->setItem(0, 2, CheckItem(false));
    twMapping_->setItem(0, 3, CheckItem(false));
  }
  cellCheck_ = false;

  const std::vector<TServerRow> servers = ServerRows(ini.ReadString(kFreedb, QStringLiteral("serverlist"), QString()));
  twServers_->setRowCount(int(servers.size()));
  for (int r = 0; r < int(servers.size()); ++r)
    SetRowTexts(twServers_, r, {servers[size_t(r)].host, servers[size_t(r)].port, servers[size_t(r)].location});


  const TJobSettings job = LoadJobSettings();
  // std::max keeps the upper bound at least 0, because clamp with an upper bound below the lower
  // one would be invalid when a combo has no entries. A job index outside the range selects the
  // nearest entry.
  cbLameConf_->setCurrentIndex(std::clamp(job.conf, 0, std::max(0, cbLameConf_->count() - 1)));
  cbOggConf_->setCurrentIndex(std::clamp(job.conf1, 0, std::max(0, cbOggConf_->count() - 1)));
  cbMpcConf_->setCurrentIndex(std::clamp(job.conf2, 0, std::max(0, cbMpcConf_->count() - 1)));
  cbEncSource_->setCurrentIndex(std::clamp(job.src, 0, 3));
  cbEncLocation_->setCurrentIndex(std::clamp(job.loc, 0, 1));
  edEncLocation_->setText(job.loc_spec);
  edEncLocation_->setEnabled(job.loc == 1);
}

// ---- Apply --------------------------------------------------------------------------------------

void TfrmOptions::RefreshTaskState() {
  // The window counts as idle when there is no taskRunning hook or it returns false.
  const bool idle = !taskRunning || !taskRunning();
  btnApply_->setEnabled(idle);
  btnOK_->setEnabled(idle);
}

bool TfrmOptions::Apply() {
  // A batch that lets window events run must not see its workflow or replace lists change under it.
  RefreshTaskState();
  if (taskRunning && taskRunning()) return false;
  // Order matters. ApplyDirectKeys first saves the shown extra list. The bind stores write the
  // record. ApplyRecordSpecials then overrides some of what they stored (colours that are off, the
  // case word lists, the ID3 remove switches). It returns false only while a task runs, and in
  // that case nothing is written.
  ApplyDirectKeys();
  for (const TBind& b : binds_)
    if (b.store) b.store();
  ApplyRecordSpecials();
  ApplyFolderAction();
  RefreshMainWindow();
  return true;
}

void TfrmOptions::ApplyDirectKeys() {
  TIniFile& ini = ZebIni();
  // The ini writes below are bracketed by BeginUpdate and EndUpdate.
  ini.BeginUpdate();
  // 1. user genres
  ini.WriteString(kGeneral, QStringLiteral("genrelist"), Quoted(ToCommaText(FirstColumn(twGenres_, true))));
  // 2. the extra-field values (the grid goes back into its list only when a list is shown)
  ExtraGridBack();
  for (size_t i = 0; i < aExtraFields.size(); ++i)
    ini.WriteString(kGeneral, QString::fromLatin1(ExtraFieldKeys()[i]), Quoted(ToCommaText(aExtraFields[i])));
  // 3. user field names
  QStringList fields;
  for (int r = 0; r < twUserFields_->rowCount(); ++r) {
    const QString name = Cell(twUserFields_, r, 0).trimmed();
    if (!name.isEmpty()) fields << name;
  }
  // The user field names, trimmed and without blanks, go into the record, not directly into the
  // ini.
  gVars().extra_fld = ToCommaText(fields);
  // 4. freedb servers
  std::vector<TServerRow> servers;
  for (int r = 0; r < twServers_->rowCount(); ++r)
    servers.push_back({Cell(twServers_, r, 0), Cell(twServers_, r, 1), Cell(twServers_, r, 2)});
  // Every server row is passed on, empty ones included.
  ini.WriteString(kFreedb, QStringLiteral("serverlist"), ServerListSetting(servers));
  // 5. the dialog's own switches and the language
  ini.WriteBool(kGeneral, QStringLiteral("opt-autorollup"), chkAutoRollUp_->isChecked());
  ini.WriteBool(kGeneral, QStringLiteral("opt-transparent"), chkTransparent_->isChecked());
  ini.WriteBool(kGeneral, QStringLiteral("uselng"), chkUseLng_->isChecked());
  // The file is written even while the switch is off. The applied file is empty in that case, so
  // done() compares a switched-off choice without its file.
  ini.WriteString(kGeneral, QStringLiteral("lngfile"), Quoted(edLngFile_->text()));
  appliedUseLng_ = chkUseLng_->isChecked();
  appliedLngFile_ = appliedUseLng_ ? edLngFile_->text() : QString();
  ini.EndUpdate();

  // The encoder job choices (section "LAME").
  TJobSettings job = LoadJobSettings();
  job.conf = cbLameConf_->currentIndex();
  job.conf1 = cbOggConf_->currentIndex();
  job.conf2 = cbMpcConf_->currentIndex();
  job.src = cbEncSource_->currentIndex();
  job.loc = cbEncLocation_->currentIndex();
  job.loc_spec = edEncLocation_->text();
  SaveJobSettings(job);
}

void TfrmOptions::ApplyRecordSpecials() {
  // Runs after the bind stores and overrides some of what they wrote.
  TgVars& g = gVars();
  // A colour switch that is off gives the window's own colours.
  for (const TColorRow& row : colorRows_) {
    if (row.use->isChecked()) continue;
    // The LYRICS3 row has no background member, so only its text colour is reset.
    if (row.backKey) g.*(row.backKey) = clWindow;
    if (row.textKey) g.*(row.textKey) = clWindowText;
  }
  // The lists are stored with a space on each side and forced to one case. For example, "DJ Mc"
  // typed into the lowercase box becomes " dj mc ".
  g.case_opt_sProperLower = u' ' + edProperLower_->text().trimmed().toLower() + u' ';
  g.case_opt_sProperUpper = u' ' + edProperUpper_->text().trimmed().toUpper() + u' ';
  // The replacement must not bring an illegal character back into a file name.
  g.ren_illegal_repl = CleanFileName(edIllegalRepl_->text(), QString());
  // The version chosen for updating cancels its own removal switch: "ID3v1" clears the ID3v1
  // removal, "ID3v2" the ID3v2 removal, and both clear both.
  switch (cbUpdateID3_->currentIndex()) {
    case 0: g.tag_RemoveID3v1 = false; break;
    case 1: g.tag_RemoveID3v2 = false; break;
    default:
      g.tag_RemoveID3v1 = false;
      g.tag_RemoveID3v2 = false;
      break;
  }
  // Derived from the padding index the Combo bind has just stored.
  g.paddingBytes = PaddingBytes(g.tag_PaddingIndex);
  // The field mapping.
  g.mappings.clear();
  // Both names are trimmed. A row is dropped only when both are empty; its check flags alone do
  // not keep it.
  for (int r = 0; r < twMapping_->rowCount(); ++r) {
    TFieldMapping m;
    m.this_ = Cell(twMapping_, r, 0).trimmed();
    m.with_this = Cell(twMapping_, r, 1).trimmed();
    m.ape = CellChecked(twMapping_, r, 2);
    m.vbc = CellChecked(twMapping_, r, 3);
    if (!m.this_.isEmpty() || !m.with_this.isEmpty()) g.mappings.push_back(m);
  }
  // 7. replace lists, separators, workflow
  // The empty row a list shows for editing is no replacement: it is not stored.
  g.matrix_list = aMatrix;
  for (TMatrixList& list : g.matrix_list)
    std::erase_if(list.matrix, [](const TMatrix& m) { return m.this_.isEmpty() && m.with_this.isEmpty(); });
  RebuildSeparators();
  RebuildProperExcept();
  RebuildAltArtUpTo();
  // The steps are stored as edited, with their list flags already adjusted by the add, remove and
  // move handlers.
  g.WFlow = aWFlow;
}

void TfrmOptions::ApplyFolderAction() {
  // 9. the folder action, only when the switch changed
  const bool on = chkFolderAction_->isChecked();
  // bShellChecked changes only when SetFolderAction succeeds, so a failed change is tried again on
  // the next Apply.
  if (on == bShellChecked) return;
  QString error;
  if (SetFolderAction(on, programPath, GetMsg(QStringLiteral("msgOWTG")), &error)) bShellChecked = on;
}

void TfrmOptions::RefreshMainWindow() {
  // Pushes the new settings into the main window. Without a main window there is nothing to
  // refresh.
  TfrmMain* main = MainForm();
  if (!main) return;
  if (main->Freedb()) {
    // The freeDb client takes the new settings and then rereads the CD drives.
    main->Freedb()->ApplySettings();
    main->Freedb()->GetCDRoms();
  }
  // The library page, once it exists, offers the new value lists in its filters.
  if (auto* lib = main->findChild<TfrmLIB*>()) lib->FillFilterLists();
  main->SetGridsAttributes();
  main->SetPopMenusDefault();
  main->PopulateGenreCombos();
  main->PopulateUserVarMenu();
  main->SetTabVisibility();
}

// ---- window behaviour ---------------------------------------------------------------------------

void TfrmOptions::RollUp() {
  // Toggles between the full window and just the buttons. The height at rolling up is remembered
  // and restored when rolling down.
  if (isRolled) {
    body_->show();
    resize(width(), iOriHeight);
  } else {
    iOriHeight = height();
    body_->hide();
    resize(width(), minimumSizeHint().height());
  }
  isRolled = !isRolled;
}

void TfrmOptions::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // With transparency on, the window is 0.7 opaque while inactive and fully opaque while active.
  if (event->type() == QEvent::ActivationChange)
    setWindowOpacity(isActiveWindow() || !chkTransparent_->isChecked() ? 1.0 : 0.7);
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
    // Minimising rolls the window up (or down again) instead.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    RollUp();
  }
}

void TfrmOptions::closeEvent(QCloseEvent* event) { QDialog::closeEvent(event); }

// Runs for OK, Cancel and close. The extra-field lists are emptied before the language check.
void TfrmOptions::done(int result) {
  for (QStringList& l : aExtraFields) l.clear();
  // Only a language choice that was applied needs a restart; one dropped by Cancel does not.
  if (LanguageChanged(bLangCheck, sLangFile, appliedUseLng_, appliedLngFile_)) {
    bLangCheck = appliedUseLng_;
    sLangFile = appliedLngFile_;
    if (askYesNo(QStringLiteral("Language changed\nRestart application?")) && MainForm()) {
      MainForm()->bRestart = true;
      // Closing the main window is deferred, so this dialog finishes its own closing first.
      QTimer::singleShot(0, MainForm(), [] {
        if (MainForm()) MainForm()->close();
      });
    }
  }
  QDialog::done(result);
}

}  // namespace zeb
