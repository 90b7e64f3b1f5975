// The window classes of the script language: scripts build a dialog, the test answers it as a
// user would, and the script reads back what was entered; event handlers, failures inside them,
// freed windows and the script kinds that may not open windows.
#include "script/engine/script_engine.h"
#include "script/host/script_host.h"
#include "script/ui/script_forms.h"
#include "test_app.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>

// readable failures
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace zeb;

namespace {

using TAnswer = std::function<void(QDialog*)>;

class ScriptForms : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    RegisterScriptForms(engine);
    engine.SetOutput([this](const QString& s) { out << s; });
    // answers each modal dialog once it is up, in turn; a dialog nobody answers stops the script
    QObject::connect(&watch, &QTimer::timeout, [this] {
      auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!d) {
        waiting.invalidate();
        return;
      }
      if (d->property("answered").toBool() || answers.empty()) {
        if (!waiting.isValid()) waiting.start();
        if (waiting.elapsed() > 5000) engine.RequestStop();
        return;
      }
      waiting.invalidate();
      d->setProperty("answered", true);
      TAnswer a = std::move(answers.front());
      answers.pop_front();
      a(d);
    });
    watch.start(5);
  }

  // Runs src; the ShowMessage texts joined by "|", or the run's error.
  QString Run(const QString& src, std::deque<TAnswer> replies = {}) {
    answers = std::move(replies);
    out.clear();
    QStringList messages;
    if (!engine.Compile(src, &messages)) return messages.join(u'\n');
    QString error;
    if (!engine.Run(&error)) return error;
    EXPECT_TRUE(answers.empty()) << "dialogs not shown";
    return out.join(u'|');
  }

  template <class T> static T* Find(QDialog* d, const char* name) {
    T* w = d->findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(w) << name;
    return w;
  }

  TScriptEngine engine;
  QStringList out;
  QTimer watch;
  std::deque<TAnswer> answers;
  QElapsedTimer waiting;
};

// A dialog with an edit, a drop-down list, a check box, a memo and OK / Cancel; after it closed,
// the result and the values are shown.
const QString kDialog = QStringLiteral(
    "var F: TForm; E: TEdit; C: TComboBox; K: TCheckBox; M: TMemo; B: TButton; r: TModalResult;\n"
    "function Ctl(c: TControl; const n: string; x, y: Integer): TControl;\n"
    "begin c.Name := n; c.Parent := F; c.Left := x; c.Top := y; Result := c end;\n"
    "begin\n"
    "  F := TForm.Create(nil); F.Caption := 'Ask'; F.ClientWidth := 300; F.ClientHeight := 200;\n"
    "  F.Position := poScreenCenter; F.BorderStyle := bsDialog;\n"
    "  E := TEdit(Ctl(TEdit.Create(F), 'edName', 8, 8));\n"
    "  C := TComboBox(Ctl(TComboBox.Create(F), 'cbKind', 8, 40)); C.Style := csDropDownList;\n"
    "  C.Items.Text := 'alpha' + #10 + 'beta'; C.Items.Add('gamma'); C.ItemIndex := 0;\n"
    "  K := TCheckBox(Ctl(TCheckBox.Create(F), 'chkAll', 8, 72)); K.Caption := 'All';\n"
    "  M := TMemo(Ctl(TMemo.Create(F), 'mmNotes', 8, 96));\n"
    "  B := TButton(Ctl(TButton.Create(F), 'btnOk', 130, 170)); B.Caption := 'OK'; B.ModalResult := mrOk; B.Default := True;\n"
    "  B := TButton(Ctl(TButton.Create(F), 'btnCancel', 210, 170)); B.Caption := 'Cancel'; B.ModalResult := mrCancel; B.Cancel := True;\n"
    "  r := F.ShowModal;\n"
    "  ShowMessage(IntToStr(r) + ' ' + E.Text + ' ' + C.Text + ' ' + IntToStr(C.ItemIndex) + ' ' +\n"
    "    IntToStr(C.Items.Count) + ' ' + IntToStr(C.Items.IndexOf('GAMMA')) + ' ' + BoolToStr(K.Checked, True) + ' ' +\n"
    "    IntToStr(M.Lines.Count) + ' ' + M.Lines.CommaText);\n"
    "  F.Free\n"
    "end.");

