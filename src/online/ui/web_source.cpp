/*
 * Turns web-source script text into a home-page address or a search command, and builds
 * TWebSourcePage, a tool bar over a TWebView whose asynchronous page operations share one busy
 * state. PageText and RunScript each start with Begin, which refuses while busy, bumps generation_
 * and arms the single-shot timeout_. The runJavaScript callback then accepts its result only if
 * the page still exists, is busy and has the same generation; it calls End and only then done.
 * Cancel, reached from the Stop action, Escape, the time-out and the destructor, ends the
 * operation and calls the stored failure callback instead. The Wait forms spin a local QEventLoop
 * until done has run.
 */
#include "online/ui/web_source.h"

#include "app/base/messages.h"
#include "app/base/settings.h"
#include "script/host/script_host.h"
#include "script/ui/script_menu.h"

#include <QAction>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEnginePage>

namespace zeb {

namespace {

// Stands for the search text while the command line is looked up; no script holds it.
const QString kMarker = QStringLiteral("\uE000\uE001\uE002");

// exists reports whether the file could be opened, so an empty path or a missing file gives false;
// a readable but empty file gives true and an empty text.
QString ReadText(const QString& path, bool* exists) {
  QFile f(path);
  *exists = f.open(QIODevice::ReadOnly);
  if (!*exists) return {};
  QByteArray bytes = f.readAll();
  // A UTF-8 byte-order mark is dropped and CR LF becomes LF, so the script's first line and header
  // lines carry no stray characters.
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  return QString::fromUtf8(bytes).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

}  // namespace

QString WebSourceHomePage(const QString& scriptText) { return ScriptDescription(scriptText); }

QString JsStringLiteral(const QString& text) {
  // Serialising a one-element JSON array gives the string with JSON escaping, and cutting the
  // first and last byte removes the brackets. Example: a"b becomes ["a\"b"], and the literal is
  // "a\"b" with its quotes.
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);  // ["..."]
  QString literal = QString::fromUtf8(array.mid(1, array.size() - 2));
  // JSON lets U+2028 and U+2029 stand raw inside a string, but older JavaScript engines end a
  // string literal at them, so both are written as escapes.
  literal.replace(QChar(0x2028), QLatin1String("\\u2028"));
  literal.replace(QChar(0x2029), QLatin1String("\\u2029"));
  return literal;
}

QString WebSourceCommand(const QString& scriptText, const QString& key, const QString& search) {
  QString js = ScriptHeaderValue(scriptText, key, kMarker);
  if (js.isEmpty()) return {};
  const QString literal = JsStringLiteral(search);
  // The quoted forms go first: replacing the bare marker first would leave the literal inside the
  // script's own quotes, e.g. '"Don't"' instead of "Don't".
  js.replace(u'\'' + kMarker + u'\'', literal);
  js.replace(u'"' + kMarker + u'"', literal);
  js.replace(kMarker, literal);
  return js;
}

QString BreakAtTags(const QString& html) {
  QString out = html;
  // Example: "<b>x</b>" becomes "<b>\r\nx</b>\r\n".
  return out.replace(u'>', QLatin1String(">\r\n"));
}

// Returning the view itself makes links and scripts that ask for a new window load in this same
// view.
QWebEngineView* TWebView::createWindow(QWebEnginePage::WebWindowType) { return this; }

TWebSourcePage::TWebSourcePage(QWidget* parent, int* stored) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QToolBar(this);
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  layout->addWidget(bar);
  view_ = new TWebView(this);
  layout->addWidget(view_, 1);

  // Without a stored setting, the menu keeps its choice in the global online script index.
  scripts_ = new TScriptMenu(skOnlinePage, stored ? stored : &gVars().script_OnlineIdx, tr("Homepage"), this);
  scripts_->Rebuild();
  homeButton_ = new QToolButton(bar);
  homeButton_->setText(tr("Homepage"));
  homeButton_->setPopupMode(QToolButton::MenuButtonPopup);
  scripts_->AttachButton(homeButton_, tr("Homepage"));
  scripts_->onRun = [this] { GoHome(); };
  bar->addWidget(homeButton_);
  stop_ = bar->addAction(tr("Stop"), this, [this] { Cancel(); });
  reload_ = bar->addAction(tr("Refresh"), view_, &QWebEngineView::reload);
  back_ = bar->addAction(tr("Back"), view_, &QWebEngineView::back);
  forward_ = bar->addAction(tr("Forward"), view_, &QWebEngineView::forward);
  clear_ = bar->addAction(tr("Clear results"), this, &TWebSourcePage::ClearResults);
  grab_ = bar->addAction(tr("Grab..."), this, &TWebSourcePage::Grab);

