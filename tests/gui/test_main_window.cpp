// The main window offscreen: layout keys survive a restart, the first-idle page, the page switch,
// Escape during a long task, and the program's orderly shutdown on SIGTERM.
#include "app/base/ini_file.h"
#include "app/base/messages.h"
#include "app/base/paths.h"
#include "app/base/settings.h"
#include "app/startup.h"
#include "gui/frm_main.h"
#include "script/ui/script_menu.h"
#include "online/cddb_servers.h"
#include "online/freedb.h"
#include "workbench/ui/edit_grid.h"
#include "workbench/ui/template_page.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWidgetAction>

#include <csignal>
#include <gtest/gtest.h>

#include "test_app.h"

using namespace zeb;

namespace {

// Each test gets its own settings folder, loaded as the program does at start.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ASSERT_TRUE(home_.isValid());
    qputenv("ZEBTAGGER_HOME", home_.path().toUtf8());
    ResetProgramFolder();
    ResetSettingsRecord();
    LoadSettings();
  }
  void TearDown() override { FreeSettings(); }

  // Closes the window as the user would and loads the settings again, as a new start does.
  void Restart(std::unique_ptr<TfrmMain>& w) {
    w->close();
    w.reset();
    FreeSettings();
    ResetSettingsRecord();
    LoadSettings();
  }

  QTemporaryDir home_;
};

TEST_F(MainWindowTest, LayoutSurvivesRestart) {
  QTemporaryDir music;
  ASSERT_TRUE(QDir(music.path()).mkpath("a/b/c"));
  auto w = std::make_unique<TfrmMain>();
  w->show();
  Idle();
  w->resize(900, 640);
  w->findChild<QSplitter*>("splMain")->setSizes({180, 720});
  ASSERT_TRUE(w->SelectFolder(music.path() + "/a/b/c"));
  w->MenuAction("miViewFilters")->setChecked(false);
  w->MenuAction("miLibTotals")->setChecked(false);
  Restart(w);

  EXPECT_EQ(ZebIni().ReadInteger("General", "form-width", 0), 900);
  EXPECT_EQ(ZebIni().ReadInteger("General", "treewidth", 0), 180);
  EXPECT_EQ(LibIni().ReadInteger("main", "prop_vis_totals", 1), 0);
  EXPECT_EQ(ZebIni().ReadString("General", "path", ""), music.path() + "/a/b/c");

  // The folder is gone by the next start: its nearest existing parent is selected.
  ASSERT_TRUE(QDir(music.path() + "/a/b").removeRecursively());
  w = std::make_unique<TfrmMain>();
  w->show();
  Idle();
  EXPECT_EQ(w->width(), 900);
  EXPECT_EQ(w->height(), 640);
  EXPECT_EQ(w->findChild<QSplitter*>("splMain")->sizes().first(), 180);
  EXPECT_EQ(QDir(w->SelectedFolder()).absolutePath(), QDir(music.path() + "/a").absolutePath());
  EXPECT_FALSE(w->MenuAction("miViewFilters")->isChecked());
  EXPECT_FALSE(w->MenuAction("miLibTotals")->isChecked());
}

TEST_F(MainWindowTest, FolderArgumentWinsOverStoredPath) {
  QTemporaryDir stored, given;
  ZebIni().WriteString("General", "path", stored.path());
  TfrmMain w(given.path());
  w.show();
  Idle();
  EXPECT_EQ(w.SelectedFolder(), QDir(given.path()).absolutePath());
  EXPECT_EQ(w.windowTitle(), ":: Zebtagger ::   [" + QDir(given.path()).absolutePath() + "]");
}

