// The script editor window, driven offscreen with its hooks and dialogs replaced.
#include "app/base/ini_file.h"
#include "app/base/messages.h"
#include "app/base/paths.h"
#include "script/ui/code_editor.h"
#include "script/ui/frm_script.h"
#include "script/ui/script_highlighter.h"
#include "test_app.h"

#include <QAction>
#include <QCompleter>
#include <QAbstractItemView>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>
#include "test_files.h"

using namespace zeb;

namespace {

// Each test gets a fresh kind-1 script form under a temporary home folder. The askSave and
// showError hooks are replaced so questions and errors are recorded instead of shown as dialogs.
// answer_ decides what every save question returns and is Cancel unless a test changes it.
class FrmScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    InitMessages(false, QString());
    ASSERT_TRUE(home_.isValid());
    // The variable has to be set before ResetProgramFolder, so the program and script folders come
    // from the temporary home; OpenScript later expects home_ + "/Scripts/".
    qputenv("ZEBTAGGER_HOME", home_.path().toUtf8());
    ResetProgramFolder();
    // Kind 1 is the kind whose save and open filters the file tests expect to contain "*.sct".
    frm_ = std::make_unique<TfrmScript>(1);
    frm_->askSave = [this](const QString& q) {
      questions_ << q;
      return answer_;
    };
    frm_->showError = [this](const QString& t) { errors_ << t; };
  }
  void TearDown() override {
    // Any save question raised while the form is destroyed now discards the text, whatever answer_
    // a test left set, so teardown never reaches the save hooks.
    frm_->askSave = [](const QString&) { return QMessageBox::No; };
    frm_.reset();
    qunsetenv("ZEBTAGGER_HOME");
    ResetProgramFolder();
  }
  // Waiting for activation matters because key clicks, Ctrl shortcuts and the completer popup in
  // later tests only act on a focused, active window.
  void Show() {
    frm_->show();
    frm_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frm_.get()));
  }
  // Replaces the text the way typing does, so the document becomes modified.
  void Edit(const QString& text) {
    frm_->Editor()->selectAll();
    frm_->Editor()->insertPlainText(text);
  }
  QString Text() const { return frm_->Editor()->toPlainText(); }

  QTemporaryDir home_;
  std::unique_ptr<TfrmScript> frm_;
  // questions_ collects every askSave text and errors_ every showError text, in order, so tests
  // can assert both the count and the wording.
  QStringList questions_, errors_;
  QMessageBox::StandardButton answer_ = QMessageBox::Cancel;
};

// The format the highlighter gave the character at (row, col), both from 0.
QTextCharFormat FormatAt(const TCodeEditor* editor, int row, int col) {
  const QTextBlock block = editor->document()->findBlockByNumber(row);
  for (const QTextLayout::FormatRange& r : block.layout()->formats())
    if (col >= r.start && col < r.start + r.length) return r.format;
  return {};
}

enum class Kind { Plain, Keyword, String, Number, Comment };

// Only the foreground brush is compared, in the order keyword, string, number, comment. If two
// formats shared a colour the earlier one would win, and any other colour counts as Plain.
Kind KindAt(const TCodeEditor* editor, int row, int col) {
  const TScriptHighlighter* h = editor->Highlighter();
  const QBrush fg = FormatAt(editor, row, col).foreground();
  if (fg == h->KeywordFormat().foreground()) return Kind::Keyword;
  if (fg == h->StringFormat().foreground()) return Kind::String;
  if (fg == h->NumberFormat().foreground()) return Kind::Number;
  if (fg == h->CommentFormat().foreground()) return Kind::Comment;
  return Kind::Plain;
}

}  // namespace