  // The time-out is single-shot and restarted by each Begin; when it fires, it ends the waiting
  // operation through Cancel, like the Stop action.
  timeout_ = new QTimer(this);
  timeout_->setSingleShot(true);
  connect(timeout_, &QTimer::timeout, this, &TWebSourcePage::Cancel);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Escape reaches Cancel only while focus is in this page or one of its children.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, &TWebSourcePage::Cancel);

  connect(view_, &QWebEngineView::urlChanged, this, &TWebSourcePage::UpdateActions);
  // Refresh stays disabled until a first load has finished, whether or not it succeeded.
  connect(view_, &QWebEngineView::loadFinished, this, [this] {
    loadedOnce_ = true;
    UpdateActions();
  });
  UpdateActions();
}

TWebSourcePage::~TWebSourcePage() {
  // Ending a pending operation here calls its failure callback, so a Wait form's local loop quits
  // before the page is gone; later script results find the QPointer null and are dropped.
  if (busy_) Cancel();
}

void TWebSourcePage::UpdateActions() {
  back_->setEnabled(view_->history()->canGoBack());
  forward_->setEnabled(view_->history()->canGoForward());
  reload_->setEnabled(loadedOnce_);
}

QString TWebSourcePage::ChosenScript() const { return scripts_->CheckedPath(); }

QString TWebSourcePage::ChosenScriptText(bool* exists) const { return ReadText(ChosenScript(), exists); }

void TWebSourcePage::Say(const QString& text) {
  Q_EMIT message(text);
  // showMessage is optional; the signal is emitted either way.
  if (ScriptDialogs().showMessage) ScriptDialogs().showMessage(text);
}

// Each failure path shows a message and returns false before anything is loaded; fromUserInput
// also accepts a home page written without a scheme.
bool TWebSourcePage::GoHome() {
  const QString path = ChosenScript();
  if (path.isEmpty()) {
    Say(GetMsg(QStringLiteral("msgNODO")));
    return false;
  }
  bool exists = false;
  const QString text = ChosenScriptText(&exists);
  if (!exists) {
    Say(GetMsg(QStringLiteral("msgFNEX")) + u'\n' + path);
    return false;
  }
  const QString home = WebSourceHomePage(text);
  if (home.isEmpty()) {
    Say(GetMsg(QStringLiteral("msgNODO")));
    return false;
  }
  view_->load(QUrl::fromUserInput(home));
  return true;
}

bool TWebSourcePage::Search(const QString& key, const QString& text) {
  const QString search = text.trimmed();
  bool exists = false;
  // The file is read only when both the trimmed text and the chosen path are non-empty; otherwise
  // exists stays false, and the empty command below leads to the message.
  const QString script = search.isEmpty() || ChosenScript().isEmpty() ? QString() : ChosenScriptText(&exists);
  const QString command = exists ? WebSourceCommand(script, key, search) : QString();
  if (command.isEmpty()) {
    Say(GetMsg(QStringLiteral("msgNODO")));
    return false;
  }
  // The search runs without Begin: it does not make the page busy, has no time-out and is not
  // ended by Cancel.
  view_->page()->runJavaScript(command);
  return true;
}

bool TWebSourcePage::Grab() {
  if (ChosenScript().isEmpty()) {
    Say(GetMsg(QStringLiteral("msgNODO")));
    return false;
  }
  // grabbed is emitted only when RunChecked reports success.
  if (!scripts_->RunChecked()) return false;
  Q_EMIT grabbed();
  return true;
}

void TWebSourcePage::ClearResults() { view_->load(QUrl(QStringLiteral("about:blank"))); }

