/*
 * Shows the working list on the Edit page as a table and runs the grid's commands against the
 * TWorkingList behind TWorkingListModel. TGridDelegate paints row colours, highlights and fonts
 * and supplies the list and multi-line editors. The grid itself builds the context menu and
 * quick-search bar and handles sorting, moving, skipping and removing rows, opening files, and
 * copying, moving or deleting them in one batch. Rows are numbered from 1 toward the list and the
 * window and from 0 toward Qt. Row mode selects whole rows, several at once, while cell mode works
 * on the current cell; SelectedRows and the commands follow the mode.
 */
#include "workbench/ui/edit_grid.h"
#include "app/base/file_utils.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "app/base/comma_text.h"
#include "app/base/event_log.h"
#include "app/base/file_rename.h"
#include "app/base/ini_file.h"
#include "app/base/journal.h"
#include "app/base/messages.h"
#include "app/base/safe_file.h"
#include "app/base/settings.h"
#include "formats/tag_common.h"
#include "workbench/row_colors.h"
#include "workbench/working_list.h"
#include "workbench/working_list_model.h"

namespace zeb {

namespace {

const QString kGeneral = QStringLiteral("General");

QString NotAvailable() { return QStringLiteral("Not available yet"); }

const TColumnDef& Column(int c) { return WorkingListColumns()[std::size_t(c)]; }

// A stored colour as the grid paints it: a system colour takes its palette role.
std::optional<QColor> ToQColor(TColor c, const QPalette& pal) {
  // Colours ColorToRgb can resolve are taken as they are; others are looked up by their low byte
  // in the palette, and an unmapped one yields nullopt so the default painting stays.
  if (const auto rgb = ColorToRgb(c)) return QColor::fromRgb(QRgb(*rgb));
  switch (c & 0xFF) {
    case 5: return pal.color(QPalette::Base);
    case 8: return pal.color(QPalette::Text);
    case 13: return pal.color(QPalette::Highlight);
    case 14: return pal.color(QPalette::HighlightedText);
    case 15: return pal.color(QPalette::Button);
    case 23: return pal.color(QPalette::ToolTipText);
    case 24: return pal.color(QPalette::ToolTipBase);
    default: return std::nullopt;
  }
}

// The zeb.ini key holding the values offered for an extra-field column, empty for other columns.
QString ExtraListKey(const QString& column) {
  // Built once; a column not listed gets an empty key from value().
  static const QHash<QString, QString> keys{
      {QStringLiteral("%xt"), QStringLiteral("xtra_tones")},  {QStringLiteral("%xs"), QStringLiteral("xtra_styles")},
      {QStringLiteral("%xm"), QStringLiteral("xtra_mood")},   {QStringLiteral("%xu"), QStringLiteral("xtra_situation")},
      {QStringLiteral("%xr"), QStringLiteral("xtra_rating")}, {QStringLiteral("%xq"), QStringLiteral("xtra_quality")},
      {QStringLiteral("%xp"), QStringLiteral("xtra_tempo")},  {QStringLiteral("%xy"), QStringLiteral("xtra_type")},
  };
  return keys.value(column);
}

// These three columns get the multi-line editor instead of a one-line edit.
bool IsMultiLineColumn(const QString& column) {
  return column == QLatin1String("%c") || column == QLatin1String("%ly") || column == QLatin1String("%ip");
}

QStringList NonEmpty(const QStringList& items) {
  QStringList out;
  for (const QString& s : items)
    if (!s.isEmpty()) out << s;
  return out;
}

// The values a list editor offers for a column; nullopt for a column edited as plain text.
std::optional<QStringList> ChoicesOf(const QString& column) {
  if (column == QLatin1String("%g")) {
    // The genre list starts with an empty entry so a genre can be cleared from the list. The
    // built-in genres follow, then the user's genres when gen_UserGenres is set.
    QStringList items{QString()};
    for (const char* g : GenreTable()) items << QString::fromLatin1(g);
    if (gVars().gen_UserGenres)
      items << NonEmpty(FromCommaText(ZebIni().ReadString(kGeneral, QStringLiteral("genrelist"), QString())));
    return items;
  }
  if (column == QLatin1String("%n")) {
    QStringList items;
    for (const char* l : LanguageTable()) items << QString::fromUtf8(l);
    return items;
  }
  const QString key = ExtraListKey(column);
  // Extra-field lists are read from zeb.ini each time an editor opens, so changes to a list show
  // at the next edit; empty entries are dropped.
  if (!key.isEmpty()) return NonEmpty(FromCommaText(ZebIni().ReadString(kGeneral, key, QString())));
  return std::nullopt;
}

// Row colours, the current row and cell highlight, the list editors and the multi-line editor.
class TGridDelegate : public QStyledItemDelegate {
 public:
  explicit TGridDelegate(TEditGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QString name = Column(index.column()).name;
    // Columns with choices get an editable combo box, the multi-line columns a plain-text editor,
    // and the rest the default editor.
    if (const auto choices = ChoicesOf(name)) {
      auto* box = new QComboBox(parent);
      box->setObjectName(QStringLiteral("cbGridList"));
      box->setEditable(true);  // a value outside the list may still be typed
      // NoInsert keeps typed values out of the offered list; the typed text is still what
      // setModelData stores.
      box->setInsertPolicy(QComboBox::NoInsert);
      box->setMaxVisibleItems(20);
      box->addItems(*choices);
      return box;
    }
    if (IsMultiLineColumn(name)) {
      auto* edit = new QPlainTextEdit(parent);
      edit->setObjectName(QStringLiteral("edGridMultiLine"));
      edit->setTabChangesFocus(true);
      edit->setToolTip(QStringLiteral("Ctrl+Enter: OK, Esc: Cancel"));
      return edit;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    const QString text = index.data(Qt::EditRole).toString();
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
      // An exact, case-sensitive match selects the entry; other text is shown in the edit field
      // without selecting one.
      const int i = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
      if (i >= 0) box->setCurrentIndex(i);
      else box->setEditText(text);
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(editor)) {
      edit->setPlainText(text);
      // The cursor goes to the end so typing continues the text.
      edit->moveCursor(QTextCursor::End);
    } else {
      QStyledItemDelegate::setEditorData(editor, index);
    }
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    if (auto* box = qobject_cast<QComboBox*>(editor)) model->setData(index, box->currentText());
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(editor)) model->setData(index, edit->toPlainText());
    else QStyledItemDelegate::setModelData(editor, model, index);
    // Row numbers toward the window are one-based; the signal comes after every commit, whether or
    // not the text changed.
    Q_EMIT grid_->rowEdited(index.row() + 1);
  }

  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (!qobject_cast<QPlainTextEdit*>(editor)) {
      QStyledItemDelegate::updateEditorGeometry(editor, option, index);
      return;
    }
    // The multi-line editor drops down from its cell, kept inside the viewport where it can be.
    const QRect area = grid_->viewport()->rect();
    QRect r = option.rect;
    // The editor is at least 360 wide and at least eight cell heights or 160 tall. In an 800-wide
    // viewport a cell at x 600 gives a right edge of 959, so the box moves to end at 799 and
    // starts at 440.
    r.setWidth(std::max(r.width(), 360));
    r.setHeight(std::max(r.height() * 8, 160));
    // The max keeps a box wider than the viewport from moving past the left edge; the checks below
    // pin it to the top left in that case.
    if (r.right() > area.right()) r.moveRight(std::max(area.right(), r.width() - 1));
    if (r.bottom() > area.bottom()) r.moveBottom(std::max(area.bottom(), r.height() - 1));
    if (r.left() < 0) r.moveLeft(0);
    if (r.top() < 0) r.moveTop(0);
    editor->setGeometry(r);
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* edit = qobject_cast<QPlainTextEdit*>(object);
    if (edit && event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      // Plain Enter stays a line break in the text; Ctrl+Enter commits and closes, as the editor's
      // tip says.
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
        Q_EMIT commitData(edit);
        Q_EMIT closeEditor(edit, QAbstractItemDelegate::NoHint);
        return true;
      }
    }
    return QStyledItemDelegate::eventFilter(object, event);
  }

  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // A path too long for its cell loses its start, never the file name (the tip shows it whole).
    if (index.column() == col::File) option->textElideMode = Qt::ElideLeft;
    const TgVars& g = gVars();
    const QPalette& pal = option->palette;
    // The model's colour roles are optional; a colour ToQColor cannot resolve leaves the style's
    // own.
    const QVariant back = index.data(TWorkingListModel::BackColorRole);
    if (back.isValid())
      if (const auto c = ToQColor(back.toInt(), pal)) option->backgroundBrush = *c;
    const QVariant text = index.data(TWorkingListModel::TextColorRole);
    if (text.isValid())
      if (const auto c = ToQColor(text.toInt(), pal)) option->palette.setColor(QPalette::Text, *c);
    // One font style value per cell; the bold for modified rows is added on top.
    switch (index.data(TWorkingListModel::FontStyleRole).toInt()) {
      case fsBold: option->font.setBold(true); break;
      case fsItalic: option->font.setItalic(true); break;
      case fsUnderline: option->font.setUnderline(true); break;
      case fsStrikeOut: option->font.setStrikeOut(true); break;
      default: break;
    }
    // Rows with changes that are not written yet stand out from those that show their files.
    if (index.data(TWorkingListModel::ModifiedRole).toBool()) option->font.setBold(true);
    // A name clash turns the text red, over any text colour the model gave.
    if (index.data(TWorkingListModel::NameClashRole).toInt() != ncNone)
      option->palette.setColor(QPalette::Text, QColor(0xC0, 0x00, 0x00));
    const QModelIndex current = grid_->currentIndex();
    // The highlight settings concern the current row only.
    if (!current.isValid() || current.row() != index.row()) return;
    const int mode = grid_->RowMode() ? 1 : 0;
    // A setting's mode 2 applies in both modes; otherwise it must equal the grid's mode, 0 for
    // cells and 1 for rows. With column highlight set to mode 1, the current cell is highlighted
    // only in row mode.
    const auto applies = [mode](bool on, int when) { return on && (when == 2 || when == mode); };
    std::optional<QColor> highlight;
    // On the current cell the column highlight wins over the row highlight.
    if (applies(g.ui_grid_hightlightcol, g.ui_grid_hightlightcolmode) && current.column() == index.column())
      highlight = ToQColor(g.ui_grid_hightlightcolcolor, pal);
    else if (applies(g.ui_grid_hightlightrow, g.ui_grid_hightlightrowmode))
      highlight = ToQColor(g.ui_grid_hightlightrowcolor, pal);
    if (highlight) option->backgroundBrush = *highlight;
  }

 private:
  TEditGrid* grid_;
};