TEST_F(MainWindowTest, ShutdownDeletesOnlyTheProgramsTemporaryFiles) {
  const QString tmp = QDir::tempPath();
  const QStringList ours = {"~zeblibpls~.m3u", "~cb_zebpic~.jpg"};
  const QString theirs = "~other~.tmp";
  for (const QString& n : ours + QStringList{theirs}) {
    QFile f(tmp + "/" + n);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  QDir(tmp).mkdir("~zebdir.d");
  DeleteTemporaryFiles();
  for (const QString& n : ours) EXPECT_FALSE(QFile::exists(tmp + "/" + n));
  EXPECT_TRUE(QFile::exists(tmp + "/" + theirs));
  EXPECT_TRUE(QDir(tmp + "/~zebdir.d").exists());  // folders are left alone
  QFile::remove(tmp + "/" + theirs);
  QDir(tmp).rmdir("~zebdir.d");
}

TEST_F(MainWindowTest, ZeroPanelWidthsRestoreAsOne) {
  ZebIni().WriteInteger("General", "treewidth", 0);
  ZebIni().WriteInteger("Tag", "r_width", 0);
  TfrmMain w;
  w.show();
  Idle();
  EXPECT_GE(w.findChild<QSplitter*>("splMain")->sizes().first(), 1);
  EXPECT_GE(w.findChild<QSplitter*>("splEdit")->sizes().last(), 1);
}

TEST_F(MainWindowTest, DefaultPageAndPageSwitch) {
  gVars().gen_defPage = 3;
  TfrmMain w;
  w.show();
  Idle();
  EXPECT_EQ(w.CurrentPage(), TfrmMain::pgLibrary);
  EXPECT_FALSE(w.MenuAction("miCopyTag")->isVisible());
  EXPECT_TRUE(w.MenuAction("miLibMaintenance")->isVisible());
  // The library page hides the other tabs; its own Edit button is the visible way back.
  auto* tabs = w.findChild<QTabWidget*>("pgcMain");
  for (int page : {TfrmMain::pgEdit, TfrmMain::pgRestructure, TfrmMain::pgDuplicates})
    EXPECT_FALSE(tabs->isTabVisible(page)) << page;
  EXPECT_TRUE(tabs->isTabVisible(TfrmMain::pgLibrary));
  auto* back = w.findChild<QToolButton*>("btnEditPage");
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->isVisible());
  QTest::mouseClick(back, Qt::LeftButton);
  Idle();
  EXPECT_EQ(w.CurrentPage(), TfrmMain::pgEdit);
  EXPECT_TRUE(tabs->isTabVisible(TfrmMain::pgEdit));
  EXPECT_TRUE(w.MenuAction("miCopyTag")->isVisible());
  EXPECT_TRUE(w.findChild<QWidget*>("pnlLeft")->isVisible());
  w.SwitchPage(TfrmMain::pgLibrary);
  Idle();
  EXPECT_FALSE(tabs->isTabVisible(TfrmMain::pgEdit));

  w.SwitchPage(TfrmMain::pgRestructure);
  Idle();
  EXPECT_EQ(w.CurrentPage(), TfrmMain::pgRestructure);
  EXPECT_TRUE(w.MenuAction("miCopyTag")->isVisible());
  EXPECT_FALSE(w.MenuAction("miLibMaintenance")->isVisible());
  EXPECT_FALSE(w.MenuAction("miTools")->isEnabled());  // Tools only on the Edit and Library pages
  EXPECT_EQ(w.StatusText(0), "Ready...");
}

TEST_F(MainWindowTest, OnlineRequestShowsInStatusBarAndEscapeCancelsIt) {
  TfrmMain w;
  w.show();
  Idle();
  fake::TCddbpServer silent(fake::TServerMode::Silent);
  TFreedb* freedb = w.Freedb();
  ASSERT_TRUE(freedb);
  freedb->SetProtocol(TFreedb::pCddbp);
  freedb->SetServer(silent.Entry());
  int asked = 0;
  w.confirmAbort = [&](const QString&) { return ++asked > 0; };
  QSignalSpy done(freedb, &TFreedb::finished);
  ASSERT_TRUE(freedb->Query(QStringLiteral("06012c02 2 150 15150 302")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.StatusText(0).startsWith(u"Connected"); }, 20000));
  QTest::keyClick(&w, Qt::Key_Escape);
  ASSERT_TRUE(!done.isEmpty() || done.wait(20000));
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(done[0][0].toBool());
  EXPECT_FALSE(freedb->Busy());
  EXPECT_EQ(w.StatusText(0), "Ready...");
}

TEST_F(MainWindowTest, EscapeStopsLongTaskAfterQuestion) {
  TfrmMain w;
  w.show();
  Idle();
  int asked = 0;
  bool answer = false;
  w.confirmAbort = [&](const QString& q) {
    ++asked;
    EXPECT_EQ(q, "Abort operation ?");
    return answer;
  };
  // Esc with no task running asks nothing.
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_EQ(asked, 0);

  int ran = 0;
  const bool completed = w.RunLongTask(taskScan, 1000, [&](int i) {
    ++ran;
    if (i == 10) {
      answer = false;  // "No": the task goes on
      QTest::keyClick(&w, Qt::Key_Escape);
    }
    if (i == 20) {
      EXPECT_FALSE(w.findChild<QTabWidget*>("pgcMain")->isEnabled());
      w.close();  // closing while a task runs does nothing
      EXPECT_TRUE(w.isVisible());
      answer = true;
      QTest::keyClick(&w, Qt::Key_Escape);
    }
  });
  EXPECT_FALSE(completed);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ran, 21);
  EXPECT_EQ(w.iCurrentTask, 0);
  EXPECT_TRUE(w.findChild<QTabWidget*>("pgcMain")->isEnabled());
}