TEST_F(ScriptForms, DialogAnsweredWithOkGivesTheEnteredValues) {
  const QString result = Run(kDialog, {[](QDialog* d) {
    EXPECT_EQ(d->windowTitle(), "Ask");
    EXPECT_EQ(Find<QComboBox>(d, "cbKind")->count(), 3);
    QTest::keyClicks(Find<QLineEdit>(d, "edName"), "Hello");
    Find<QComboBox>(d, "cbKind")->setCurrentIndex(2);
    QTest::mouseClick(Find<QCheckBox>(d, "chkAll"), Qt::LeftButton, {}, QPoint(6, 8));
    QTest::keyClicks(Find<QPlainTextEdit>(d, "mmNotes"), "one");
    QTest::keyClick(Find<QPlainTextEdit>(d, "mmNotes"), Qt::Key_Return);
    QTest::keyClicks(Find<QPlainTextEdit>(d, "mmNotes"), "two");
    QTest::mouseClick(Find<QPushButton>(d, "btnOk"), Qt::LeftButton);
  }});
  EXPECT_EQ(result, "1 Hello gamma 2 3 2 True 2 one,two");
  EXPECT_FALSE(QApplication::activeModalWidget());
}

TEST_F(ScriptForms, KeysAndClosingEndTheDialogWithTheirResults) {
  const struct {
    const char* name;
    TAnswer answer;
    QString expected;
  } cases[] = {
      {"Enter in the edit clicks the Default button",
       [](QDialog* d) { QTest::keyClick(Find<QLineEdit>(d, "edName"), Qt::Key_Return); }, "1"},
      {"Escape clicks the Cancel button", [](QDialog* d) { QTest::keyClick(Find<QLineEdit>(d, "edName"), Qt::Key_Escape); },
       "2"},
      {"the Cancel button", [](QDialog* d) { QTest::mouseClick(Find<QPushButton>(d, "btnCancel"), Qt::LeftButton); }, "2"},
      {"closing the window", [](QDialog* d) { d->close(); }, "2"},
  };
  for (const auto& c : cases) {
    const QString result = Run(kDialog, {c.answer});
    EXPECT_EQ(result.section(u' ', 0, 0), c.expected) << c.name << ": " << result.toStdString();
  }
}

TEST_F(ScriptForms, StopEndsAnOpenDialogAndTheRun) {
  const QString result = Run(kDialog, {[this](QDialog*) { engine.RequestStop(); }});
  EXPECT_EQ(result, "[Runtime error]: Script stopped");
  EXPECT_FALSE(QApplication::activeModalWidget());
}

