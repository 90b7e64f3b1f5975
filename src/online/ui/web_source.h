#pragma once
// The custom web page of the online panel: an embedded browser (Qt WebEngine) with the web-source
// scripts (".sco" files of the script folder) that say where to start and how to search, and the
// page operations those scripts use (page text, running JavaScript in the page).
//
// Every page operation is asynchronous: it starts, and its result comes later through a callback.
// While one is waiting the page is busy and refuses another; each wait ends after a time-out or on
// Cancel (Escape) with a failure. The ...Wait forms run a local event loop until the result is in,
// for the script routines, which need the answer before they go on.
#include <QPointer>
#include <QString>
#include <QWebEngineView>
#include <QWidget>

#include <functional>

class QAction;
class QTimer;
class QToolButton;

namespace zeb {

class TScriptMenu;

// --- web-source scripts (no widgets) ----------------------------------------------------------

// The home page of a web-source script: its first line, trimmed, without "{", "}" and a leading
// "//", trimmed again.
QString WebSourceHomePage(const QString& scriptText);
// The JavaScript of the script's search block line key= ("TITLE", "ALBUM", "ARTIST"; any letter
// case) with the search text put in for "%": as a JavaScript string literal (JSON-encoded), so
// quotes and backslashes in it stay text. A "%" the script wrote inside quotes ('%' or "%") is
// replaced with its quotes. Empty when the script has no such line.
QString WebSourceCommand(const QString& scriptText, const QString& key, const QString& search);
// text as a JavaScript string literal: "Don't Stop" -> "\"Don't Stop\"" (JSON string rules, plus
// U+2028/U+2029 escaped).
QString JsStringLiteral(const QString& text);
// Every ">" followed by CR LF (the page-text operation's line breaking).
QString BreakAtTags(const QString& html);

// --- the view ---------------------------------------------------------------------------------

// A web view that opens requests for a new window in itself.
class TWebView : public QWebEngineView {
  Q_OBJECT
 public:
  using QWebEngineView::QWebEngineView;

 protected:
  QWebEngineView* createWindow(QWebEnginePage::WebWindowType type) override;
};

// The page: a tool bar ("Homepage" with the menu of web-source scripts, "Stop", refresh, back,
// forward, "Clear results", "Grab...") over the view.
class TWebSourcePage : public QWidget {
  Q_OBJECT
 public:
  // stored: the setting holding the chosen script's menu position ([online] scriptidx by default).
  explicit TWebSourcePage(QWidget* parent = nullptr, int* stored = nullptr);
  ~TWebSourcePage() override;

  TWebView* View() const { return view_; }
  TScriptMenu* Scripts() const { return scripts_; }
  // The chosen script's path; empty when none is chosen.
  QString ChosenScript() const;

  // "Homepage": loads the chosen script and goes to its home page. Messages: no script chosen or an
  // empty home page "Nothing to do!!", a missing file "File does not exist ?!", a line break and the
  // path. False when nothing was loaded.
  bool GoHome();
  // Search by "TITLE", "ALBUM" or "ARTIST": runs the chosen script's command for key with text in
  // the page. "Nothing to do!!" (false) when the trimmed text is empty, no script is chosen or it has
  // no such command.
  bool Search(const QString& key, const QString& text);
  // "Grab...": runs the chosen script (its on_ routines fill the panel); "Nothing to do!!" when none
  // is chosen. grabbed follows a run that compiled.
  bool Grab();
  // "Clear results": about:blank.
  void ClearResults();

  // The page's text (textOnly) or markup, as the page returns it; breakLines puts CR LF after every
  // ">". done(ok, text) comes exactly once, later; false (and no call) while busy.
  bool PageText(bool textOnly, bool breakLines, std::function<void(bool ok, const QString& text)> done);
  // Runs JavaScript in the page, waits for its completion, then pauses sleepMs. done(ok) exactly once.
  bool RunScript(const QString& javaScript, int sleepMs, std::function<void(bool ok)> done);
  // The same, waiting in a local event loop; false on a time-out, Cancel or while busy.
  bool PageTextWait(bool textOnly, bool breakLines, QString* text);
  bool RunScriptWait(const QString& javaScript, int sleepMs);

  bool Busy() const { return busy_; }
  // Milliseconds a page operation may wait for the page's answer; 0 takes [Online] read_timeout.
  void SetTimeout(int ms) { timeoutMs_ = ms; }

 public Q_SLOTS:
  // Escape: ends the waiting operation with a failure and stops loading the page.
  void Cancel();

 Q_SIGNALS:
  // A text for the user ("Nothing to do!!" ...); also shown through ScriptDialogs().showMessage.
  void message(const QString& text);
  void grabbed();
  void busyChanged(bool busy);

 private:
  bool Begin();
  void End();
  void Say(const QString& text);
  void UpdateActions();
  QString ChosenScriptText(bool* exists) const;

  TWebView* view_ = nullptr;
  TScriptMenu* scripts_ = nullptr;
  QToolButton* homeButton_ = nullptr;
  QAction* stop_ = nullptr;
  QAction* reload_ = nullptr;
  QAction* back_ = nullptr;
  QAction* forward_ = nullptr;
  QAction* clear_ = nullptr;
  QAction* grab_ = nullptr;
  QTimer* timeout_ = nullptr;
  std::function<void()> onCancel_;
  int timeoutMs_ = 0;
  unsigned generation_ = 0;  // results of an ended operation are dropped
  bool busy_ = false;
  bool loadedOnce_ = false;
};

}  // namespace zeb
