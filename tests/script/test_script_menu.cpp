// Where users pick a script: the menus of tag and online scripts, the restructure list, the script
// folder of a first start, and the filters scripts hand to the file dialogs.
#include "host_fixture.h"
#include "test_app.h"
#include "test_files.h"

#include "script/ui/script_dialogs.h"
#include "script/ui/script_menu.h"

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace zeb;
using zeb::testing::HostTest;

namespace {

// Fixture for the script choosers; every message a script shows is captured into shown instead of
// appearing on screen.
class ScriptMenus : public HostTest {
 protected:
  // TestApp must run before the host fixture's set-up so that a QApplication exists for menus and
  // dialogs; the message hook is set after HostTest::SetUp so that it is the one in force.
  void SetUp() override {
    TestApp();
    HostTest::SetUp();
    ScriptDialogs().showMessage = [this](const QString& text) { shown << text; };
  }
  // Writes text as UTF-8 to name inside the script folder, replacing any file already there.
  void Put(const QString& name, const QString& text) { WriteAll(ScriptFolder() + name, text.toUtf8()); }
  // Flattens a menu for comparison: a separator becomes "-" and a checked action gets a trailing
  // "*", e.g. {"Manage scripts...", "-", "a.sco*"}.
  static QStringList Entries(const QMenu& menu) {
    QStringList out;
    for (QAction* a : menu.actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isChecked() ? "*" : ""));
    return out;
  }
  QStringList shown;
};

TEST_F(ScriptMenus, MenusListTheKindsScriptsAndKeepTheCheckedOne) {
  Put("b.sco", "begin ShowMessage('b') end.");
  Put("a.sco", "// Album page\nbegin ShowMessage('a') end.");
  Put("z & y.scl", "begin end.");
  // Each kind lists only its own extension: .sco for online pages, .scl for online albums and .sct
  // for tags. The tag list names no file this test writes, so it reflects the .sct scripts the
  // script folder already holds.
  for (const int kind : {skOnlinePage, skOnlineAlbum, skTag}) {
    int stored = 0;  // below the first script: the first one is checked
    TScriptMenu menu(kind, &stored, QStringLiteral("Scripts"));
    // Qt reads a single & in action text as a mnemonic marker, so "z & y.scl" is shown with it
    // doubled. Scripts appear sorted by name, with "a.sco" before "b.sco" although b was written
    // first.
    const QStringList expected = kind == skOnlinePage  ? QStringList{"Manage scripts...", "-", "a.sco*", "b.sco"}
                                 : kind == skOnlineAlbum ? QStringList{"Manage scripts...", "-", "z && y.scl*"}
                                                         : QStringList{"Manage scripts...", "-", "Album_Dialog.sct*",
                                                                       "Export_CSV.sct", "TitleCase_Renumber.sct"};
    EXPECT_EQ(Entries(menu), expected) << kind;
  }

  int stored = 9;  // beyond the list: the first script
  TScriptMenu menu(skOnlinePage, &stored, QStringLiteral("Scripts"));
  QToolButton button;
  // The button's tooltip is the given title, a newline, then the name of the checked script.
  menu.AttachButton(&button, QStringLiteral("Homepage"));
  EXPECT_EQ(button.toolTip(), QStringLiteral("Homepage\na.sco"));
  // When a script's first line is a // comment, that comment becomes its entry's tooltip. Actions
  // 0 and 1 are Manage and the separator, so scripts start at index 2.
  EXPECT_EQ(menu.actions()[2]->toolTip(), QStringLiteral("Album page"));
  // Triggering an entry checks it and stores its action index, so b.sco at index 3 stores 3.
  menu.actions()[3]->trigger();
  EXPECT_EQ(stored, 3);
  EXPECT_EQ(menu.CheckedScript(), QStringLiteral("b.sco"));
  EXPECT_EQ(button.toolTip(), QStringLiteral("Homepage\nb.sco"));
  // Clicking the attached button runs the checked script, which here shows 'b'.
  button.click();
  EXPECT_EQ(shown, QStringList{"b"});

  // A script added before the checked one moves it down; the check and the setting follow it.
  Put("0.sco", "begin end.");
  // Rebuild rereads the folder: 0.sco sorts first, b.sco moves from index 3 to index 4, and the
  // stored value is updated to match.
  menu.Rebuild();
  EXPECT_EQ(Entries(menu), (QStringList{"Manage scripts...", "-", "0.sco", "a.sco", "b.sco*"}));
  EXPECT_EQ(stored, 4);
}

