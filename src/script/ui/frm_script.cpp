/*
 * Hosts one script kind in a main window: a code editor with a find/replace bar above a message
 * list, a status bar, and menus and a toolbar built from QActions. Compiling, running, stopping,
 * scanning and help go only through the std::function hooks the host sets; a missing hook counts
 * as a failed compile or run, or does nothing. File and question dialogs go through optional
 * callbacks that fall back to the Qt standard dialogs. running_ is switched only by SetRunning
 * around the run hook, and it blocks new, open, compile and close while it is set.
 */
#include "script/ui/frm_script.h"

#include "app/base/codec.h"
#include "app/base/ini_file.h"
#include "app/base/messages.h"
#include "app/base/paths.h"
#include "app/base/safe_file.h"
#include "script/ui/code_editor.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStatusBar>
#include <QStringDecoder>
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>

namespace zeb {

namespace {

// Settings section that LoadLayout and SaveLayout use for the four window-geometry keys.
const QString kSection = QStringLiteral("Script");

// "(row:col)" as the engine writes it into its messages.
const QRegularExpression& RowColPattern() {
  // Captures row and column as 1 to 9 digits each, so toInt cannot overflow; "Error (12:5) here"
  // gives row 12 and column 5.
  static const QRegularExpression re(QStringLiteral("\\((\\d{1,9}):(\\d{1,9})\\)"));
  return re;
}

// Builds the flags QTextDocument::find takes; with neither option set, the search is forward and
// ignores case.
QTextDocument::FindFlags FindFlags(bool caseSensitive, bool backwards) {
  QTextDocument::FindFlags flags;
  if (caseSensitive) flags |= QTextDocument::FindCaseSensitively;
  if (backwards) flags |= QTextDocument::FindBackward;
  return flags;
}

}  // namespace

// Any mode without a case here (5, for example) gets an empty extension, which makes Filter offer
// all files and stops SaveScriptAs from forcing an extension.
QString TfrmScript::KindExtension(int mode) {
  switch (mode) {
    case 1: return QStringLiteral("sct");
    case 2: return QStringLiteral("sco");
    case 3: return QStringLiteral("scu");
    case 4: return QStringLiteral("scl");
    case 6: return QStringLiteral("scv");
    default: return {};
  }
}

QString TfrmScript::KindCaption(int mode) {
  switch (mode) {
    case 1: return QStringLiteral("Tag script");
    case 2: return QStringLiteral("Online page script");
    case 3: return QStringLiteral("Restructure script");
    case 4: return QStringLiteral("Online album script");
    case 6: return QStringLiteral("User variable script");
    default: return QStringLiteral("Script");
  }
}

// Stacks the editor over the hidden find bar, and puts both above the message list in a splitter
// that shares space 4:1.
TfrmScript::TfrmScript(int mode, QWidget* parent)
    : QMainWindow(parent), mode_(mode), editor_(new TCodeEditor), messages_(new QListWidget) {
  setObjectName(QStringLiteral("frmScript"));
  folder_ = ProgramFolder() + QStringLiteral("Scripts/");

  BuildFindBar();
  auto* top = new QWidget;
  auto* topLayout = new QVBoxLayout(top);
  topLayout->setContentsMargins(0, 0, 0, 0);
  topLayout->setSpacing(0);
  topLayout->addWidget(editor_);
  topLayout->addWidget(findBar_);
  auto* splitter = new QSplitter(Qt::Vertical);
  splitter->addWidget(top);
  splitter->addWidget(messages_);
  splitter->setStretchFactor(0, 4);
  splitter->setStretchFactor(1, 1);
  setCentralWidget(splitter);

  fileLabel_ = new QLabel;
  positionLabel_ = new QLabel;
  // For mode 1 this reads "Tag script (.sct)".
  modeLabel_ = new QLabel(KindCaption(mode_) + QStringLiteral(" (.") + KindExtension(mode_) + u')');
  statusBar()->addWidget(fileLabel_, 1);
  statusBar()->addPermanentWidget(positionLabel_);
  statusBar()->addPermanentWidget(modeLabel_);

  BuildActions();
  // Status and title follow the cursor and the document's modified flag; a double-clicked message
  // jumps to its "(row:col)".
  connect(editor_, &QPlainTextEdit::cursorPositionChanged, this, [this] { UpdateStatus(); });
  connect(editor_->document(), &QTextDocument::modificationChanged, this, [this] { UpdateTitle(); });
  connect(messages_, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { GoToMessage(item->text()); });
  // Must follow BuildActions, because SetRunning dereferences the three actions it creates; it
  // enables Run and Compile and disables Stop.
  SetRunning(false);
  UpdateTitle();
  UpdateStatus();
  resize(760, 560);
}

TfrmScript::~TfrmScript() = default;

void TfrmScript::BuildActions() {
  // Helper that creates an action owned by the window, gives it the shortcut when one is set,
  // connects it to the slot, adds it to the menu and returns it, so the Script actions can be
  // kept.
  auto add = [this](QMenu* menu, const QString& text, const QKeySequence& key, auto slot) {
    auto* a = new QAction(text, this);
    if (!key.isEmpty()) a->setShortcut(key);
    connect(a, &QAction::triggered, this, slot);
    menu->addAction(a);
    return a;
  };
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  add(file, QStringLiteral("New"), QKeySequence::New, [this] { NewScript(); });
  add(file, QStringLiteral("Open"), QKeySequence::Open, [this] { OpenScript(); });
  add(file, QStringLiteral("Save"), QKeySequence::Save, [this] { SaveScript(); });
  add(file, QStringLiteral("Save as"), QKeySequence(), [this] { SaveScriptAs(); });
  file->addSeparator();
  add(file, QStringLiteral("Close"), QKeySequence(), [this] { close(); });

  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  add(edit, QStringLiteral("Undo"), QKeySequence::Undo, [this] { editor_->undo(); });
  edit->addSeparator();
  add(edit, QStringLiteral("Cut"), QKeySequence::Cut, [this] { editor_->cut(); });
  add(edit, QStringLiteral("Copy"), QKeySequence::Copy, [this] { editor_->copy(); });
  add(edit, QStringLiteral("Paste"), QKeySequence::Paste, [this] { editor_->paste(); });
  add(edit, QStringLiteral("Select All"), QKeySequence::SelectAll, [this] { editor_->selectAll(); });
  edit->addSeparator();
  add(edit, QStringLiteral("Find"), QKeySequence(Qt::CTRL | Qt::Key_F), [this] { ShowFindBar(false); });
  add(edit, QStringLiteral("Find next"), QKeySequence(Qt::Key_F3), [this] { FindNext(); });
  add(edit, QStringLiteral("Replace"), QKeySequence(Qt::CTRL | Qt::Key_H), [this] { ShowFindBar(true); });

  QMenu* script = menuBar()->addMenu(QStringLiteral("&Script"));
  actRun_ = add(script, QStringLiteral("Compile and run"), QKeySequence(Qt::Key_F9), [this] { CompileScript(true); });
  actCompile_ = add(script, QStringLiteral("Compile"), QKeySequence(Qt::CTRL | Qt::Key_F9),
                    [this] { CompileScript(false); });
  actStop_ = add(script, QStringLiteral("Stop"), QKeySequence(), [this] { StopScript(); });
  // The Scan entry exists only for tag scripts, and it calls the scan hook only when the host has
  // set it.
  if (mode_ == 1) {
    script->addSeparator();
    add(script, QStringLiteral("Scan ( Edit panel )"), QKeySequence(), [this] {
      if (scan) scan();
    });
  }
  QMenu* helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
  add(helpMenu, QStringLiteral("Help"), QKeySequence(Qt::Key_F1), [this] {
    if (help) help();
  });

  QToolBar* bar = addToolBar(QStringLiteral("Script"));
  bar->setObjectName(QStringLiteral("scriptToolBar"));
  bar->addAction(actRun_);
  bar->addAction(actCompile_);
  bar->addAction(actStop_);
}

void TfrmScript::BuildFindBar() {
  // The find row and the replace row sit in one bar; ShowFindBar decides whether the replace row
  // shows, and the bar starts hidden.
  findBar_ = new QWidget;
  auto* layout = new QVBoxLayout(findBar_);
  layout->setContentsMargins(4, 2, 4, 2);
  auto* findRow = new QWidget;
  auto* fl = new QHBoxLayout(findRow);
  fl->setContentsMargins(0, 0, 0, 0);
  findEdit_ = new QLineEdit;
  caseBox_ = new QCheckBox(QStringLiteral("Match case"));
  auto* next = new QPushButton(QStringLiteral("Find next"));
  auto* closeButton = new QPushButton(QStringLiteral("Close"));
  fl->addWidget(new QLabel(QStringLiteral("Find:")));
  fl->addWidget(findEdit_, 1);
  fl->addWidget(caseBox_);
  fl->addWidget(next);
  fl->addWidget(closeButton);
  replaceRow_ = new QWidget;
  auto* rl = new QHBoxLayout(replaceRow_);
  rl->setContentsMargins(0, 0, 0, 0);
  replaceEdit_ = new QLineEdit;
  auto* one = new QPushButton(QStringLiteral("Replace"));
  auto* all = new QPushButton(QStringLiteral("Replace all"));
  rl->addWidget(new QLabel(QStringLiteral("Replace with:")));
  rl->addWidget(replaceEdit_, 1);
  rl->addWidget(one);
  rl->addWidget(all);
  layout->addWidget(findRow);
  layout->addWidget(replaceRow_);
  findBar_->hide();

  // Enter in the find field and the Find next button both search with the bar's current text and
  // case setting.
  auto findFromBar = [this] { Find(findEdit_->text(), caseBox_->isChecked()); };
  connect(findEdit_, &QLineEdit::returnPressed, this, findFromBar);
  connect(next, &QPushButton::clicked, this, findFromBar);
  connect(closeButton, &QPushButton::clicked, this, [this] {
    findBar_->hide();
    editor_->setFocus();
  });
  connect(one, &QPushButton::clicked, this,
          [this] { ReplaceCurrent(findEdit_->text(), replaceEdit_->text(), caseBox_->isChecked()); });
  connect(all, &QPushButton::clicked, this,
          [this] { ReplaceAll(findEdit_->text(), replaceEdit_->text(), caseBox_->isChecked()); });
}

void TfrmScript::SetScriptFolder(const QString& folder) {
  folder_ = folder;
  // Adds a trailing slash so file names can be appended directly; an empty folder stays empty.
  if (!folder_.isEmpty() && !folder_.endsWith(u'/')) folder_ += u'/';
}

void TfrmScript::SetCompletions(const QStringList& routines, const QStringList& members) {
  editor_->SetCompletions(routines, members);
}

bool TfrmScript::Dirty() const { return editor_->document()->isModified(); }

QString TfrmScript::FileText() const { return fileName_.isEmpty() ? QStringLiteral("?") : fileName_; }

QString TfrmScript::PositionText() const {
  // Both numbers are padded to eight characters, so row 3, column 14 reads "[       3:      14]".
  return QString::asprintf("[%8d:%8d]", editor_->CursorRow(), editor_->CursorColumn());
}

void TfrmScript::UpdateTitle() {
  const QString name = fileName_.isEmpty() ? QStringLiteral("?") : QFileInfo(fileName_).fileName();
  // Qt replaces "[*]" with its modified marker only while windowModified is set, which follows the
  // document's modified flag.
  setWindowTitle(QStringLiteral("Script editor - ") + name + QStringLiteral("[*]"));
  setWindowModified(Dirty());
}

void TfrmScript::UpdateStatus() {
  fileLabel_->setText(FileText());
  positionLabel_->setText(PositionText());
}

void TfrmScript::SetRunning(bool running) {
  running_ = running;
  actStop_->setEnabled(running);
  actRun_->setEnabled(!running);
  actCompile_->setEnabled(!running);
}

void TfrmScript::AddMessage(const QString& text) {
  messages_->addItem(text);
  messages_->scrollToBottom();
}

bool TfrmScript::GoToMessage(const QString& message) {
  // Only the first "(row:col)" in the message is used; GoTo clamps it to the text.
  const QRegularExpressionMatch m = RowColPattern().match(message);
  if (!m.hasMatch()) return false;
  editor_->GoTo(m.captured(1).toInt(), m.captured(2).toInt());
  return true;
}

bool TfrmScript::CompileScript(bool bExec) {
  // Refuses while a run is in progress, so the run and compile hooks never nest.
  if (running_) return false;
  messages_->clear();
  AddMessage(QStringLiteral("Compiling..."));
  const QString source = editor_->toPlainText();
  QStringList compilerMessages;
  // With no compile hook set, the compile counts as failed.
  const bool compiled = compile && compile(source, &compilerMessages);
  // User variables compiled silently report nothing.
  const bool quiet = silent_ && mode_ == 6;
  if (!quiet) {
    for (const QString& m : compilerMessages) AddMessage(QStringLiteral("Compiler: ") + m);
    // In silent mode the compiler messages also go to showError together, even after a successful
    // compile, whenever the compiler wrote any.
    if (silent_ && !compilerMessages.isEmpty() && showError) showError(compilerMessages.join(u'\n'));
  }
  if (!compiled) {
    if (!quiet) {
      AddMessage(QStringLiteral("Compile failed"));
      // Puts the cursor on the first message that carries a position; later messages are not used.
      for (const QString& m : compilerMessages)
        if (GoToMessage(m)) break;
    }
    return false;
  }
  AddMessage(QStringLiteral("Compiled succesfully"));
  if (!bExec) return true;

  // Stop is enabled and Run/Compile disabled only for the time the run hook takes; the state is
  // restored as soon as the hook returns.
  SetRunning(true);
  QString error;
  const bool ok = run && run(source, &error);
  SetRunning(false);
  if (ok) AddMessage(QStringLiteral("Succesfully executed"));
  else AddMessage(error.isEmpty() ? QStringLiteral("Run failed") : error);
  // The result reports the compile only: a failed run still returns true.
  return true;
}

void TfrmScript::StopScript() {
  if (running_ && stop) stop();
}

QString TfrmScript::Filter() const {
  // For mode 1 this gives "Tag script (*.sct)".
  const QString ext = KindExtension(mode_);
  if (ext.isEmpty()) return QStringLiteral("All files (*)");
  return KindCaption(mode_) + QStringLiteral(" (*.") + ext + u')';
}

bool TfrmScript::LoadFile(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) {
    AddMessage(QStringLiteral("Cannot read ") + file + QStringLiteral(": ") + f.errorString());
    return false;
  }
  const QByteArray bytes = f.readAll();
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString text = utf8.decode(bytes);
  // If any byte sequence is invalid UTF-8, the whole file is decoded again with DecodeAnsi.
  if (utf8.hasError()) text = DecodeAnsi(bytes);
  editor_->setPlainText(text);
  // setPlainText counts as a change; clearing the flag makes the freshly loaded text clean.
  editor_->document()->setModified(false);
  // Stored absolute, so a later save goes to the same place whatever the working folder is.
  fileName_ = QFileInfo(file).absoluteFilePath();
  messages_->clear();
  UpdateTitle();
  UpdateStatus();
  return true;
}