bool TWebSourcePage::Begin() {
  if (busy_) return false;
  busy_ = true;
  ++generation_;
  // The limit is timeoutMs_ when positive, else the read_timeout setting in seconds when positive,
  // else 30 s. Example: timeoutMs_ 0 and read_timeout 0 give 30000 ms.
  const int seconds = gVars().onl_ReadTimeout > 0 ? gVars().onl_ReadTimeout : 30;
  timeout_->start(timeoutMs_ > 0 ? timeoutMs_ : seconds * 1000);
  Q_EMIT busyChanged(true);
  return true;
}

void TWebSourcePage::End() {
  busy_ = false;
  // Bumping the generation again makes any result of the just-ended operation that arrives later
  // fail the check in its callback.
  ++generation_;
  timeout_->stop();
  onCancel_ = {};
  Q_EMIT busyChanged(false);
}

void TWebSourcePage::Cancel() {
  // Loading is stopped even when no operation waits, which is all the Stop action does then.
  view_->stop();
  if (!busy_) return;
  // onCancel_ is taken before End clears it, and called after End, so the failure callback sees
  // the page idle and may start another operation.
  std::function<void()> failed = std::move(onCancel_);
  End();
  if (failed) failed();
}

bool TWebSourcePage::PageText(bool textOnly, bool breakLines, std::function<void(bool, const QString&)> done) {
  if (!Begin()) return false;
  // The failure callback is stored for Cancel; only one of it or the success path runs, because
  // each ends the operation before calling done.
  onCancel_ = [done] { done(false, QString()); };
  const QString js = textOnly
                         ? QStringLiteral("document.documentElement ? document.documentElement.innerText : null")
                         : QStringLiteral("document.documentElement ? document.documentElement.outerHTML : null");
  const unsigned generation = generation_;
  QPointer<TWebSourcePage> self(this);
  view_->page()->runJavaScript(js, [self, generation, breakLines, done](const QVariant& result) {
    // The result is dropped when the page was deleted, or when Cancel or the time-out ended the
    // operation (and changed the generation) while the script ran.
    if (!self || !self->busy_ || self->generation_ != generation) return;  // ended meanwhile
    // A page without a document element answers null, and any non-string answer gives an empty
    // text.
    QString text = result.typeId() == QMetaType::QString ? result.toString() : QString();
    if (breakLines) text = BreakAtTags(text);
    // End runs before done so that done may start the next operation.
    self->End();
    done(true, text);
  });
  return true;
}

bool TWebSourcePage::RunScript(const QString& javaScript, int sleepMs, std::function<void(bool)> done) {
  if (!Begin()) return false;
  onCancel_ = [done] { done(false); };
  const unsigned generation = generation_;
  QPointer<TWebSourcePage> self(this);
  view_->page()->runJavaScript(javaScript, [self, generation, sleepMs, done](const QVariant&) {
    if (!self || !self->busy_ || self->generation_ != generation) return;
    if (sleepMs <= 0) {
      self->End();
      return done(true);
    }
    // The pause belongs to the operation: Cancel ends it too.
    self->timeout_->stop();
    // With self as the context object, the timer is dropped if the page is deleted first.
    QTimer::singleShot(sleepMs, self, [self, generation, done] {
      if (!self || !self->busy_ || self->generation_ != generation) return;
      self->End();
      done(true);
    });
  });
  return true;
}

bool TWebSourcePage::PageTextWait(bool textOnly, bool breakLines, QString* text) {
  QEventLoop loop;
  bool ok = false, ended = false;
  // done writes to locals of this frame; it is called only while this operation is current, and
  // the loop runs until it has been called, so no call reaches them after return.
  const bool started = PageText(textOnly, breakLines, [&](bool success, const QString& result) {
    ok = success;
    if (text) *text = result;
    ended = true;
    loop.quit();
  });
  if (!started) return false;
  // exec is skipped when done has already run, since its quit would have come before the loop
  // started.
  if (!ended) loop.exec();
  return ok;
}

bool TWebSourcePage::RunScriptWait(const QString& javaScript, int sleepMs) {
  QEventLoop loop;
  bool ok = false, ended = false;
  const bool started = RunScript(javaScript, sleepMs, [&](bool success) {
    ok = success;
    ended = true;
    loop.quit();
  });
  if (!started) return false;
  if (!ended) loop.exec();
  return ok;
}

}  // namespace zeb
