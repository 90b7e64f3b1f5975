// The library grid's row commands: find more of a value, open folder, favourite, rate, delete,
// physically delete, send to the Edit page, full tag edit and properties; the grid's menu, and
// double-click and Enter playing the selected rows.
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMetaMethod>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTreeWidget>
#include <QUrl>

#include "app/base/comma_text.h"
#include "app/base/event_log.h"
#include "app/base/file_rename.h"
#include "app/base/ini_file.h"
#include "app/base/journal.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "formats/tag_uni.h"
#include "library/lib_db.h"
#include "library/lib_fields.h"
#include "library/lib_player.h"
#include "library/ui/frm_lib.h"
#include "library/ui/lib_tag_edit_source.h"

namespace zeb {

namespace {

// The values "Find more of" offers: the track column searched, the grid column holding the current
// row's value, and the catalogue field whose caption names the command.
struct TFindMore {
  const char* column;
  const char* value;
  const char* captionField;
};
// For every entry except "type", the searched column and the grid column are the same; "type" is
// read from the grid as "trk.type". Every column still passes TrackColumn before it reaches SQL.
constexpr TFindMore kFindMore[] = {
    {"art_id", "art_id", "art.name"},  {"alb_id", "alb_id", "alb.name"},   {"genre", "genre", "genre"},
    {"year_", "year_", "year_"},       {"path", "path", "path"},           {"rating", "rating", "rating"},
    {"situation", "situation", "situation"}, {"mood", "mood", "mood"},     {"quality", "quality", "quality"},
    {"tempo", "tempo", "tempo"},       {"type", "trk.type", "trk.type"},   {"composer", "composer", "composer"},
    {"lang", "lang", "lang"},          {"title", "title", "title"},
};

// The name of a column of the track table ("trk." allowed in front), as the catalogue spells it;
// empty when it is none: only catalogue names ever reach the SQL text.
QString TrackColumn(const QString& column) {
  // For example, "trk.genre" becomes "genre" and is returned only if a catalogue field of table
  // "trk" has that sqlName. "alb.name", or any name not listed, yields an empty string.
  const QString name = column.startsWith(QLatin1String("trk.")) ? column.mid(4) : column;
  for (const TLibField& f : LibFieldCatalogue())
    if (QLatin1String(f.table) == QLatin1String("trk") && name == QLatin1String(f.sqlName)) return name;
  return QString();
}

// Enter plays; a typed character leaves only the current row selected once the grid has moved to it.
class TGridKeys : public QObject {
 public:
  TGridKeys(QObject* parent, std::function<void()> enter, std::function<void()> typed)
      : QObject(parent), enter_(std::move(enter)), typed_(std::move(typed)) {}