TEST_F(FrmScriptTest, HighlightsKeywordsStringsNumbersAndComments) {
  TCodeEditor* ed = frm_->Editor();
  // Some columns worth tracing: row 1 col 12 is the s after the doubled quote and must still be
  // String; col 21 is the '$' of $1F, counted as Number. Row 3 col 4 is "begin" inside the brace
  // comment opened on row 2, so it is Comment, not Keyword. Row 5 col 14 is the dot after gTag.
  ed->setPlainText(QStringLiteral(
      "begin\n"                                   // 0
      "  s := 'it''s'; n := $1F + 42; // tail\n"  // 1
      "  { multi\n"                               // 2
      "    begin } WriteLn(s);\n"                 // 3
      "  (* other\n"                              // 4
      "  *) End; gTag.Type := 'x';"));            // 5
  struct Case {
    int row, col;
    Kind kind;
  } cases[] = {
      {0, 0, Kind::Keyword},  {1, 2, Kind::Plain},    {1, 7, Kind::String},   {1, 12, Kind::String},
      {1, 14, Kind::Plain},   {1, 21, Kind::Number},  {1, 27, Kind::Number},  {1, 31, Kind::Comment},
      {2, 2, Kind::Comment},  {3, 4, Kind::Comment},  {3, 10, Kind::Comment}, {3, 12, Kind::Plain},
      {4, 4, Kind::Comment},  {5, 3, Kind::Comment},  {5, 5, Kind::Keyword},  {5, 14, Kind::Plain},
      {5, 23, Kind::String},
  };
  // Streaming row:col identifies which table entry failed.
  for (const Case& c : cases) EXPECT_EQ(KindAt(ed, c.row, c.col), c.kind) << c.row << ':' << c.col;

  // Removing the "{" ends the comment: the next line is highlighted again as code.
  QTextCursor cur(ed->document()->findBlockByNumber(2));
  // Moving the cursor two characters into row 2 puts it on the "{" after the two leading spaces,
  // and deleteChar removes it. The highlighter must then re-highlight the following rows whose
  // start state changed.
  cur.setPosition(cur.position() + 2);
  cur.deleteChar();
  EXPECT_EQ(KindAt(ed, 3, 4), Kind::Keyword);
  // Row 5 stays a keyword because the "(*" on row 4 still opens a comment that "*)" closes before
  // End.
  EXPECT_EQ(KindAt(ed, 5, 5), Kind::Keyword);
}

// Each case gives a declaration and the name taken from it. The procedure/function/property
// keyword is skipped regardless of case, and leading spaces are ignored. A word that only begins
// with "function" is kept whole. Text that does not start with an identifier, such as "(x)",
// yields an empty name rather than the identifier found later.
TEST(DeclarationNameTest, TakesTheRoutineOrMemberName) {
  const std::pair<const char*, const char*> cases[] = {
      {"function tg_getField(const sField: string): string;", "tg_getField"},
      {"procedure tg_Update;", "tg_Update"},
      {"  PROCEDURE Randomize;", "Randomize"},
      {"property Title: string", "Title"},
      {"Function ReadFromFile( const sFile : string) : Boolean", "ReadFromFile"},
      {"functionality", "functionality"},
      {"", ""},
      {"(x)", ""},
  };
  for (const auto& [decl, name] : cases) EXPECT_EQ(DeclarationName(QString::fromUtf8(decl)), QString::fromUtf8(name)) << decl;
}