TEST_F(ScriptMenus, CheckedScriptWhoseFileIsGoneRunsNothing) {
  Put("gone.sco", "begin ShowMessage('ran') end.");
  // Index 2 is the first script entry, and here the only one.
  int stored = 2;
  TScriptMenu menu(skOnlinePage, &stored, QStringLiteral("Scripts"));
  ASSERT_EQ(menu.CheckedScript(), QStringLiteral("gone.sco"));
  ASSERT_TRUE(QFile::remove(ScriptFolder() + "gone.sco"));
  // RunChecked returns false and shows the missing path instead of running anything.
  EXPECT_FALSE(menu.RunChecked());
  EXPECT_EQ(shown, QStringList{"File does not exist ?!\n" + ScriptFolder() + "gone.sco"});

  // Nothing listed: nothing checked.
  menu.Rebuild();
  // The earlier message is cleared so that only the empty-list message is checked.
  shown.clear();
  EXPECT_FALSE(menu.RunChecked());
  EXPECT_EQ(shown, QStringList{"Nothing to do!!"});
}

TEST_F(ScriptMenus, ManageOpensTheCheckedScriptAndListsNewFilesAfterwards) {
  Put("first.scl", "begin end.");
  int stored = 2;
  TScriptMenu menu(skOnlineAlbum, &stored, QStringLiteral("Scripts"));
  QString opened;
  int mode = 0;
  // The editor hook receives the host loaded with the checked script, with the menu's kind as its
  // mode. A file written here must appear once the menu rebuilds after the editor closes.
  ScriptDialogs().showEditor = [&](TScriptHost& host) {
    opened = host.FileName();
    mode = host.Mode();
    WriteAll(ScriptFolder() + "second.scl", "begin end.");  // saved from the editor
  };
  // Action 0 is "Manage scripts...". It opens the editor and rebuilds the menu when the editor
  // returns, and first.scl stays checked.
  menu.actions()[0]->trigger();
  EXPECT_EQ(opened, ScriptFolder() + "first.scl");
  EXPECT_EQ(mode, int(skOnlineAlbum));
  EXPECT_EQ(Entries(menu), (QStringList{"Manage scripts...", "-", "first.scl*", "second.scl"}));
}

TEST_F(ScriptMenus, RestructureListSelectsTheStoredIndex) {
  Put("t.scu", "// Second\nbegin end.");
  // stored is the index to select. Indexes outside 0..count-1, such as 2 or -3, fall back to 0.
  struct Case { int stored, index; };
  for (const Case c : {Case{1, 1}, Case{0, 0}, Case{2, 0}, Case{-3, 0}}) {
    int stored = c.stored;
    TScriptComboBox box(skRestructure, &stored);
    // With one .scu script the box holds two items: the script sits at index 1, after an entry
    // that is not a script.
    EXPECT_EQ(box.count(), 2);
    EXPECT_EQ(box.currentIndex(), c.index) << c.stored;
  }
  int stored = 0;
  TScriptComboBox box(skRestructure, &stored);
  EXPECT_EQ(box.itemText(1), QStringLiteral("t.scu"));
  // As in the menus, the script's first // comment line becomes its tooltip.
  EXPECT_EQ(box.itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("Second"));
  box.setCurrentIndex(1);
  // setCurrentIndex alone does not emit activated, the user-selection signal; emitting it is what
  // writes the index back to stored.
  Q_EMIT box.activated(1);
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(box.SelectedPath(), ScriptFolder() + "t.scu");
}