// Copies source over target through "target~": the old target stays whole until the copy is.
bool CopyFileSafely(const QString& source, const QString& target, QString* error) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) {
    *error = in.errorString();
    return false;
  }
  // Whether the target existed is taken before the writer opens. A new file receives the source's
  // permissions, and an existing one keeps its own.
  const bool existed = QFileInfo::exists(target);
  TSafeFileWriter out(target);
  if (!out.Open()) {
    *error = out.ErrorString();
    return false;
  }
  // The copy goes in pieces of 1 MiB.
  QByteArray buffer(1 << 20, Qt::Uninitialized);
  for (;;) {
    const qint64 n = in.read(buffer.data(), buffer.size());
    // Returning without Commit leaves the writer to drop its temporary file, so the old target
    // stays.
    if (n < 0) {
      *error = in.errorString();
      return false;  // the writer removes "target~"
    }
    if (n == 0) break;
    if (!out.Write(QByteArrayView(buffer.constData(), n))) {
      *error = out.ErrorString();
      return false;
    }
  }
  // Commit is the step that replaces the target with the finished copy.
  if (!out.Commit()) {
    *error = out.ErrorString();
    return false;
  }
  if (!existed) QFile::setPermissions(target, in.permissions());
  return true;
}

bool SameFile(const QString& a, const QString& b) {
  const QFileInfo fa(a), fb(b);
  // A path that does not exist is never the same file; canonical paths make links and other
  // spellings of one file compare equal.
  return fa.exists() && fb.exists() && fa.canonicalFilePath() == fb.canonicalFilePath();
}

}  // namespace