bool TfrmScript::ConfirmDiscard() {
  if (!Dirty()) return true;
  const QString question = GetMsg(QStringLiteral("msgFCSV"));
  const QMessageBox::StandardButton answer =
      askSave ? askSave(question)
              : QMessageBox::question(this, windowTitle(), question,
                                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  // Yes is only as good as the save: a cancelled or failed save keeps the text, and so does Cancel
  // or any other answer.
  if (answer == QMessageBox::Yes) return SaveScript();
  return answer == QMessageBox::No;
}

bool TfrmScript::NewScript() {
  // Both New and Open refuse during a run, and they stop when the user keeps the unsaved text.
  if (running_ || !ConfirmDiscard()) return false;
  editor_->clear();
  editor_->document()->setModified(false);
  fileName_.clear();
  messages_->clear();
  UpdateTitle();
  UpdateStatus();
  return true;
}

bool TfrmScript::OpenScript() {
  if (running_ || !ConfirmDiscard()) return false;
  // Creating the folder first lets the dialog open inside it even on first use.
  QDir().mkpath(folder_);
  const QString file = openFileName ? openFileName(Filter(), folder_)
                                    : QFileDialog::getOpenFileName(this, QStringLiteral("Open"), folder_, Filter());
  if (file.isEmpty()) return false;
  return LoadFile(file);
}

bool TfrmScript::SaveScript() {
  // An untitled script goes through Save as.
  if (fileName_.isEmpty()) return SaveScriptAs();
  return SaveToFile(fileName_);
}

bool TfrmScript::SaveScriptAs() {
  QDir().mkpath(folder_);
  // An untitled script suggests the scripts folder, otherwise the current file.
  const QString suggested = fileName_.isEmpty() ? folder_ : fileName_;
  QString file = saveFileName ? saveFileName(Filter(), suggested)
                              : QFileDialog::getSaveFileName(this, QStringLiteral("Save as"), suggested, Filter());
  if (file.isEmpty()) return false;
  const QString ext = KindExtension(mode_);
  if (!ext.isEmpty()) {
    const QFileInfo info(file);
    if (info.suffix().compare(ext, Qt::CaseInsensitive) != 0) {
      // The kind's extension replaces whatever extension the name had.
      const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
      file = info.dir().filePath(base + u'.' + ext);
    }
  }
  return SaveToFile(file);
}

bool TfrmScript::SaveToFile(const QString& file) {
  QString error;
  // On failure the file name and the modified flag stay as they were, so the text remains dirty.
  if (!SafeWriteFile(file, editor_->toPlainText().toUtf8(), &error)) {
    const QString text = QStringLiteral("Cannot save ") + file + QStringLiteral(": ") + error;
    AddMessage(text);
    // The showError hook takes priority; without it a warning box appears unless the window is
    // silent, and the message list always gets the text.
    if (showError) showError(text);
    else if (!silent_) QMessageBox::warning(this, windowTitle(), text);
    return false;
  }
  fileName_ = QFileInfo(file).absoluteFilePath();
  editor_->document()->setModified(false);
  UpdateTitle();
  UpdateStatus();
  return true;
}

bool TfrmScript::Find(const QString& text, bool caseSensitive, bool backwards) {
  if (text.isEmpty()) return false;
  // Stored before the search, so F3 repeats the text even when this search finds nothing.
  lastFind_ = text;
  lastFindCase_ = caseSensitive;
  const QTextDocument::FindFlags flags = FindFlags(caseSensitive, backwards);
  // QPlainTextEdit::find searches from the cursor and selects the match.
  if (editor_->find(text, flags)) return true;
  // Wrap around once.
  QTextCursor start = editor_->textCursor();
  QTextCursor wrapped(editor_->document());
  // A forward search restarts at the top, a backward one at the end.
  wrapped.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
  editor_->setTextCursor(wrapped);
  if (editor_->find(text, flags)) return true;
  editor_->setTextCursor(start);
  return false;
}

bool TfrmScript::FindNext() {
  // With no earlier search, F3 opens the find bar instead.
  if (lastFind_.isEmpty()) {
    ShowFindBar(false);
    return false;
  }
  // F3 always searches forward, with the case setting of the last search.
  return Find(lastFind_, lastFindCase_);
}

bool TfrmScript::ReplaceCurrent(const QString& text, const QString& replacement, bool caseSensitive) {
  if (text.isEmpty()) return false;
  QTextCursor c = editor_->textCursor();
  const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
  // Replaces only when the selection is itself a match, so the first press just finds and the next
  // press replaces.
  if (c.hasSelection() && c.selectedText().compare(text, cs) == 0) {
    c.insertText(replacement);
    editor_->setTextCursor(c);
  }
  return Find(text, caseSensitive);
}

int TfrmScript::ReplaceAll(const QString& text, const QString& replacement, bool caseSensitive) {
  if (text.isEmpty()) return 0;
  QTextDocument* doc = editor_->document();
  const QTextDocument::FindFlags flags = FindFlags(caseSensitive, false);
  int count = 0;
  QTextCursor edit(doc);
  edit.beginEditBlock();  // one undo step
  // Starts at the top of the document whatever the cursor position, and leaves the cursor where it
  // was.
  QTextCursor found = doc->find(text, 0, flags);
  while (!found.isNull()) {
    found.insertText(replacement);
    ++count;
    // Continue after the inserted text so a replacement containing the text is not found again.
    found = doc->find(text, found.position(), flags);
  }
  edit.endEditBlock();
  return count;
}

void TfrmScript::ShowFindBar(bool withReplace) {
  replaceRow_->setVisible(withReplace);
  findBar_->show();
  const QTextCursor c = editor_->textCursor();
  // A selection spanning lines holds a paragraph separator and is not copied into the one-line
  // find field.
  if (c.hasSelection() && !c.selectedText().contains(QChar::ParagraphSeparator)) findEdit_->setText(c.selectedText());
  findEdit_->setFocus();
  findEdit_->selectAll();
}

bool TfrmScript::FindBarVisible() const { return findBar_->isVisible(); }
bool TfrmScript::ReplaceBarVisible() const { return findBar_->isVisible() && replaceRow_->isVisible(); }

void TfrmScript::LoadLayout(const TIniFile& ini) {
  // -1 and 0 act as "not stored"; the size is applied only when both sides exceed 100, and the
  // position only when neither coordinate is negative.
  const int top = ini.ReadInteger(kSection, QStringLiteral("sc-form-top"), -1);
  const int left = ini.ReadInteger(kSection, QStringLiteral("sc-form-left"), -1);
  const int height = ini.ReadInteger(kSection, QStringLiteral("sc-form-height"), 0);
  const int width = ini.ReadInteger(kSection, QStringLiteral("sc-form-width"), 0);
  if (width > 100 && height > 100) resize(width, height);
  if (top >= 0 && left >= 0) move(left, top);
}

void TfrmScript::SaveLayout(TIniFile& ini) const {
  // x() and y() are the frame position, which is what move() in LoadLayout restores.
  ini.WriteInteger(kSection, QStringLiteral("sc-form-top"), y());
  ini.WriteInteger(kSection, QStringLiteral("sc-form-left"), x());
  ini.WriteInteger(kSection, QStringLiteral("sc-form-height"), height());
  ini.WriteInteger(kSection, QStringLiteral("sc-form-width"), width());
}

void TfrmScript::closeEvent(QCloseEvent* event) {
  if (running_) {
    // The run is still on the stack: stop it first; the window closes on the next request.
    StopScript();
    event->ignore();
    return;
  }
  // Silent windows close without asking about unsaved text.
  if (!silent_ && !ConfirmDiscard()) {
    event->ignore();
    return;
  }
  event->accept();
}

void TfrmScript::keyPressEvent(QKeyEvent* event) {
  // Escape first stops a run; otherwise it closes an open find bar. It is consumed in every case.
  if (event->key() == Qt::Key_Escape) {
    if (running_) StopScript();
    else if (findBar_->isVisible()) {
      findBar_->hide();
      editor_->setFocus();
    }
    return;
  }
  QMainWindow::keyPressEvent(event);
}

}  // namespace zeb