TEST_F(ScriptMenus, FirstStartCopiesTheShippedScriptsOnce) {
  const QString shipped = dir.filePath(QStringLiteral("shipped"));
  QDir().mkpath(shipped);
  WriteAll(shipped + "/one.sct", "begin end.");
  WriteAll(shipped + "/two.scv", "begin end.");
  // The fixture made the folder already: a folder that exists is the user's and stays as it is.
  EXPECT_EQ(SeedScriptFolder(shipped), 0);
  EXPECT_FALSE(QFile::exists(ScriptFolder() + "one.sct"));
  ASSERT_TRUE(QDir(ScriptFolder()).removeRecursively());
  // Once the folder is removed, seeding creates it, copies the shipped files unchanged and returns
  // how many it copied, here 2.
  EXPECT_EQ(SeedScriptFolder(shipped), 2);
  EXPECT_EQ(ReadAll(ScriptFolder() + "two.scv"), QByteArray("begin end."));
  // A shipped folder that does not exist copies nothing and returns 0.
  EXPECT_EQ(SeedScriptFolder(dir.filePath(QStringLiteral("missing"))), 0);
}

TEST_F(ScriptMenus, ScriptFiltersBecomeDialogFilters) {
  struct Case { const char* in; const char* out; };
  // Script filters are description|mask pairs. Each pair becomes "description (mask)", with ; in
  // the mask turned into spaces, and the pairs are joined by ;;. "Audio (*.mp3)|*.mp3" keeps its
  // description as it is. "Lists (*.m3u;*.pls)" still gets " (*.m3u *.pls)" appended, because its
  // bracket keeps the semicolon. A lone mask or an empty description takes the mask as its
  // description, and a pair with no mask is dropped.
  for (const Case& c : {Case{"Text files|*.txt", "Text files (*.txt)"},
                        Case{"Lists (*.m3u;*.pls)|*.m3u;*.pls|All|*.*", "Lists (*.m3u;*.pls) (*.m3u *.pls);;All (*.*)"},
                        Case{"Audio (*.mp3)|*.mp3", "Audio (*.mp3)"}, Case{"*.csv", "*.csv (*.csv)"},
                        Case{"", ""}, Case{"|*.log|Broken|", "*.log (*.log)"}})
    EXPECT_EQ(DialogFilter(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(ScriptMenus, StandardDialogsAnswerScripts) {
  ScriptDialogs().showMessage = nullptr;
  // Installs the standard Qt dialogs in place of the test hooks; message output is then captured
  // again so that the script's answers can be read.
  InstallScriptDialogs(nullptr);
  ScriptDialogs().showMessage = [this](const QString& text) { shown << text; };
  // Each dialog is answered as soon as it is shown.
  QStringList answers = {"No", "Cancel", "typed", "escape"};
  QTimer poller;
  // Every 20 ms the current modal dialog, if there is one, gets the next answer: message boxes are
  // clicked or escaped, and input dialogs receive the text and are accepted. An answer is used up
  // even when the modal widget is neither kind.
  QObject::connect(&poller, &QTimer::timeout, [&answers] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || answers.isEmpty()) return;
    const QString a = answers.takeFirst();
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      if (a == "escape") QTest::keyClick(box, Qt::Key_Escape);
      else box->button(a == "No" ? QMessageBox::No : QMessageBox::Cancel)->click();
    } else if (auto* input = qobject_cast<QInputDialog*>(w)) {
      input->setTextValue(a);
      input->accept();
    }
  });
  poller.start(20);
  // Each dialog runs its own modal event loop, in which the timer still fires. The four printed
  // results pair with the four answers in order, and escaping the last box gives the same 2 as the
  // Cancel click.
  Run(QStringLiteral(
      "begin\n"
      "  ShowMessage(IntToStr(sys_MessageDlg('Go?', 3, 0)));\n"
      "  ShowMessage(IntToStr(sys_MessageDlg('Go?', 9, 1)));\n"
      "  ShowMessage(InputBox('Name', 'Enter', 'default'));\n"
      "  ShowMessage(IntToStr(sys_MessageDlg('Go?', 1, 1)));\n"
      "end."));
  EXPECT_EQ(shown, (QStringList{"1", "2", "typed", "2"}));
}

}  // namespace