// ---- construction -------------------------------------------------------------------------------

TEditGrid::TEditGrid(TWorkingListModel& model, QWidget* parent) : QTableView(parent), model_(model) {
  setObjectName(QStringLiteral("grdEdit"));
  setModel(&model_);
  setItemDelegate(new TGridDelegate(this));
  setWordWrap(false);
  // Grid lines follow the setting as it is when the grid is built.
  setShowGrid(gVars().ui_grid_lines);
  verticalHeader()->hide();  // the "#" column numbers the rows
  // Same formula as DefaultGridRowHeight: font height plus 6.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setHighlightSections(false);
  // The colour-flag column stays hidden; AfterReset hides it again after each reset.
  setColumnHidden(col::ClrFlg, true);
  // Check boxes and the row number need little room; the file column more than the default.
  const int narrow = fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12;
  for (int c = 0; c < ColumnCount(); ++c) {
    const TColumnKind kind = WorkingListColumns()[std::size_t(c)].kind;
    if (kind == ckRowNumber || kind == ckSkip || kind == ckCheck) horizontalHeader()->resizeSection(c, narrow);
  }
  horizontalHeader()->resizeSection(col::File, fontMetrics().horizontalAdvance(u'x') * 28);
  horizontalHeader()->resizeSection(col::NewName, fontMetrics().horizontalAdvance(u'x') * 28);
  // Header clicks sort through SortByColumn, which toggles the direction kept on the list.
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TEditGrid::SortByColumn);
  horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(horizontalHeader(), &QHeaderView::customContextMenuRequested, this,
          [this](const QPoint& pos) { Q_EMIT headerMenuRequested(horizontalHeader()->mapToGlobal(pos)); });
  // After every model reset the current row and the sort indicator are put back.
  connect(&model_, &QAbstractItemModel::modelReset, this, &TEditGrid::AfterReset);

  setAcceptDrops(true);
  setDragEnabled(true);
  // Drags out of the grid and drops from elsewhere both go through the event handlers below, which
  // refuse a drop from the grid itself.
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::CopyAction);
  setDropIndicatorShown(false);

  // The default task runs every step in turn on the calling thread and reports success; its first
  // argument is unused here.
  runTask = [](int, int count, const std::function<void(int)>& step) {
    for (int i = 0; i < count; ++i) step(i);
    return true;
  };
  // The defaults show standard dialogs. Callers may replace confirm, chooseFolder, openUrl and
  // runTask, and an empty one keeps the command that needs it from acting.
  confirm = [this](const QString& question) {
    return QMessageBox::question(this, QApplication::applicationDisplayName(), question) == QMessageBox::Yes;
  };
  chooseFolder = [this](const QString& start) { return QFileDialog::getExistingDirectory(this, QString(), start); };
  openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

  BuildMenu();
  BuildSearchBar();
  // The grid starts in cell mode.
  SetRowMode(false);
}