// Handlers of OnClick run while the dialog is open: one changes a label, one keeps the dialog open
// until the edit is filled (its ModalResult is set before the handler runs, as the form expects).
TEST_F(ScriptForms, ClickHandlersChangeTheDialogWhileItIsOpen) {
  const QString src = QStringLiteral(
      "var F: TForm; L: TLabel; E: TEdit; B, Ok: TButton; n: Integer;\n"
      "procedure CountClick(Sender: TObject);\n"
      "begin Inc(n); if Sender = B then L.Caption := 'clicked ' + IntToStr(n) + ' ' + TComponent(Sender).Name end;\n"
      "procedure OkClick(Sender: TObject);\n"
      "begin if E.Text = '' then begin F.ModalResult := mrNone; L.Caption := 'name missing' end end;\n"
      "begin\n"
      "  F := TForm.Create(nil);\n"
      "  L := TLabel.Create(F); L.Parent := F; L.Name := 'lblInfo';\n"
      "  E := TEdit.Create(F); E.Parent := F; E.Name := 'edName'; E.Top := 30;\n"
      "  B := TButton.Create(F); B.Parent := F; B.Name := 'btnCount'; B.Top := 60; B.OnClick := @CountClick;\n"
      "  Ok := TButton.Create(F); Ok.Parent := F; Ok.Name := 'btnOk'; Ok.Top := 90; Ok.ModalResult := mrOk; Ok.OnClick := OkClick;\n"
      "  ShowMessage(IntToStr(F.ShowModal) + ' ' + L.Caption + ' ' + IntToStr(n));\n"
      "  F.Free\n"
      "end.");
  const QString result = Run(src, {[](QDialog* d) {
    QTest::mouseClick(Find<QPushButton>(d, "btnCount"), Qt::LeftButton);
    QTest::mouseClick(Find<QPushButton>(d, "btnCount"), Qt::LeftButton);
    EXPECT_EQ(Find<QLabel>(d, "lblInfo")->text(), "clicked 2 btnCount");
    QTest::mouseClick(Find<QPushButton>(d, "btnOk"), Qt::LeftButton);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(Find<QLabel>(d, "lblInfo")->text(), "name missing");
    QTest::keyClicks(Find<QLineEdit>(d, "edName"), "x");
    QTest::mouseClick(Find<QPushButton>(d, "btnOk"), Qt::LeftButton);
  }});
  EXPECT_EQ(result, "1 name missing 2");
}

// An exception in a handler closes the dialog and continues in the script after ShowModal, with
// the place it was raised at: uncaught it ends the run, caught the script goes on.
TEST_F(ScriptForms, ExceptionInAHandlerContinuesAfterShowModal) {
  const QString head = QStringLiteral(
      "var F: TForm; B: TButton;\n"
      "procedure Boom(Sender: TObject);\n"
      "begin\n"
      "  raise EConvertError.Create('boom')\n"
      "end;\n"
      "begin\n"
      "  F := TForm.Create(nil);\n"
      "  B := TButton.Create(F); B.Parent := F; B.Name := 'btnBoom'; B.OnClick := @Boom;\n");
  const TAnswer click = [](QDialog* d) { QTest::mouseClick(Find<QPushButton>(d, "btnBoom"), Qt::LeftButton); };
  EXPECT_EQ(Run(head + "  F.ShowModal;\n  ShowMessage('not reached')\nend.", {click}), "[Runtime error] (4:3): boom");
  EXPECT_EQ(engine.ErrorRow(), 4);
  EXPECT_FALSE(QApplication::activeModalWidget());
  EXPECT_EQ(Run(head + "  try F.ShowModal except on E: EConvertError do ShowMessage('caught ' + E.Message) end;\n"
                       "  B.Caption := 'still usable'; ShowMessage(B.Caption)\nend.",
                {click}),
            "caught boom|still usable");
}

// Freed windows take their controls along: using one raises a script error, never a crash, also
// when a form frees itself from its own button's handler.
TEST_F(ScriptForms, ControlsOfAFreedFormRaiseScriptErrors) {
  const QString src = QStringLiteral(
      "var F: TForm; Owned, Shown: TEdit; B: TButton; L: TStringList;\n"
      "procedure Try1(c: TControl);\n"
      "begin try c.Left := 1; ShowMessage('no error') except on E: Exception do ShowMessage(E.ClassName + ': ' + E.Message) end end;\n"
      "procedure FreeForm(Sender: TObject); begin F.Free end;\n"
      "begin\n"
      "  F := TForm.Create(nil);\n"
      "  Owned := TEdit.Create(F); Owned.Parent := F;\n"
      "  Shown := TEdit.Create(nil); Shown.Name := 'edShown'; Shown.Parent := F;\n"
      "  F.Free;\n"
      "  Try1(Owned); Try1(Shown);\n"
      "  F := TForm.Create(nil);\n"
      "  B := TButton.Create(nil); B.Name := 'btnFree'; B.Parent := F; B.OnClick := FreeForm;\n"
      "  ShowMessage(IntToStr(F.ShowModal));\n"
      "  Try1(B);\n"
      "  try F.Caption := 'x' except on E: Exception do ShowMessage(E.Message) end;\n"
      "end.");
  const QString result = Run(src, {[](QDialog* d) { QTest::mouseClick(Find<QPushButton>(d, "btnFree"), Qt::LeftButton); }});
  EXPECT_EQ(result,
            "EAccessViolation: Access to a freed object|EInvalidOperation: Control 'edShown' has been destroyed|2|"
            "EInvalidOperation: Control 'btnFree' has been destroyed|Access to a freed object");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
              std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                           [](QWidget* w) { return w->isVisible(); }));
}