TEST_F(FrmScriptTest, CompletesRoutinesAndTagMembersAndShowsParameterHints) {
  const QString getField = QStringLiteral("function tg_getField(const sField: string): string;");
  // The first list holds routine declarations and the second the gTag members; the names offered
  // are the ones DeclarationName takes from each entry.
  frm_->SetCompletions({getField, QStringLiteral("procedure tg_setField(const sField, sValue: string);"),
                        QStringLiteral("function tg_Init: boolean;")},
                       {QStringLiteral("property Title: string"),
                        QStringLiteral("function ReadFromFile(const sFile: string): Boolean")});
  Show();
  TCodeEditor* ed = frm_->Editor();
  ed->setFocus();

  QTest::keyClicks(ed, QStringLiteral("s := TG_G"));
  // With "TG_G" typed, Ctrl+Space offers only tg_getField: matching is by prefix and ignores case,
  // and tg_setField and tg_Init do not start with "tg_g". Accepting replaces the typed prefix with
  // the declared spelling.
  QTest::keyClick(ed, Qt::Key_Space, Qt::ControlModifier);
  EXPECT_EQ(ed->CompletionCandidates(), QStringList{QStringLiteral("tg_getField")});
  QTest::keyClick(ed->Completer()->popup(), Qt::Key_Return);
  EXPECT_EQ(Text(), QStringLiteral("s := tg_getField"));

  // An opening parenthesis after a known routine shows that routine's full declaration as the
  // hint; the closing ")" typed next clears it.
  QTest::keyClicks(ed, QStringLiteral("("));
  EXPECT_EQ(ed->ParameterHint(), getField);
  QTest::keyClicks(ed, QStringLiteral("'Title');"));
  EXPECT_TRUE(ed->ParameterHint().isEmpty());

  // After "gTag." (any letter case) the members are offered, not the routines.
  QTest::keyClick(ed, Qt::Key_Return);
  QTest::keyClicks(ed, QStringLiteral("GTAG."));
  QStringList members = ed->CompletionCandidates();
  // Sorting first keeps the assertion from depending on the order the popup lists members.
  members.sort();
  EXPECT_EQ(members, (QStringList{QStringLiteral("ReadFromFile"), QStringLiteral("Title")}));
  QTest::keyClicks(ed, QStringLiteral("ti"));
  EXPECT_EQ(ed->CompletionCandidates(), QStringList{QStringLiteral("Title")});
  // After Escape closes the popup, the candidate list reads empty.
  QTest::keyClick(ed->Completer()->popup(), Qt::Key_Escape);
  EXPECT_TRUE(ed->CompletionCandidates().isEmpty());

  // An unknown object's member list and an unknown routine's "(" offer nothing.
  QTest::keyClick(ed, Qt::Key_Return);
  // Only gTag has a member list, and "Add" is not among the registered routines, so neither a
  // popup nor a hint appears.
  QTest::keyClicks(ed, QStringLiteral("sl.Add("));
  EXPECT_TRUE(ed->CompletionCandidates().isEmpty());
  EXPECT_TRUE(ed->ParameterHint().isEmpty());
}

TEST_F(FrmScriptTest, CompileMessagesMoveTheCursorToTheirPosition) {
  bool ran = false;
  // The compile hook supplies one message without a position and one error at row 3, column 5, and
  // reports failure. Both rows and columns count from 1: row 3 is "    x := 1;", and column 5 is
  // its x.
  frm_->compile = [](const QString&, QStringList* messages) {
    *messages << QStringLiteral("[Hint] no row here") << QStringLiteral("[Error] (3:5): Unknown identifier 'x'");
    return false;
  };
  frm_->run = [&](const QString&, QString*) { return ran = true; };
  Show();
  frm_->Editor()->setPlainText(QStringLiteral("begin\n  a;\n    x := 1;\nend."));
  EXPECT_FALSE(frm_->CompileScript(true));
  // A failed compile stops before the run hook is reached.
  EXPECT_FALSE(ran);
  QListWidget* list = frm_->Messages();
  // Four items: "Compiling...", the hint at index 1, the error prefixed with "Compiler: ", and
  // "Compile failed".
  ASSERT_EQ(list->count(), 4);
  EXPECT_EQ(list->item(0)->text(), QStringLiteral("Compiling..."));
  EXPECT_EQ(list->item(2)->text(), QStringLiteral("Compiler: [Error] (3:5): Unknown identifier 'x'"));
  EXPECT_EQ(list->item(3)->text(), QStringLiteral("Compile failed"));
  // The first error is shown at once.
  EXPECT_EQ(frm_->Editor()->CursorRow(), 3);
  EXPECT_EQ(frm_->Editor()->CursorColumn(), 5);
  // Each number is right-aligned in a field eight characters wide inside the brackets.
  EXPECT_EQ(frm_->PositionText(), QStringLiteral("[       3:       5]"));

  // Moving to 1:1 first proves that the double click, not the earlier compile, puts the cursor
  // back on the error.
  frm_->Editor()->GoTo(1, 1);
  const QRect r = list->visualItemRect(list->item(2));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(frm_->Editor()->CursorRow(), 3);
  EXPECT_EQ(frm_->Editor()->CursorColumn(), 5);
  // Positions beyond the text are clamped.
  EXPECT_TRUE(frm_->GoToMessage(QStringLiteral("(99:99)")));
  EXPECT_EQ(frm_->Editor()->CursorRow(), 4);
  EXPECT_EQ(frm_->Editor()->CursorColumn(), 5);
}