TEditGrid::~TEditGrid() {
  // The search bar is made without a parent. Once a window places it, that parent owns it;
  // otherwise the grid deletes it here.
  if (searchBar_ && !searchBar_->parent()) delete searchBar_.data();
}

TWorkingList& TEditGrid::List() { return model_.List(); }

QAction* TEditGrid::AddAction(QMenu* menu, const char* objectName, const QString& caption, const QKeySequence& key) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(QString::fromLatin1(objectName));
  // A shortcut works only when the action is also added to the grid. Its context is the grid and
  // its children, so it fires while the grid or one of its editors has the focus.
  if (!key.isEmpty()) {
    a->setShortcut(key);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(a);  // the shortcut works while the grid has the focus
  }
  return a;
}

void TEditGrid::BuildMenu() {
  menu_ = new QMenu(this);
  menu_->setObjectName(QStringLiteral("pmGrid"));
  menu_->setToolTipsVisible(true);
  // Entries that do not work yet stay in the menu, disabled and marked by their tip.
  const auto later = [](QAction* a) {
    a->setEnabled(false);
    a->setToolTip(NotAvailable());
  };
  const auto submenu = [](QMenu* parent, const char* objectName, const QString& caption) {
    QMenu* m = parent->addMenu(caption);
    m->setObjectName(QString::fromLatin1(objectName));
    // The submenu's action carries the same name as the submenu.
    m->menuAction()->setObjectName(QString::fromLatin1(objectName));
    m->setToolTipsVisible(true);
    return m;
  };

  QMenu* current = submenu(menu_, "miGridCurrentSel", QStringLiteral("Current selection"));
  later(AddAction(current, "miGridRename", QStringLiteral("Rename"), QKeySequence(Qt::SHIFT | Qt::Key_F2)));
  later(AddAction(current, "miGridTag", QStringLiteral("Tag"), QKeySequence(Qt::SHIFT | Qt::Key_F3)));
  later(AddAction(current, "miGridUpdate", QStringLiteral("Update"), QKeySequence(Qt::SHIFT | Qt::Key_F4)));
  later(AddAction(current, "miGridRemoveTags", QStringLiteral("Remove tag(s)"), QKeySequence(Qt::SHIFT | Qt::Key_F5)));
  later(AddAction(menu_, "miGridApplyPreset", QStringLiteral("Apply from preset")));
  menu_->addSeparator();
  AddAction(menu_, "miGridFullTagEdit", QStringLiteral("Full tag edit ..."), QKeySequence(Qt::CTRL | Qt::Key_G));
  AddAction(menu_, "miGridProperties", QStringLiteral("Properties ..."), QKeySequence(Qt::CTRL | Qt::Key_P));
  connect(AddAction(menu_, "miGridOpen", QStringLiteral("Open"), QKeySequence(Qt::CTRL | Qt::Key_O)),
          &QAction::triggered, this, [this] { OpenRows(); });

  QMenu* fileOps = submenu(menu_, "miGridFileOps", QStringLiteral("File operations"));
  connect(AddAction(fileOps, "miGridOpenFolder", QStringLiteral("Open file in explorer")), &QAction::triggered, this,
          [this] {
            const QString file = List().RowFile(CurrentRow());
            // Opens the folder that holds the current row's file, not the file itself.
            if (!file.isEmpty() && openUrl) openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
          });
  connect(AddAction(fileOps, "miGridCopyTo", QStringLiteral("Copy to...")), &QAction::triggered, this,
          [this] { FileOperation(foCopy); });
  connect(AddAction(fileOps, "miGridMoveTo", QStringLiteral("Move to...")), &QAction::triggered, this,
          [this] { FileOperation(foMove); });
  connect(AddAction(fileOps, "miGridDelete", QStringLiteral("Delete"), QKeySequence(Qt::ALT | Qt::Key_Backspace)),
          &QAction::triggered, this, [this] { FileOperation(foDelete); });
  menu_->addSeparator();

  later(AddAction(menu_, "miGridUpdateColPreset", QStringLiteral("Update column preset"), QKeySequence(Qt::CTRL | Qt::Key_L)));
  autoSize_ = AddAction(menu_, "miGridAutosize", QStringLiteral("Autosize"));
  autoSize_->setCheckable(true);
  // Sizing happens when the switch is turned on; turning it off keeps the widths.
  connect(autoSize_, &QAction::toggled, this, [this](bool on) {
    if (on) AutoSizeColumns();
  });

  QMenu* coding = submenu(menu_, "miGridColorCoding", QStringLiteral("Color coding"));
  auto* group = new QActionGroup(coding);
  group->setExclusive(true);
  const std::pair<const char*, const char*> codings[] = {
      {"miGridCcTag", "Tag"}, {"miGridCcBitrate", "Bitrate"}, {"miGridCcNone", "None"}};
  for (int i = 0; i < 3; ++i) {
    QAction* a = AddAction(coding, codings[i].first, QString::fromLatin1(codings[i].second));
    a->setCheckable(true);
    // Indices 0 to 2 are the model's colour coding values; the exclusive group keeps one of them
    // checked.
    a->setChecked(model_.ColorCoding() == i);
    group->addAction(a);
    connect(a, &QAction::triggered, this, [this, i] { model_.SetColorCoding(i); });
  }
  menu_->addSeparator();

  connect(AddAction(menu_, "miGridMoveUp", QStringLiteral("Move row up"), QKeySequence(Qt::Key_F3)), &QAction::triggered,
          this, [this] { MoveCurrentRow(-1); });
  connect(AddAction(menu_, "miGridMoveDown", QStringLiteral("Move row down"), QKeySequence(Qt::Key_F4)),
          &QAction::triggered, this, [this] { MoveCurrentRow(1); });
  QMenu* skip = submenu(menu_, "miGridSkip", QStringLiteral("Skip"));
  connect(AddAction(skip, "miGridCheckAll", QStringLiteral("Check all"), QKeySequence(Qt::CTRL | Qt::Key_H)),
          &QAction::triggered, this, [this] { SkipRows(TWorkingList::skipCheckAll); });
  connect(AddAction(skip, "miGridCheckNone", QStringLiteral("Check none"), QKeySequence(Qt::CTRL | Qt::Key_N)),
          &QAction::triggered, this, [this] { SkipRows(TWorkingList::skipCheckNone); });
  connect(AddAction(skip, "miGridInvert", QStringLiteral("Invert selection"), QKeySequence(Qt::CTRL | Qt::Key_I)),
          &QAction::triggered, this, [this] { SkipRows(TWorkingList::skipInvert); });
  connect(AddAction(menu_, "miGridRemoveRow", QStringLiteral("Remove row"), QKeySequence(Qt::CTRL | Qt::Key_Delete)),
          &QAction::triggered, this, [this] { RemoveSelectedRows(); });
  connect(AddAction(menu_, "miGridRemoveSort", QStringLiteral("Remove sort")), &QAction::triggered, this,
          [this] { RemoveSort(); });
  connect(AddAction(menu_, "miGridClear", ExpandPlaceholders(QStringLiteral("_fld_clear_")),
                    QKeySequence(Qt::CTRL | Qt::Key_B)),
          &QAction::triggered, this, [this] { ClearRows(); });
}