// Only the scripts that may open windows see the classes: user variables run while names are
// formatted.
TEST(ScriptFormsKinds, UserVariableScriptsCannotUseWindows) {
  TestApp();
  InstallScriptForms();
  const QString src = QStringLiteral("var F: TForm;\nbegin F := TForm.Create(nil); F.Free end.");
  for (int kind : {int(skTag), int(skOnlinePage), int(skRestructure), int(skOnlineAlbum), int(skUserVar)}) {
    TScriptHost host(kind);
    host.SetText(src);
    EXPECT_EQ(host.CompileScript(false), kind != skUserVar) << kind << ": " << host.Results().join(u'\n').toStdString();
    if (kind == skUserVar) {
      EXPECT_EQ(host.ErrorRow(), 1);
    }
  }
  SetScriptClassImports(nullptr);
}

// The engine's callback into a running script, used by the windows' handlers, on its own.
TEST(ScriptCallbacks, CallProcValueNilOtherProgramsAndNesting) {
  TScriptEngine e, other;
  QStringList out;
  e.SetOutput([&out](const QString& s) { out << s; });
  TScriptValue handler;
  ASSERT_TRUE(e.RegisterType("TNotifyEvent", "procedure(Sender: TObject)"));
  // a host routine that keeps a handler and one that calls it back while the script runs
  ASSERT_TRUE(e.RegisterRoutine("procedure Keep(p: TNotifyEvent);", [&handler](TScriptArgs& a) {
    handler = a[0];
    return TScriptValue();
  }));
  QString nestedError;
  bool compiled = true;
  ASSERT_TRUE(e.RegisterRoutine("function Fire: Boolean;", [&](TScriptArgs&) {
    compiled = e.Compile("begin end.");  // the running program stays
    return TScriptValue::FromBool(e.CallProcValue(handler, {TScriptValue()}, nullptr, &nestedError));
  }));
  ASSERT_TRUE(e.Compile("var n: Integer;\n"
                        "procedure H(Sender: TObject); begin Inc(n); if n = 2 then raise Exception.Create('second') end;\n"
                        "begin Keep(@H); WriteLn(Fire); try Fire except on E: Exception do WriteLn('caught ', E.Message) end;\n"
                        " WriteLn(n) end."));
  QString error;
  ASSERT_TRUE(e.Run(&error)) << error.toStdString();
  EXPECT_FALSE(compiled);
  EXPECT_EQ(nestedError, "[Runtime error] (2:59): second");
  EXPECT_EQ(out, QStringList({"TRUE", "caught second", "2"}));
  // after the run the value still calls its routine; nil does nothing; another engine refuses it
  EXPECT_TRUE(e.CallProcValue(handler, {TScriptValue()}, nullptr, &error)) << error.toStdString();
  EXPECT_EQ(e.GetVariable("n").i, 3);
  EXPECT_TRUE(e.CallProcValue(TScriptValue(), {}));
  ASSERT_TRUE(other.Compile("begin end."));
  EXPECT_FALSE(other.CallProcValue(handler, {TScriptValue()}, nullptr, &error));
  EXPECT_EQ(error, "Procedural value of another script");
}

}  // namespace