TEST_F(FrmScriptTest, FindsAndReplaces) {
  Show();
  TCodeEditor* ed = frm_->Editor();
  // Offsets: "Foo" at 0, "bar" at 4, "foo" at 8, "FOO" at 12.
  ed->setPlainText(QStringLiteral("Foo bar\nfoo FOO"));
  ed->moveCursor(QTextCursor::Start);
  ASSERT_TRUE(frm_->Find(QStringLiteral("foo")));
  EXPECT_EQ(ed->textCursor().selectionStart(), 0);
  // F3 repeats the last search from the current selection; FindNext then reaches 12 and wraps back
  // to 0 at the end of the text.
  QTest::keyClick(ed, Qt::Key_F3);
  EXPECT_EQ(ed->textCursor().selectionStart(), 8);
  ASSERT_TRUE(frm_->FindNext());
  EXPECT_EQ(ed->textCursor().selectionStart(), 12);
  ASSERT_TRUE(frm_->FindNext());  // wraps around
  EXPECT_EQ(ed->textCursor().selectionStart(), 0);
  // With the second argument set, the search skips "Foo" and "foo" and lands on "FOO" at 12, so
  // that flag makes matching case-sensitive.
  ASSERT_TRUE(frm_->Find(QStringLiteral("FOO"), true));
  EXPECT_EQ(ed->textCursor().selectionStart(), 12);
  EXPECT_FALSE(frm_->Find(QStringLiteral("absent")));

  ed->moveCursor(QTextCursor::Start);
  frm_->Find(QStringLiteral("bar"));
  // The selected "bar" is still replaced; the false result only reports that no further "bar"
  // follows it.
  EXPECT_FALSE(frm_->ReplaceCurrent(QStringLiteral("bar"), QStringLiteral("baz")));  // no further match
  EXPECT_EQ(Text(), QStringLiteral("Foo baz\nfoo FOO"));

  // A replacement that contains the searched text is not replaced again; one undo restores all.
  EXPECT_EQ(frm_->ReplaceAll(QStringLiteral("foo"), QStringLiteral("xfoo")), 3);
  EXPECT_EQ(Text(), QStringLiteral("xfoo baz\nxfoo xfoo"));
  ed->undo();
  EXPECT_EQ(Text(), QStringLiteral("Foo baz\nfoo FOO"));
  // Case-sensitive now, so only the lowercase "foo" at offset 8 matches, and the empty replacement
  // deletes it.
  EXPECT_EQ(frm_->ReplaceAll(QStringLiteral("foo"), QString(), true), 1);
  EXPECT_EQ(Text(), QStringLiteral("Foo baz\n FOO"));

  // Ctrl+F shows only the find bar, and Ctrl+H adds the replace bar.
  QTest::keyClick(ed, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(frm_->FindBarVisible());
  EXPECT_FALSE(frm_->ReplaceBarVisible());
  QTest::keyClick(ed, Qt::Key_H, Qt::ControlModifier);
  EXPECT_TRUE(frm_->ReplaceBarVisible());
}

TEST_F(FrmScriptTest, SavesWithTheKindExtensionAndClearsTheDirtyFlag) {
  const QString dir = home_.path();
  // The dialog hook returns a ".txt" name; saving swaps it for the kind's ".sct" extension, as
  // FileName shows.
  frm_->saveFileName = [&](const QString& filter, const QString&) {
    EXPECT_TRUE(filter.contains(QStringLiteral("*.sct")));
    return dir + QStringLiteral("/tagger.txt");
  };
  Edit(QStringLiteral("ShowMessage('é');"));
  ASSERT_TRUE(frm_->Dirty());
  EXPECT_TRUE(frm_->isWindowModified());
  ASSERT_TRUE(frm_->SaveScript());
  const QString saved = dir + QStringLiteral("/tagger.sct");
  EXPECT_EQ(frm_->FileName(), saved);
  EXPECT_FALSE(frm_->Dirty());
  EXPECT_FALSE(frm_->isWindowModified());
  EXPECT_TRUE(frm_->windowTitle().contains(QStringLiteral("tagger.sct")));
  QFile f(saved);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The file holds exactly the UTF-8 bytes of the text, with no byte-order mark in front.
  EXPECT_EQ(f.readAll(), QByteArray("ShowMessage('\xC3\xA9');"));
  EXPECT_EQ(Leftovers(saved), QStringList());

  // A failed write keeps the text dirty, leaves the file alone and says so.
  frm_->Editor()->appendPlainText(QStringLiteral("x"));
  // The path's folder does not exist, so the write fails. FileName keeps the earlier file, the
  // text stays dirty, and one error goes through showError.
  frm_->saveFileName = [](const QString&, const QString&) { return QStringLiteral("/nonexistent-dir/a.sct"); };
  EXPECT_FALSE(frm_->SaveScriptAs());
  EXPECT_TRUE(frm_->Dirty());
  EXPECT_EQ(frm_->FileName(), saved);
  EXPECT_EQ(errors_.size(), 1);

  // Reading back: UTF-8, and Windows-1252 text that is not valid UTF-8.
  ASSERT_TRUE(frm_->LoadFile(saved));
  EXPECT_EQ(Text(), QStringLiteral("ShowMessage('é');"));
  EXPECT_FALSE(frm_->Dirty());
  const QString ansi = dir + QStringLiteral("/old.sct");
  QFile a(ansi);
  ASSERT_TRUE(a.open(QIODevice::WriteOnly));
  // A lone 0xE9 byte is not valid UTF-8, so the loader has to fall back to Windows-1252 to read it
  // as é.
  a.write("s := '\xE9';");
  a.close();
  ASSERT_TRUE(frm_->LoadFile(ansi));
  EXPECT_EQ(Text(), QStringLiteral("s := 'é';"));
  EXPECT_FALSE(frm_->LoadFile(dir + QStringLiteral("/missing.sct")));

  // Open offers the script folder and the kind's files; New forgets the file.
  QString offeredFolder, offeredFilter;
  // The hook records the folder and filter it is offered, then opens the file saved earlier.
  frm_->openFileName = [&](const QString& filter, const QString& folder) {
    offeredFilter = filter;
    offeredFolder = folder;
    return saved;
  };
  ASSERT_TRUE(frm_->OpenScript());
  EXPECT_EQ(offeredFolder, dir + QStringLiteral("/Scripts/"));
  EXPECT_TRUE(offeredFilter.contains(QStringLiteral("*.sct")));
  EXPECT_EQ(frm_->FileName(), saved);
  ASSERT_TRUE(frm_->NewScript());
  EXPECT_TRUE(Text().isEmpty());
  // With no file name after New, FileText reads "?".
  EXPECT_EQ(frm_->FileText(), QStringLiteral("?"));
}

TEST_F(FrmScriptTest, KeepsItsSizeInTheSettings) {
  TIniFile ini(home_.path() + QStringLiteral("/zeb.ini"));
  frm_->resize(640, 480);
  // The layout goes to section "Script", key "sc-form-width". A form of another kind (3) reads the
  // same size back, so these keys are shared by all kinds.
  frm_->SaveLayout(ini);
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Script"), QStringLiteral("sc-form-width"), 0), 640);
  TfrmScript other(3);
  other.LoadLayout(ini);
  EXPECT_EQ(other.size(), QSize(640, 480));
  EXPECT_EQ(TfrmScript::KindExtension(3), QStringLiteral("scu"));
}

TEST_F(FrmScriptTest, ClosingADirtyScriptAsks) {
  Show();
  // Not dirty: closes without a question.
  EXPECT_TRUE(frm_->close());
  EXPECT_TRUE(questions_.isEmpty());

  Show();
  Edit(QStringLiteral("begin end."));
  answer_ = QMessageBox::Cancel;
  EXPECT_FALSE(frm_->close());
  EXPECT_EQ(questions_, QStringList{QStringLiteral("File changed, save?")});
  EXPECT_TRUE(frm_->isVisible());

  // Yes with the save dialog cancelled keeps the window open; Yes with a name saves and closes.
  answer_ = QMessageBox::Yes;
  QString target;
  frm_->saveFileName = [&](const QString&, const QString&) { return target; };
  // saveFileName returns the still-empty target, as a cancelled dialog would, so the save fails
  // and the close is refused. Setting a name makes the next close save the file and succeed.
  EXPECT_FALSE(frm_->close());
  target = home_.path() + QStringLiteral("/closing.sct");
  EXPECT_TRUE(frm_->close());
  EXPECT_TRUE(QFile::exists(target));

  Show();
  Edit(QStringLiteral("changed"));
  answer_ = QMessageBox::No;
  // No discards the edit and closes without saving.
  EXPECT_TRUE(frm_->close());

  // A silent editor never asks.
  Show();
  Edit(QStringLiteral("changed again"));
  questions_.clear();
  // Silent mode skips the question even though the text is dirty.
  frm_->SetSilent(true);
  EXPECT_TRUE(frm_->close());
  EXPECT_TRUE(questions_.isEmpty());
}

TEST_F(FrmScriptTest, RunsAndStopsThroughTheHooks) {
  QString compiled;
  int stops = 0;
  bool stopEnabledWhileRunning = false, runEnabledWhileRunning = true;
  // The compile hook records the source it was given and succeeds, so the run hook is called next.
  frm_->compile = [&](const QString& source, QStringList*) {
    compiled = source;
    return true;
  };
  frm_->stop = [&] { ++stops; };
  // Inside the run hook the form is in its running state: the hook samples which actions are
  // enabled, then presses Escape, which must reach the stop hook exactly once. The error it
  // returns becomes the last message.
  frm_->run = [&](const QString&, QString* error) {
    stopEnabledWhileRunning = frm_->StopAction()->isEnabled();
    runEnabledWhileRunning = frm_->RunAction()->isEnabled();
    QTest::keyClick(frm_->Editor(), Qt::Key_Escape);  // Escape stops the running script
    *error = QStringLiteral("[Runtime error] (1:1): stopped");
    return false;
  };
  Show();
  EXPECT_FALSE(frm_->StopAction()->isEnabled());
  frm_->Editor()->setPlainText(QStringLiteral("begin end."));
  ASSERT_TRUE(frm_->CompileScript(true));
  EXPECT_EQ(compiled, QStringLiteral("begin end."));
  EXPECT_TRUE(stopEnabledWhileRunning);
  EXPECT_FALSE(runEnabledWhileRunning);
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(frm_->Running());
  EXPECT_FALSE(frm_->StopAction()->isEnabled());
  EXPECT_TRUE(frm_->RunAction()->isEnabled());
  EXPECT_EQ(frm_->Messages()->item(frm_->Messages()->count() - 1)->text(),
            QStringLiteral("[Runtime error] (1:1): stopped"));

  // Escape outside a run stops nothing; a successful run says so.
  QTest::keyClick(frm_->Editor(), Qt::Key_Escape);
  EXPECT_EQ(stops, 1);
  frm_->run = [](const QString&, QString*) { return true; };
  ASSERT_TRUE(frm_->CompileScript(true));
  EXPECT_EQ(frm_->Messages()->item(frm_->Messages()->count() - 1)->text(), QStringLiteral("Succesfully executed"));
  // Index 1 holds the compile result, which follows "Compiling..." at index 0.
  EXPECT_EQ(frm_->Messages()->item(1)->text(), QStringLiteral("Compiled succesfully"));
}