void TEditGrid::BuildSearchBar() {
  // The bar is made without a parent; the window places it through SearchBar.
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("pnQuickSearch"));
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(0, 0, 0, 0);
  searchEdit_ = new QLineEdit(bar);
  searchEdit_->setObjectName(QStringLiteral("edQuickSearch"));
  searchEdit_->setClearButtonEnabled(true);
  auto* next = new QToolButton(bar);
  next->setObjectName(QStringLiteral("btnQuickSearchNext"));
  next->setText(QStringLiteral("Find next"));
  searchColumnOnly_ = new QCheckBox(QStringLiteral("Current column only"), bar);
  searchColumnOnly_->setObjectName(QStringLiteral("cbQuickSearchColumn"));
  layout->addWidget(searchEdit_, 1);
  layout->addWidget(next);
  layout->addWidget(searchColumnOnly_);
  // F3 on the bar searches on while the bar or its field has the focus.
  auto* nextKey = new QAction(bar);
  nextKey->setShortcut(QKeySequence(Qt::Key_F3));
  nextKey->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  bar->addAction(nextKey);
  // Enter, the button and F3 pass the current row, so the search starts past it.
  const auto findNext = [this] { FindNext(searchEdit_->text()); };
  connect(searchEdit_, &QLineEdit::returnPressed, this, findNext);
  connect(next, &QToolButton::clicked, this, findNext);
  connect(nextKey, &QAction::triggered, this, findNext);
  // Typing searches from the current row itself, so a row that still matches stays current.
  connect(searchEdit_, &QLineEdit::textEdited, this, [this](const QString& text) { SearchFrom(text, CurrentRow() - 1); });
  // The bar stays hidden until the window shows it.
  bar->hide();
  searchBar_ = bar;
}

QAction* TEditGrid::MenuAction(const QString& objectName) const { return menu_->findChild<QAction*>(objectName); }

// ---- rows and selection -------------------------------------------------------------------------

