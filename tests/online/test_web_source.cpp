// The custom web page: web-source scripts (home page line, search block), the search text put into
// JavaScript as a string literal, and the page operations in a real web view (Qt WebEngine offscreen)
// on a local HTML page: page text as the page gives it, scripts in the page, one operation at a time,
// time-out and Cancel.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/base/messages.h"
#include "app/base/paths.h"
#include "app/base/settings.h"
#include "online/ui/web_source.h"
#include "script/host/script_host.h"
#include "test_app.h"

namespace zeb {
namespace {

TEST(WebSourceScript, HomePageAndSearchCommands) {
  const QString script = QStringLiteral(
      "  // { https://music.example/start?x=1 }  \n"
      "TITLE=document.getElementById('q').value=%;\n"
      "{?\n"
      "  title=document.getElementById('q').value='%'; go(%);\n"
      "Album=find(\"%\")\n"
      " /?} \n"
      "ARTIST=never\n");
  EXPECT_EQ(WebSourceHomePage(script), QStringLiteral("https://music.example/start?x=1"));
  const struct {
    const char* key;
    const char* search;
    const char* command;
  } cases[] = {
      // A quote in the text stays text; the script's own quotes around % are replaced with it.
      {"TITLE", "Don't Stop", "document.getElementById('q').value=\"Don't Stop\"; go(\"Don't Stop\");"},
      // What would end the string and run code is escaped.
      {"title", "x\"); alert(1); (\"", "document.getElementById('q').value=\"x\\\"); alert(1); (\\\"\"; "
                                        "go(\"x\\\"); alert(1); (\\\"\");"},
      {"ALBUM", "back\\slash\nnew line", "find(\"back\\\\slash\\nnew line\")"},
      {"album", "\u2028", "find(\"\\u2028\")"},
      {"Album", "100%", "find(\"100%\")"},
      // Outside the block nothing counts.
      {"ARTIST", "x", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WebSourceCommand(script, QLatin1String(c.key), QString::fromUtf8(c.search)), QString::fromUtf8(c.command))
        << c.key << " " << c.search;
  EXPECT_EQ(BreakAtTags(QStringLiteral("<p>a</p>")), QStringLiteral("<p>\r\na</p>\r\n"));
}

class WebSourcePage : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ASSERT_TRUE(dir_.isValid());
    qputenv("ZEBTAGGER_HOME", dir_.filePath(QStringLiteral("home")).toUtf8());
    ResetProgramFolder();
    ResetSettingsRecord();
    InitMessages(false, QString());
    ScriptDialogs() = TScriptDialogs();
    ScriptDialogs().showMessage = [this](const QString& text) { shown_ << text; };
    ASSERT_TRUE(QDir().mkpath(ScriptFolder()));
    html_ = dir_.filePath(QStringLiteral("page.html"));
    QFile f(html_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Shop</title></head><body>"
            "<p id=\"say\">Track \"One\" &amp; 50% \xc3\xa9t\xc3\xa9</p><input id=\"q\"><div id=\"out\"></div>"
            "</body></html>");
  }
  void TearDown() override {
    ScriptDialogs() = TScriptDialogs();
    qunsetenv("ZEBTAGGER_HOME");
    ResetProgramFolder();
    ResetSettingsRecord();
  }
  void WriteScript(const QString& name, const QString& text) {
    QFile f(ScriptFolder() + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
  }
  // Loads a URL and waits until the view has it.
  static bool Load(TWebSourcePage& page, const QUrl& url) {
    QSignalSpy spy(page.View(), &QWebEngineView::loadFinished);
    page.View()->load(url);
    return spy.wait(60000) && spy[0][0].toBool();
  }

  QTemporaryDir dir_;
  QString html_;
  QStringList shown_;
};

TEST_F(WebSourcePage, HomePageSearchAndPageText) {
  WriteScript(QStringLiteral("shop.sco"),
              QStringLiteral("// {") + QUrl::fromLocalFile(html_).toString() +
                  QStringLiteral("}\n{?\nTITLE=document.getElementById('q').value='%';"
                                 "document.getElementById('out').textContent='[' + document.getElementById('q').value + ']';\n/?}\n"
                                 "begin end.\n"));
  TWebSourcePage page;
  page.SetTimeout(30000);
  page.resize(800, 600);
  page.show();
  ASSERT_EQ(page.ChosenScript(), ScriptFolder() + QStringLiteral("shop.sco"));
  {
    QSignalSpy loaded(page.View(), &QWebEngineView::loadFinished);
    ASSERT_TRUE(page.GoHome());
    ASSERT_TRUE(loaded.wait(60000));
    ASSERT_TRUE(loaded[0][0].toBool());
  }
  EXPECT_EQ(page.View()->url(), QUrl::fromLocalFile(html_));

  QString text;
  ASSERT_TRUE(page.PageTextWait(true, false, &text));
  // As the page gives it: real quotes kept, entities decoded by the page, nothing stripped.
  EXPECT_TRUE(text.contains(QStringLiteral("Track \"One\" & 50% \u00e9t\u00e9"))) << text.toStdString();

  ASSERT_TRUE(page.PageTextWait(false, true, &text));
  EXPECT_TRUE(text.contains(QStringLiteral("<p id=\"say\">\r\nTrack"))) << text.toStdString();

  // A search text with quotes and what would be script in it is only text in the page.
  for (const QString& search : {QStringLiteral("Don't Stop"), QStringLiteral("'; document.title='hacked"),
                                QStringLiteral("\"); document.title=(\"hacked")}) {
    ASSERT_TRUE(page.Search(QStringLiteral("title"), QStringLiteral("  ") + search + QStringLiteral(" ")));
    ASSERT_TRUE(page.RunScriptWait(QStringLiteral("0"), 0));  // runs after the search's script
    ASSERT_TRUE(page.PageTextWait(true, false, &text));
    EXPECT_TRUE(text.contains(u'[' + search + u']')) << text.toStdString();
  }
  EXPECT_EQ(page.View()->title(), QStringLiteral("Shop"));

  // No such command, an empty text: nothing runs.
  shown_.clear();
  EXPECT_FALSE(page.Search(QStringLiteral("ARTIST"), QStringLiteral("x")));
  EXPECT_FALSE(page.Search(QStringLiteral("TITLE"), QStringLiteral("   ")));
  EXPECT_EQ(shown_, QStringList({QStringLiteral("Nothing to do!!"), QStringLiteral("Nothing to do!!")}));

  page.ClearResults();
  QSignalSpy cleared(page.View(), &QWebEngineView::loadFinished);
  ASSERT_TRUE(cleared.wait(30000));
  EXPECT_EQ(page.View()->url(), QUrl(QStringLiteral("about:blank")));
}

TEST_F(WebSourcePage, OneOperationAtATimeWithTimeOutAndCancel) {
  TWebSourcePage page;
  page.resize(800, 600);
  page.show();
  ASSERT_TRUE(Load(page, QUrl::fromLocalFile(html_)));

  // While one operation waits, another is refused.
  bool firstDone = false;
  ASSERT_TRUE(page.RunScript(QStringLiteral("document.getElementById('out').textContent='ran'"), 200,
                             [&](bool ok) { firstDone = ok; }));
  EXPECT_TRUE(page.Busy());
  EXPECT_FALSE(page.PageText(true, false, [](bool, const QString&) { ADD_FAILURE() << "must not be called"; }));
  EXPECT_FALSE(page.RunScriptWait(QStringLiteral("1"), 0));
  QSignalSpy idle(&page, &TWebSourcePage::busyChanged);
  if (page.Busy()) ASSERT_TRUE(idle.wait(30000));
  EXPECT_TRUE(firstDone);

  // A page that keeps the script busy longer than the time-out: the wait fails, the late result is
  // dropped, and the page serves the next operation.
  page.SetTimeout(300);
  EXPECT_FALSE(page.RunScriptWait(QStringLiteral("var t = Date.now(); while (Date.now() - t < 1500) {}"), 0));
  EXPECT_FALSE(page.Busy());
  page.SetTimeout(30000);
  QString text;
  ASSERT_TRUE(page.PageTextWait(true, false, &text));
  EXPECT_TRUE(text.contains(QLatin1String("ran"))) << text.toStdString();

  // Escape during the pause after a script ends the wait at once.
  QApplication::setActiveWindow(&page);
  page.View()->setFocus();
  QTimer::singleShot(200, &page, [&page] { QTest::keyClick(page.View()->focusProxy() ? page.View()->focusProxy() : page.View(), Qt::Key_Escape); });
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(page.RunScriptWait(QStringLiteral("1"), 20000));
  EXPECT_LT(clock.elapsed(), 15000);
  EXPECT_FALSE(page.Busy());
}

TEST_F(WebSourcePage, MissingOrUnchosenScripts) {
  {
    TWebSourcePage page;
    EXPECT_TRUE(page.ChosenScript().isEmpty());
    EXPECT_FALSE(page.GoHome());
    EXPECT_FALSE(page.Grab());
    EXPECT_FALSE(page.Search(QStringLiteral("TITLE"), QStringLiteral("x")));
  }
  EXPECT_EQ(shown_, QStringList(3, QStringLiteral("Nothing to do!!")));

  shown_.clear();
  WriteScript(QStringLiteral("gone.sco"), QStringLiteral("// {about:blank}\nbegin end.\n"));
  TWebSourcePage page;
  ASSERT_EQ(page.ChosenScript(), ScriptFolder() + QStringLiteral("gone.sco"));
  QFile::remove(ScriptFolder() + QStringLiteral("gone.sco"));
  EXPECT_FALSE(page.GoHome());
  ASSERT_EQ(shown_.size(), 1);
  EXPECT_EQ(shown_[0], QStringLiteral("File does not exist ?!\n") + ScriptFolder() + QStringLiteral("gone.sco"));
}

}  // namespace
}  // namespace zeb