 protected:
  // Enter or Return with no modifier plays the rows and consumes the key. A printable character
  // without Ctrl, Alt or Meta queues the typed callback and still passes the key on, so the grid's
  // own handling moves the current row before the selection is narrowed to it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad modifier is masked off so the keypad's Enter counts the same as Return.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
      enter_();
      return true;
    }
    const QString text = key->text();
    if (!text.isEmpty() && text.at(0).isPrint() && !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
      QMetaObject::invokeMethod(this, typed_, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> enter_, typed_;
};

// The rows' track ids and stored names, taken before the set changes.
struct TRowItem {
  int row;
  qint64 id;
};

}  // namespace

// Double-click and Enter share one lambda, which reads the player settings on each call, so a
// changed default action applies at once. The key filter is parented to the grid and is deleted
// with it.
void TfrmLIB::BuildRowCommands() {
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QWidget::customContextMenuRequested, this, &TfrmLIB::GridMenu);
  auto play = [this] { PlayRows(TLibPlayerSettings::Read().defAction == 1); };
  connect(grid_, &QAbstractItemView::doubleClicked, this, play);
  grid_->installEventFilter(new TGridKeys(grid_, play, [this] { SelectOnlyCurrentRow(); }));
}

void TfrmLIB::SelectOnlyCurrentRow() {
  const QModelIndex current = grid_->currentIndex();
  if (!current.isValid()) return;
  grid_->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool TfrmLIB::RowConfirmed(const QString& question) {
  // When confirmRows is set it replaces the message box entirely; RowMessage treats showRowMessage
  // the same way.
  if (confirmRows) return confirmRows(question);
  return QMessageBox::question(this, windowTitle(), question) == QMessageBox::Yes;
}

void TfrmLIB::RowMessage(const QString& text) {
  if (showRowMessage) showRowMessage(text);
  else QMessageBox::information(this, windowTitle(), text);
}

QString TfrmLIB::MissingFileText(int row) const {
  // The text is the message, the stored file name, then the volume's name and its volume value,
  // each on its own line.
  return GetMsg(QStringLiteral("msgFNEX")) + u'\n' + model_->FileName(row) + u'\n' +
         model_->Value(row, QStringLiteral("vol.name")).toString() + u' ' +
         model_->Value(row, QStringLiteral("volume")).toString();
}

QStringList TfrmLIB::RatingChoices() {
  QStringList ratings;
  // Blank entries are dropped and the others trimmed; an empty result disables the Rate menu.
  for (const QString& r : FromCommaText(ZebIni().ReadString(QStringLiteral("General"), QStringLiteral("xtra_rating"), QString())))
    if (!r.trimmed().isEmpty()) ratings << r.trimmed();
  return ratings;
}

// ---- find more of -------------------------------------------------------------------------------------

void TfrmLIB::FindMoreOf(const QString& column, const QVariant& value, const QString& caption) {
  // An unknown column returns at once, leaving the filter, the limits and the tree untouched.
  const QString name = TrackColumn(column);
  if (name.isEmpty()) return;
  {
    // The checkbox changes with signals blocked, so none of its handlers run; the grid is loaded
    // once, by RefreshGridData at the end.
    const QSignalBlocker block(chkGridFilter_);
    chkGridFilter_->setChecked(false);
  }
  sGridWHERE = TLibWhere();
  // iTOPN -1 and bRandom false, with the bar's spin box and checkbox cleared silently, keep the
  // page's state and its controls in step.
  iTOPN = -1;
  bRandom = false;
  // The bar's limit would apply otherwise: finding more shows every track holding the value.
  {
    const QSignalBlocker b1(spTopN_), b2(chkRandom_);
    spTopN_->setValue(0);
    chkRandom_->setChecked(false);
  }
  // iCurrentBranch 0 and an empty tree selection leave no branch tied to the result; the blocker
  // keeps tree signals from firing meanwhile.
  iCurrentBranch = 0;
  {
    const QSignalBlocker block(tree_);
    tree_->setCurrentItem(nullptr);
    tree_->clearSelection();
  }
  TLibWhere where;
  where.sql = QStringLiteral("trk.") + name + QStringLiteral(" = ?");
  // A missing value is the empty text the library stores, never NULL (which would match nothing).
  where.binds << (value.isNull() ? QVariant(QStringLiteral("")) : value);
  sBasicWHERE = where;
  QString label = caption;
  label.remove(u'&');
  // The caption's '&' marks are removed. For example, "&Genre" with value "Rock" gives the label
  // "Genre:Rock".
  RefreshGridData(label + u':' + value.toString(), true);
}

// ---- the grid's menu ----------------------------------------------------------------------------------

void TfrmLIB::GridMenu(const QPoint& pos) {
  // No menu appears over an inactive or empty grid.
  if (!model_->Active() || model_->rowCount() == 0) return;
  const QModelIndex at = grid_->indexAt(pos);
  QItemSelectionModel* selection = grid_->selectionModel();
  // Right-clicking an unselected row makes it the only selection. Right-clicking a selected row
  // moves the current index without changing the selection, so a multi-row selection survives.
  if (at.isValid()) {
    if (!selection->isRowSelected(at.row(), QModelIndex()))
      selection->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
      selection->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
  }
  const QModelIndex current = grid_->currentIndex();
  // The current row is always added to the selection, so the commands' row list matches what is
  // highlighted.
  if (current.isValid()) selection->select(current, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QMenu menu(this);
  BuildGridMenu(menu);
  menu.exec(grid_->viewport()->mapToGlobal(pos));
}

void TfrmLIB::BuildGridMenu(QMenu& menu) {
  const bool hasRow = CurrentRow() >= 0;
  // Every action built through this helper is enabled only when a current row exists.
  auto add = [&](QMenu* into, const char* name, const QString& text, auto slot) {
    QAction* a = into->addAction(text);
    a->setObjectName(QLatin1String(name));
    a->setEnabled(hasRow);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  AddPlaylistGridCommands(menu);
  menu.addSeparator();

  QMenu* more = menu.addMenu(QStringLiteral("Find more of"));
  more->menuAction()->setObjectName(QStringLiteral("miLibFindMore"));
  more->setEnabled(hasRow);
  for (const TFindMore& f : kFindMore) {
    const QString column = QString::fromLatin1(f.column);
    const QString valueColumn = QString::fromLatin1(f.value);
    const QString caption = GetLabelFromField(QString::fromLatin1(f.captionField));
    QAction* a = more->addAction(caption);
    a->setObjectName(QStringLiteral("miLibFindMore_") + column);
    // The lambda reads CurrentRow when it is triggered, not when the menu is built; the value
    // comes from valueColumn, the search goes to column.
    connect(a, &QAction::triggered, this, [this, column, valueColumn, caption] {
      const int row = CurrentRow();
      if (row >= 0) FindMoreOf(column, model_->Value(row, valueColumn), caption);
    });
  }
  add(&menu, "miLibOpenFolder", QStringLiteral("Open folder"), [this] { OpenRowFolder(); });
  menu.addSeparator();
  add(&menu, "miLibToggleFav", QStringLiteral("Toggle artist favorite"), [this] { ToggleArtistFavorite(); });
  QMenu* rate = menu.addMenu(QStringLiteral("Rate"));
  rate->menuAction()->setObjectName(QStringLiteral("miLibRate"));
  const QStringList ratings = RatingChoices();
  rate->setEnabled(hasRow && !ratings.isEmpty());
  // Off for want of ratings: the menu says where they are made.
  if (ratings.isEmpty()) {
    rate->setTitle(QStringLiteral("Rate (no ratings: add them under Options, Extra fields, Rating)"));
    rate->menuAction()->setToolTip(rate->title());
  }
  for (const QString& r : ratings) {
    // The rating itself travels with the item: a desktop may put accelerator marks into captions.
    QAction* a = rate->addAction(QString(r).replace(u'&', QStringLiteral("&&")));
    a->setData(r);
    connect(a, &QAction::triggered, this, [this, r] { RateRows(r); });
  }
  menu.addSeparator();
  add(&menu, "miLibGridDelete", ExpandPlaceholders(QStringLiteral("_fld_delete_")) + QStringLiteral(" from library"),
      [this] { DeleteRows(false); });
  add(&menu, "miLibGridPhysDelete", QStringLiteral("Physically delete"), [this] { DeleteRows(true); });
  menu.addSeparator();
  QAction* send = add(&menu, "miLibSendToEdit", QStringLiteral("Send to edit"), [this] { SendRowsToEdit(); });
  // Disabled while a main task runs; SendRowsToEdit also checks this itself.
  send->setEnabled(hasRow && !(mainTaskRunning && mainTaskRunning()));
  add(&menu, "miLibGridFullTagEdit", QStringLiteral("Full tag edit..."), [this] { FullTagEditRow(false); });
  add(&menu, "miLibGridProperties", QStringLiteral("Properties"), [this] { FullTagEditRow(true); });
  menu.addSeparator();
  AddJobGridCommands(menu);
}

// ---- commands over the selected rows ------------------------------------------------------------------

namespace {

// The selected rows with their tracks, the current row selected too (it is what the user sees).
std::vector<TRowItem> RowItems(const TLibGridModel& model, QList<int> rows, int current) {
  // For example, with rows {3, 5} selected and current row 7, the order is 7, 3, 5. Rows whose
  // TrackId is negative are skipped.
  if (current >= 0 && !rows.contains(current)) rows.prepend(current);
  std::vector<TRowItem> items;
  for (int row : rows)
    if (model.TrackId(row) >= 0) items.push_back({row, model.TrackId(row)});
  return items;
}

bool SimpleTaskConfirmed(const std::function<bool(const QString&)>& ask) {
  // With lib_NoConfirmation4Simple set, no question is asked at all.
  return gVars().lib_NoConfirmation4Simple || ask(GetMsg(QStringLiteral("msgLBTX")));
}

}  // namespace

QString PhysicalDeleteQuestion(int files, bool toTrash) {
  return QStringLiteral("Delete %1 file(s) from the disk, and their rows from the library?\n%2")
      .arg(files)
      .arg(toTrash ? QStringLiteral("The files are moved to the trash.")
                   : QStringLiteral("The files are deleted for good: the trash is off in the options."));
}

// Returns the number of rows deleted. When deleting physically, a row is removed only after its
// file was removed.
int TfrmLIB::DeleteRows(bool physically) {
  const std::vector<TRowItem> items = RowItems(*model_, SelectedRows(), CurrentRow());
  // Deleting files is its own question: how many, and where they go.
  const QString question = physically ? PhysicalDeleteQuestion(int(items.size()), gVars().misc_use_bin)
                                      : GetMsg(QStringLiteral("msgLREM"));
  if (items.empty() || !RowConfirmed(question)) return 0;
  SetStatus(GetMsg(QStringLiteral("msgWAIT")));
  // The repaint shows the wait text before the loop blocks the event loop.
  lblStatus_->repaint();
  // The stored names, read before anything changes.
  QStringList files;
  for (const TRowItem& i : items) files << model_->FileName(i.row);
  BeforeGridTask();
  // The trash setting is read once, so the question and every removal in the loop follow the same
  // value.
  const bool toTrash = gVars().misc_use_bin;
  // One batch for the files: "Undo last batch" brings back what was deleted.
  if (physically) BeginBatch(QStringLiteral("Physically delete"));
  QSqlDatabase db = lib_.Db();
  // All row deletes share one transaction. A failed commit rolls back and reports 0, even though
  // files removed in the loop stay removed.
  db.transaction();
  QSqlQuery q(db);
  q.prepare(QStringLiteral("DELETE FROM trk WHERE id = ?"));
  int done = 0;
  for (std::size_t n = 0; n < items.size(); ++n) {
    const QString& file = files[qsizetype(n)];
    if (physically) {
      // The row goes only with its file: a row whose file stays would otherwise be lost.
      const QFileInfo info(file);
      // QFileInfo::exists follows links, so a dangling symlink reads as missing; isSymLink keeps
      // such a link deletable. Files that are absent or fail to remove keep their rows and are
      // logged.
      if (file.isEmpty() || (!info.exists() && !info.isSymLink())) {
        Log(GetMsg(QStringLiteral("msgFNEX")), file, lkError);
        continue;
      }
      QString error;
      if (!RemoveListedFile(file, toTrash, &error)) {
        Log(error.isEmpty() ? GetMsg(QStringLiteral("msgERR")) : error, file, lkError);
        continue;
      }
    }
    q.addBindValue(items[n].id);
    if (!q.exec()) {
      Log(q.lastError().text(), file, lkError);
      continue;
    }
    ++done;
  }
  if (!db.commit()) {
    Log(db.lastError().text(), QStringLiteral("DELETE FROM trk"), lkError);
    db.rollback();
    done = 0;
  }
  // The batch is closed before the grid task ends, pairing with BeginBatch only on the physical
  // path.
  if (physically) EndBatch();
  AfterGridTask(true);
  SetStatus(GetMsg(QStringLiteral("msgIDLE")));
  return done;
}

int TfrmLIB::ToggleArtistFavorite() {
  const std::vector<TRowItem> items = RowItems(*model_, SelectedRows(), CurrentRow());
  if (items.empty() || !SimpleTaskConfirmed([this](const QString& q) { return RowConfirmed(q); })) return 0;
  SetStatus(GetMsg(QStringLiteral("msgWAIT")));
  lblStatus_->repaint();
  BeforeGridTask();
  QSqlQuery q(lib_.Db());
  // Each row's artfav flips between 0 and 1; each updated row is refreshed in the model on its
  // own.
  q.prepare(QStringLiteral("UPDATE trk SET artfav = CASE WHEN artfav THEN 0 ELSE 1 END WHERE id = ?"));
  int done = 0;
  for (const TRowItem& i : items) {
    q.addBindValue(i.id);
    if (!q.exec()) {
      Log(q.lastError().text(), model_->FileName(i.row), lkError);
      continue;
    }
    model_->RefreshRow(i.row);
    ++done;
  }
  AfterGridTask(false);
  RefreshProps();
  SetStatus(GetMsg(QStringLiteral("msgIDLE")));
  return done;
}

int TfrmLIB::RateRows(const QString& rating) {
  const std::vector<TRowItem> items = RowItems(*model_, SelectedRows(), CurrentRow());
  if (items.empty() || !SimpleTaskConfirmed([this](const QString& q) { return RowConfirmed(q); })) return 0;
  SetStatus(GetMsg(QStringLiteral("msgWAIT")));
  lblStatus_->repaint();
  // With lib_sync_rate on, the rating is written into the file's tag first, in one "Rate" batch.
  const bool writeTags = gVars().lib_sync_rate;
  BeforeGridTask();
  if (writeTags) BeginBatch(QStringLiteral("Rate"));
  TUNItag tag;
  QSqlQuery q(lib_.Db());
  q.prepare(QStringLiteral("UPDATE trk SET rating = ? WHERE id = ?"));
  int done = 0, failed = 0;
  for (const TRowItem& i : items) {
    if (writeTags) {
      // The file first: the row changes only when the file holds the rating too.
      const QString file = model_->FileNameEx(i.row);
      if (file.isEmpty()) {
        Log(GetMsg(QStringLiteral("msgFNEX")), model_->FileName(i.row), lkError);
        ++failed;
        continue;
      }
      bool ok = tag.ReadFromFile(file);
      if (ok) {
        tag.FieldSet(fldRating, rating);
        ok = tag.SaveToFile(0, false);
      }
      if (!ok) {
        QString why = tag.LastError();
        // The tag's result text, when present, goes before its last error in the log entry.
        if (!tag.ResultStr().isEmpty()) why = tag.ResultStr() + u'\n' + why;
        Log(GetMsg(QStringLiteral("msgERR")) + QStringLiteral(": ") + file, why.trimmed(), lkError);
        ++failed;
        continue;
      }
    }
    q.addBindValue(LibBindValue(rating));
    q.addBindValue(i.id);
    if (!q.exec()) {
      Log(q.lastError().text(), model_->FileName(i.row), lkError);
      ++failed;
      continue;
    }
    model_->RefreshRow(i.row);
    ++done;
  }
  if (writeTags) EndBatch();
  AfterGridTask(false);
  RefreshProps();
  SetStatus(GetMsg(QStringLiteral("msgIDLE")));
  if (failed > 0)
    RowMessage(QStringLiteral("%1 of %2 track(s) could not be rated (see the log).").arg(failed).arg(items.size()));
  return done;
}

int TfrmLIB::SendRowsToEdit() {
  if (mainTaskRunning && mainTaskRunning()) return 0;
  const std::vector<TRowItem> items = RowItems(*model_, SelectedRows(), CurrentRow());
  if (items.empty() || !SimpleTaskConfirmed([this](const QString& q) { return RowConfirmed(q); })) return 0;
  SetStatus(GetMsg(QStringLiteral("msgWAIT")));
  lblStatus_->repaint();
  BeforeGridTask();
  QStringList files;
  for (const TRowItem& i : items) {
    // Files are resolved with FileNameEx and kept once each, so two rows naming the same file send
    // it only once; missing files are only logged.
    const QString file = model_->FileNameEx(i.row);
    if (file.isEmpty()) Log(GetMsg(QStringLiteral("msgFNEX")), model_->FileName(i.row), lkError);
    else if (!files.contains(file)) files << file;
  }
  AfterGridTask(false);
  SetStatus(GetMsg(QStringLiteral("msgIDLE")));
  // Told after the grid task: the page's signals are held during it.
  if (!files.isEmpty()) emit sendToEditRequested(files);
  // Returns the number of distinct files sent, which can be fewer than the selected rows.
  return int(files.size());
}

bool TfrmLIB::OpenRowFolder() {
  const int row = CurrentRow();
  if (row < 0) return false;
  const QString file = model_->FileNameEx(row);
  if (file.isEmpty()) {
    RowMessage(MissingFileText(row));
    return false;
  }
  // Opens the folder holding the file, through openRowUrl when that hook is set.
  const QUrl url = QUrl::fromLocalFile(QFileInfo(file).absolutePath());
  return openRowUrl ? openRowUrl(url) : QDesktopServices::openUrl(url);
}

bool TfrmLIB::FullTagEditRow(bool properties) {
  const int row = CurrentRow();
  // Without any receiver connected to tagWindowRequested, nothing opens and the result is false.
  if (row < 0 || !isSignalConnected(QMetaMethod::fromSignal(&TfrmLIB::tagWindowRequested))) return false;
  if (model_->FileNameEx(row).isEmpty()) {
    RowMessage(MissingFileText(row));
    return false;
  }
  // The source is local and is destroyed when this method returns, so receivers must use it within
  // the emit.
  TLibTagEditSource source(*this);
  // A save from these windows rewrites the file's row: the row then shows what was written.
  TTagGlobals& g = TagGlobals();
  const bool hook = g.lib_sync_tag;
  // lib_sync_tag is forced on only for the emit, then restored to its earlier value.
  g.lib_sync_tag = true;
  emit tagWindowRequested(&source, properties);
  g.lib_sync_tag = hook;
  return true;
}

}  // namespace zeb