void TEditGrid::SetRowMode(bool on) {
  // The current row is taken before the selection is cleared and is set again afterwards.
  const int row = CurrentRow();
  rowMode_ = on;
  setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
  setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  // Row mode edits only by the edit key, so clicks and typing select. Cell mode also edits by
  // typing or by clicking a selected cell.
  setEditTriggers(on ? QAbstractItemView::EditKeyPressed
                     : QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
  clearSelection();
  if (row > 0) SetCurrentRow(row);
  viewport()->update();
}

std::vector<int> TEditGrid::SelectedRows() const {
  std::vector<int> rows;
  // In cell mode the selection is the current row, or none.
  if (!rowMode_) {
    if (const int r = CurrentRow(); r > 0) rows.push_back(r);
    return rows;
  }
  for (const QItemSelectionRange& range : selectionModel()->selection())
    for (int r = range.top(); r <= range.bottom(); ++r) rows.push_back(r + 1);
  // Ranges may overlap or come in any order; the result is sorted, with one entry per row,
  // numbered from 1.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

bool TEditGrid::RowSelected(int row) const {
  if (row < 1 || row > model_.rowCount()) return false;
  // In cell mode only the current row counts as selected.
  return rowMode_ ? selectionModel()->rowIntersectsSelection(row - 1, QModelIndex()) : row == CurrentRow();
}

int TEditGrid::CurrentRow() const {
  const QModelIndex i = currentIndex();
  // 0 stands for no current cell.
  return i.isValid() ? i.row() + 1 : 0;
}

void TEditGrid::SetCurrentRow(int row) {
  // A row out of range clears the current cell.
  if (row < 1 || row > model_.rowCount()) {
    setCurrentIndex(QModelIndex());
    return;
  }
  int column = currentIndex().isValid() ? currentIndex().column() : col::File;
  // The current column is kept, the file column used when there is none, and a hidden column gives
  // way to "#", which stays visible.
  if (isColumnHidden(column)) column = col::Number;
  const QModelIndex index = model_.index(row - 1, column);
  // In row mode the current cell and the row selection are set together, replacing the old
  // selection.
  if (rowMode_)
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  else
    setCurrentIndex(index);
  scrollTo(index);
}

void TEditGrid::SelectListRows(const std::vector<int>& rows) {
  // Cell mode has no row selection. Rows out of range are ignored, and the rest replace the
  // selection.
  if (!rowMode_) return;
  QItemSelection selection;
  for (int r : rows)
    if (r >= 1 && r <= model_.rowCount())
      selection.select(model_.index(r - 1, 0), model_.index(r - 1, model_.columnCount() - 1));
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void TEditGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  const int row = current.isValid() ? current.row() + 1 : 0;
  // The list's own current row mirrors the view's.
  List().iCurrentRow = row;
  const TgVars& g = gVars();
  // The highlight depends on the current cell, so the viewport is repainted on every move when a
  // highlight is on.
  if (g.ui_grid_hightlightrow || g.ui_grid_hightlightcol) viewport()->update();
  // The signal fires only when the row changes, not when the cell moves within a row.
  if (row != shownRow_) {
    shownRow_ = row;
    Q_EMIT currentRowChanged(row);
  }
}

// After a bulk change of the list (scan, sort, move, removal) the view lost its current cell: the
// list's current row comes back, the hidden column stays hidden and the sort indicator follows.
void TEditGrid::AfterReset() {
  setColumnHidden(col::ClrFlg, true);
  QHeaderView* header = horizontalHeader();
  const int sortCol = List().SortColumn();
  header->setSortIndicatorShown(sortCol >= 0);
  if (sortCol >= 0) header->setSortIndicator(sortCol, List().SortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
  const int row = List().iCurrentRow;
  // A row no longer in range clears the list's current row and reports row 0 once.
  if (row >= 1 && row <= model_.rowCount()) {
    SetCurrentRow(row);
  } else if (shownRow_ != 0) {
    shownRow_ = 0;
    List().iCurrentRow = 0;
    Q_EMIT currentRowChanged(0);
  }
}

bool TEditGrid::AutoSize() const { return autoSize_->isChecked(); }

void TEditGrid::SetAutoSize(bool on) { autoSize_->setChecked(on); }

void TEditGrid::AutoSizeColumns() { resizeColumnsToContents(); }

bool TEditGrid::Editing() const { return state() == QAbstractItemView::EditingState; }

// ---- commands -----------------------------------------------------------------------------------

void TEditGrid::MoveCurrentRow(int delta) {
  // Row commands do nothing while a cell editor is open.
  if (Editing()) return;
  const int row = CurrentRow();
  // The current row follows the moved row only when the list accepted the move.
  if (List().MoveRow(row, delta)) SetCurrentRow(row + delta);
}

void TEditGrid::SkipRows(int command) {
  if (Editing()) return;
  const auto cmd = TWorkingList::TSkipCommand(command);
  if (rowMode_) {
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) return;  // an empty list would mean every row
    List().SetSkip(cmd, rows);
    // The same rows are selected again after the change.
    SelectListRows(rows);
  } else {
    // Without rows SetSkip acts on every row.
    List().SetSkip(cmd);
  }
}

void TEditGrid::RemoveSelectedRows() {
  if (Editing()) return;
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  List().RemoveRows(rows);
  // The row that took the first removed row's place becomes current, or else the last row:
  // removing rows 4 and 5 of 5 leaves row 3 current.
  SetCurrentRow(std::min(rows.front(), List().RowCount()));
}

void TEditGrid::ClearRows() {
  if (Editing()) return;
  List().Clear();
}

void TEditGrid::RemoveSort() {
  List().ClearSort();
  horizontalHeader()->setSortIndicatorShown(false);
}

void TEditGrid::SortByColumn(int col) {
  if (Editing() || col < 0 || col >= ColumnCount()) return;
  const TColumnKind kind = Column(col).kind;
  // The row-number column and hidden-kind columns do not sort.
  if (kind == ckRowNumber || kind == ckHidden) return;
  // The first click on a column sorts ascending, the next descending, then ascending again.
  const bool ascending = !(List().SortColumn() == col && List().SortAscending());
  model_.sort(col, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
  horizontalHeader()->setSortIndicatorShown(true);
  horizontalHeader()->setSortIndicator(col, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// A fixed name in the private temp folder, written again on each use.
QString TEditGrid::PlaylistPath() { return PrivateTempFolder() + QStringLiteral("~zebp.m3u8"); }

bool TEditGrid::OpenRows() {
  if (!openUrl) return false;
  // In cell mode the current row's file itself is opened.
  if (!rowMode_) {
    const QString file = List().RowFile(CurrentRow());
    return !file.isEmpty() && openUrl(QUrl::fromLocalFile(file));
  }
  // In row mode the selected files go into an M3U playlist, written as UTF-8 and opened as one
  // file.
  QString text = QStringLiteral("#EXTM3U\n");
  bool any = false;
  for (int r : SelectedRows()) {
    const QString file = List().RowFile(r);
    // A line break inside a name would make a second playlist entry of its rest.
    if (file.isEmpty() || file.contains(u'\n') || file.contains(u'\r')) continue;
    text += file + u'\n';
    any = true;
  }
  // With no usable file no playlist is written.
  if (!any) return false;
  QString error;
  // A write failure is logged and nothing is opened.
  if (!SafeWriteFile(PlaylistPath(), text.toUtf8(), &error)) {
    Log(PlaylistPath(), error, lkError);
    return false;
  }
  return openUrl(QUrl::fromLocalFile(PlaylistPath()));
}

bool TEditGrid::CopyOrMoveFile(TFileOp op, const QString& source, const QString& folder, QString* error) const {
  // The target keeps the source's file name inside the chosen folder.
  const QString target = QDir(folder).filePath(QFileInfo(source).fileName());
  if (SameFile(source, target)) {
    *error = QStringLiteral("Source and target are the same file");
    return false;
  }
  // An existing folder of the target's name stops the operation for this file.
  if (QFileInfo(target).isDir()) {
    *error = QStringLiteral("A folder of that name exists");
    return false;
  }
  // The user agreed to replace what the folder holds under the same name; the journal keeps it.
  if (op == foMove) return RenameListedFile(source, target, error, rmReplace);
  // A copy goes through CopyFileSafely, which replaces an existing target only once the new copy
  // is complete.
  return CopyFileSafely(source, target, error);
}

bool TEditGrid::FileOperation(TFileOp op) {
  if (Editing()) return false;
  std::vector<int> rows;
  QStringList files;
  for (int r : SelectedRows()) {
    const QString file = List().RowFile(r);
    // Only rows with a file that RowProcessable accepts take part.
    if (!file.isEmpty() && List().RowProcessable(r, rowMode_, true)) {
      rows.push_back(r);
      files << file;
    }
  }
  if (rows.empty()) return false;
  QString folder;
  if (op != foDelete) {
    // The folder dialog starts at the last folder used, and a chosen folder becomes the new one;
    // cancelling ends the command.
    folder = chooseFolder ? chooseFolder(gVars().misc_LastFolderUsed) : QString();
    if (folder.isEmpty()) return false;
    gVars().misc_LastFolderUsed = folder;
  }
  const char* question = op == foCopy ? "msgBTAGC" : op == foMove ? "msgBTAGM" : "msgBTAGD";
  // The question depends on the operation; a missing confirm or a No ends the command before any
  // file is touched.
  if (!confirm || !confirm(GetMsg(QString::fromLatin1(question)))) return false;

  Q_EMIT statusText(0, GetMsg(QStringLiteral("msgFOPS")) + GetMsg(QStringLiteral("msgWAIT")) + GetMsg(QStringLiteral("msgESC")));
  const bool toTrash = gVars().misc_use_bin;
  // One batch for the whole operation: undo brings back every file it moved, replaced or deleted.
  BeginBatch(op == foCopy ? QStringLiteral("Copy to...") : op == foMove ? QStringLiteral("Move to...") : QStringLiteral("Delete"));
  QString report;
  std::vector<int> gone;  // rows whose file left its place
  // Handles one file. Errors are collected with the file's path, and rows whose file was moved or
  // deleted are noted, while copied rows stay.
  const auto step = [&](int i) {
    if (i < 0 || i >= files.size()) return;
    const QString& file = files[i];
    QString error;
    bool ok;
    if (op == foDelete) {
      ok = RemoveListedFile(file, toTrash, &error);
    } else {
      ok = CopyOrMoveFile(op, file, folder, &error);
    }
    if (!ok) report += error + u'\n' + file + QStringLiteral("\n\n");
    else if (op != foCopy) gone.push_back(rows[std::size_t(i)]);
  };
  // The batch is closed whether or not the task ran.
  const bool ran = runTask ? runTask(6, int(files.size()), step) : false;
  EndBatch();
  Q_EMIT statusText(0, GetMsg(QStringLiteral("msgIDLE")));
  if (!report.isEmpty()) Log(GetMsg(QStringLiteral("msgERR")), report, lkError);
  // Rows whose file left are removed after the batch, and the current row is chosen as in
  // RemoveSelectedRows.
  if (!gone.empty()) {
    List().RemoveRows(gone);
    SetCurrentRow(std::min(gone.front(), List().RowCount()));
  }
  // True only when the task ran and no file failed.
  return ran && report.isEmpty();
}

// ---- search -------------------------------------------------------------------------------------

bool TEditGrid::FindNext(const QString& text) { return SearchFrom(text, CurrentRow()); }

bool TEditGrid::SearchFrom(const QString& text, int fromRow) {
  // -1 searches every column; the current column is used only when the box is checked and there is
  // a current cell.
  const int col = searchColumnOnly_->isChecked() && currentIndex().isValid() ? currentIndex().column() : -1;
  const int row = List().FindNext(text, fromRow, col);
  // When nothing is found the current row is unchanged.
  if (row < 1) return false;
  SetCurrentRow(row);
  return true;
}

// ---- events -------------------------------------------------------------------------------------

void TEditGrid::contextMenuEvent(QContextMenuEvent* event) {
  // No menu opens while a cell editor is open.
  if (Editing()) return;
  const QModelIndex index = indexAt(event->pos());
  if (index.isValid()) {
    const int row = index.row() + 1;
    // A right-click on a row the list does not count as processable clears the selection before
    // the menu shows.
    if (!List().RowProcessable(row, rowMode_, RowSelected(row))) clearSelection();
  }
  menu_->popup(event->globalPos());
  event->accept();
}

void TEditGrid::keyPressEvent(QKeyEvent* event) {
  const bool copy = event->matches(QKeySequence::Copy), paste = event->matches(QKeySequence::Paste);
  if (copy || paste) {
    // The grid's own clipboard keys work on one cell, in batch mode only.
    const QModelIndex index = currentIndex();
    // In row mode, or without a current cell, the key is ignored and goes on to the parent widget.
    if (rowMode_ || !index.isValid()) {
      event->ignore();
      return;
    }
    if (copy) {
      // The cell's edit text is what is copied.
      QGuiApplication::clipboard()->setText(model_.data(index, Qt::EditRole).toString());
    } else if (model_.flags(index) & Qt::ItemIsEditable) {
      // Paste writes only into editable cells and reports the row as an editor commit does.
      model_.setData(index, QGuiApplication::clipboard()->text());
      Q_EMIT rowEdited(index.row() + 1);
    }
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

namespace {
QStringList LocalPaths(const QMimeData* mime) {
  QStringList paths;
  // Only local file URLs with a path are taken; other URLs are dropped.
  if (!mime || !mime->hasUrls()) return paths;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths << url.toLocalFile();
  return paths;
}
}  // namespace

// Files and folders from elsewhere are copied in; rows dragged out of this grid are not taken back.
void TEditGrid::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void TEditGrid::dragMoveEvent(QDragMoveEvent* event) {
  // Drags that started in this grid are refused, so dragging rows over the grid does not add them
  // again.
  if (event->source() != this && !LocalPaths(event->mimeData()).isEmpty()) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void TEditGrid::dropEvent(QDropEvent* event) {
  const QStringList paths = LocalPaths(event->mimeData());
  if (event->source() == this || paths.isEmpty()) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  // The window decides what to do with the dropped paths.
  Q_EMIT pathsDropped(paths);
}

void TEditGrid::startDrag(Qt::DropActions) {
  QList<QUrl> urls;
  for (int r : SelectedRows())
    if (const QString file = List().RowFile(r); !file.isEmpty()) urls << QUrl::fromLocalFile(file);
  // Rows without a file add no URL; with none at all no drag starts.
  if (urls.isEmpty()) return;
  auto* mime = new QMimeData;
  mime->setUrls(urls);
  auto* drag = new QDrag(this);
  drag->setMimeData(mime);
  // Only copy is offered, so a drop target cannot move the files away.
  drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void TEditGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  QTableView::mouseDoubleClickEvent(event);
  // No activation happens for other buttons, while a cell is being edited, or outside any cell.
  if (Editing() || event->button() != Qt::LeftButton) return;
  const QModelIndex index = indexAt(event->position().toPoint());
  if (!index.isValid()) return;
  const TColumnKind kind = Column(index.column()).kind;
  // Skip and check columns keep their double-clicks for the check box, so the row is not activated
  // there.
  if (kind == ckSkip || kind == ckCheck) return;
  Q_EMIT rowActivated(index.row() + 1);
}

}  // namespace zeb