// At the window's first-start size every command of the Edit page's options bar can be reached:
// on the bar, or through the bar's extension menu, whose entries work like the buttons.
TEST_F(MainWindowTest, EveryBarCommandReachableAtFirstStartSize) {
  TfrmMain w;
  w.show();
  Idle();
  ASSERT_EQ(w.size(), QSize(1000, 700));
  auto* bar = w.findChild<QToolBar*>("tbEditOptions");
  ASSERT_TRUE(bar);
  auto* extension = bar->findChild<QToolButton*>("qt_toolbar_ext_button");
  QStringList onBar, inMenu;
  for (QAction* a : bar->actions()) {
    if (auto* wa = qobject_cast<QWidgetAction*>(a); wa && wa->defaultWidget()) continue;  // type and mask
    if (QWidget* widget = bar->widgetForAction(a); widget && widget->isVisible()) {
      onBar << a->text();
      continue;
    }
    inMenu << a->text();
    ASSERT_TRUE(extension && extension->isVisible() && extension->isEnabled()) << a->text().toStdString();
    ASSERT_TRUE(extension->menu());
    EXPECT_TRUE(extension->menu()->actions().contains(a)) << a->text().toStdString();
    EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
  }
  EXPECT_EQ(onBar.size() + inMenu.size(), 11) << (onBar + inMenu).join(", ").toStdString();
  for (const char* text : {"Columns", "Row mode", "Ignore correct", "Scan", "Apply", "Online"})
    EXPECT_TRUE(onBar.contains(text) || inMenu.contains(text)) << text;

  // The entries do what their buttons do.
  auto entry = [bar](const char* name) { return bar->findChild<QAction*>(name); };
  entry("acRowMode")->trigger();
  EXPECT_TRUE(w.RowMode());
  EXPECT_TRUE(w.Grid()->RowMode());
  EXPECT_TRUE(bar->findChild<QToolButton*>("btnRowMode")->isChecked());
  entry("acRowMode")->trigger();
  EXPECT_FALSE(w.RowMode());
  entry("acIgnoreCorrect")->trigger();
  EXPECT_TRUE(bar->findChild<QToolButton*>("btnIgnoreCorrect")->isChecked());
  w.findChild<QCheckBox*>("chkScanSub")->setChecked(true);
  EXPECT_TRUE(entry("acScanSub")->isChecked());
  entry("acAutoScan")->trigger();
  EXPECT_TRUE(w.findChild<QCheckBox*>("chkAutoScan")->isChecked());
  QMenu* columns = entry("acColumns")->menu();
  ASSERT_TRUE(columns);
  Q_EMIT columns->aboutToShow();
  EXPECT_TRUE(columns->findChild<QAction*>("miChooseColumns"));
  // Update and Script: the command first, then the menu the button drops down.
  QMenu* update = entry("acUpdate")->menu();
  ASSERT_TRUE(update);
  EXPECT_EQ(update->actions().first()->objectName(), "miUpdateRun");
  EXPECT_TRUE(update->actions().contains(w.findChild<QAction*>("miUpdBoth")));
  QMenu* script = entry("acScript")->menu();
  ASSERT_TRUE(script);
  Q_EMIT script->aboutToShow();
  EXPECT_EQ(script->actions().first(), w.MenuAction("miRunTagScript"));
  EXPECT_TRUE(script->actions().contains(w.TagScriptMenu()->findChild<QAction*>("miManageScripts")));

  // A long task disables the page for its run only: afterwards every entry and button works again.
  w.RunLongTask(taskScan, 1, [](int) {});
  for (const char* name : {"acScan", "acPlaylist", "acUpdate", "acScript", "acColumns", "acRowMode"}) {
    EXPECT_TRUE(entry(name)->isEnabled()) << name;
    EXPECT_TRUE(bar->widgetForAction(entry(name))->isEnabled()) << name;
  }
}

// The first start gives the room to the grid and the templates: the online panel waits for its
// switch, the details panel for a row, and at least ten template lines are in view.
TEST_F(MainWindowTest, FirstStartLayoutGivesRoomToGridAndTemplates) {
  auto w = std::make_unique<TfrmMain>();
  w->show();
  Idle();
  QWidget* online = w->findChild<QWidget*>("pnlOnline");
  QWidget* details = w->findChild<QWidget*>("pnlDetails");
  ASSERT_TRUE(online && details);
  EXPECT_FALSE(online->isVisible());
  EXPECT_FALSE(details->isVisible());
  QTableWidget* table = w->TemplatePage()->Table();
  int shown = 0;
  for (int r = 0; r < table->rowCount(); ++r)
    if (table->viewport()->rect().contains(table->visualRect(table->model()->index(r, 1)))) ++shown;
  EXPECT_GE(shown, 10);

  // The switch shows the panel with its stored height, and hiding keeps that height for next time.
  w->SetOnlinePanelVisible(true);
  Idle();
  EXPECT_TRUE(online->isVisible());
  auto* right = w->findChild<QSplitter*>("splRight");
  const int height = right->sizes().last();
  EXPECT_GT(height, 100);
  right->setSizes({right->sizes().first() + height - 150, 150});
  w->SetOnlinePanelVisible(false);
  Idle();
  EXPECT_FALSE(online->isVisible());
  Restart(w);
  EXPECT_EQ(ZebIni().ReadInteger("Tag", "o_height", 0), 150);
  w = std::make_unique<TfrmMain>();
  w->show();
  Idle();
  w->SetOnlinePanelVisible(true);
  Idle();
  EXPECT_NEAR(w->findChild<QSplitter*>("splRight")->sizes().last(), 150, 2);
}

// Help > Index opens the page built beside the program in the desktop's browser; a page that is
// really missing is reported.
TEST_F(MainWindowTest, HelpIndexOpensTheShippedPage) {
  TfrmMain w;
  QList<QUrl> opened;
  QStringList messages;
  w.openUrl = [&opened](const QUrl& url) { opened << url; return true; };
  w.showMessage = [&messages](const QString& text) { messages << text; };
  EXPECT_TRUE(w.helpFile.endsWith("/help/index.html")) << w.helpFile.toStdString();
  w.helpFile = QStringLiteral(ZEB_BUILD_DIR) + "/bin/help/index.html";
  w.MenuAction("miHelpIndex")->trigger();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_TRUE(messages.isEmpty());
  ASSERT_TRUE(opened[0].isLocalFile());
  QFile page(opened[0].toLocalFile());
  ASSERT_TRUE(page.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(page.readAll());
  EXPECT_TRUE(html.contains("Zebtagger manual"));  // the manual
  EXPECT_TRUE(html.contains("On a fresh machine"));  // and the README
  EXPECT_FALSE(html.contains("](")) << "Markdown left unconverted";
  // Every picture the page shows is there beside it.
  static const QRegularExpression img(QStringLiteral("<img src=\"([^\"]+)\""));
  int pictures = 0;
  for (auto it = img.globalMatch(html); it.hasNext(); ++pictures) {
    const QString src = it.next().captured(1);
    EXPECT_TRUE(QFileInfo(QFileInfo(page).dir().filePath(src)).isFile()) << src.toStdString();
  }
  EXPECT_GE(pictures, 2);

  QTemporaryDir empty;
  w.helpFile = empty.filePath("help/index.html");
  w.MenuAction("miHelpIndex")->trigger();
  EXPECT_EQ(opened.size(), 1);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0], "File " + w.helpFile + " not found !");
}

TEST_F(MainWindowTest, ScreenshotOfTheWindow) {
  TfrmMain w;
  w.resize(1100, 720);
  w.show();
  Idle();
  const QString out = QStringLiteral(ZEB_BUILD_DIR) + "/main_window.png";
  ASSERT_TRUE(w.grab().save(out));
}

// True once the process has a handler for sig (the SigCgt mask of /proc/PID/status), false when it
// ends or the time runs out first.
bool WaitForSignalHandler(qint64 pid, int sig, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  const QString status = QStringLiteral("/proc/%1/status").arg(pid);
  while (!deadline.hasExpired()) {
    QFile f(status);
    if (!f.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : f.readAll().split('\n'))
      if (line.startsWith("SigCgt:") && (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (sig - 1)) & 1)
        return true;
    QTest::qWait(20);
  }
  return false;
}

TEST(Program, SigtermSavesSettings) {
  TestApp();
  QTemporaryDir home;
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("ZEBTAGGER_HOME", home.path());
  env.insert("QT_QPA_PLATFORM", "offscreen");
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(ZEB_BUILD_DIR) + "/bin/zebtagger", {});
  ASSERT_TRUE(p.waitForStarted(10000));
  // Ready once the program catches SIGTERM: the handler is installed after the main window exists.
  ASSERT_TRUE(WaitForSignalHandler(p.processId(), SIGTERM, 60000)) << p.readAllStandardError().constData();
  ASSERT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().constData();
  ::kill(pid_t(p.processId()), SIGTERM);
  ASSERT_TRUE(p.waitForFinished(15000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  TIniFile zeb(home.filePath("zeb.ini")), lib(home.filePath("lib.ini"));
  EXPECT_EQ(zeb.ReadString("General", "padding", ""), "1");
  EXPECT_EQ(zeb.ReadString("General", "form-width", ""), "1000");
  EXPECT_EQ(lib.ReadString("Play", "enq_cmd", ""), "/ADD %1");
  EXPECT_EQ(lib.ReadString("main", "prop_vis", ""), "1");
}

}  // namespace
