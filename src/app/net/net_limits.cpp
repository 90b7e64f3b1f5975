/*
 * Bounds each network request by time: TNetLimits turns the seconds settings into milliseconds,
 * and a TRequestClock owns three single-shot timers (connect, idle, total) whose expiry stops it
 * and emits expired with a readable reason. Running clocks sit in one shared list, which
 * CancelAllRequests walks and RunningRequests counts.
 */
#include "app/net/net_limits.h"

#include "app/base/settings.h"

#include <QList>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace zeb {

namespace {

// The running clocks. Requests live on the interface thread (the event loop drives them), so the
// list needs no lock.
QList<TRequestClock*>& RunningClocks() {
  static QList<TRequestClock*> clocks;
  return clocks;
}

// Capped at one day so a large setting cannot overflow int; zero or less takes the fallback: 45
// gives 45000, 0 gives fallbackMs.
int Milliseconds(int seconds, int fallbackMs) {
  return seconds > 0 ? int(std::min<qint64>(qint64(seconds) * 1000, 24LL * 3600 * 1000)) : fallbackMs;
}

// Six significant digits at most: 10000 ms prints as "10", 1500 ms as "1.5".
QString Seconds(int ms) { return QString::number(ms / 1000.0, 'g', 6); }

}  // namespace

TNetLimits TNetLimits::FromSettings() {
  const TgVars& g = gVars();
  const TNetLimits d;
  TNetLimits l;
  l.connectMs = Milliseconds(g.onl_ConnectTimeout, d.connectMs);
  l.idleMs = Milliseconds(g.onl_ReadTimeout, d.idleMs);
  l.totalMs = Milliseconds(g.onl_TotalTimeout, d.totalMs);
  return l;
}

TRequestClock::TRequestClock(QObject* parent) : QObject(parent) {
  auto make = [this](TLimit limit) {
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    // The interval is read at expiry, so the text names the limit in force.
    connect(timer, &QTimer::timeout, this, [this, timer, limit] { Expire(limit, timer->interval()); });
    return timer;
  };
  connect_ = make(lConnect);
  idle_ = make(lIdle);
  total_ = make(lTotal);
}

TRequestClock::~TRequestClock() { RunningClocks().removeOne(this); }

void TRequestClock::Queue() {
  // Stopping first keeps a clock that is queued or started twice in the list only once.
  Stop();
  running_ = true;
  RunningClocks().append(this);
}

void TRequestClock::Start(const TNetLimits& limits) {
  Stop();
  limits_ = limits;
  running_ = true;
  RunningClocks().append(this);
  connect_->setInterval(std::max(0, limits.connectMs));
  idle_->setInterval(std::max(0, limits.idleMs));
  total_->setInterval(std::max(0, limits.totalMs));
  // Only Start arms the total timer, so no later call extends the deadline; the connect phase,
  // when set, comes before the idle one.
  if (limits.totalMs > 0) total_->start();
  if (limits.connectMs > 0) connect_->start();
  else if (limits.idleMs > 0) idle_->start();
}

void TRequestClock::Connected() {
  if (!running_) return;
  connect_->stop();
  if (limits_.idleMs > 0) idle_->start();
}

void TRequestClock::Connecting() {
  if (!running_) return;
  idle_->stop();
  if (limits_.connectMs > 0) connect_->start();
}

void TRequestClock::Activity() {
  // Bytes during the connect phase do not start the idle timer; Connected does.
  if (!running_ || connect_->isActive()) return;
  if (limits_.idleMs > 0) idle_->start();
}

void TRequestClock::Hold() {
  connect_->stop();
  idle_->stop();
}

void TRequestClock::Stop() {
  running_ = false;
  connect_->stop();
  idle_->stop();
  total_->stop();
  RunningClocks().removeOne(this);
}

bool TRequestClock::IsConnecting() const { return connect_->isActive(); }

QString TRequestClock::LimitText(TLimit limit, int ms) {
  switch (limit) {
    case lConnect: return tr("no connection within %1 s").arg(Seconds(ms));
    case lIdle: return tr("no reply within %1 s").arg(Seconds(ms));
    case lTotal: break;
  }
  return tr("not finished within %1 s, the time limit of a request").arg(Seconds(ms));
}

void TRequestClock::Expire(TLimit limit, int ms) {
  if (!running_) return;
  // Stop runs before the signal, so a handler may restart or delete the clock, and running_ keeps
  // expired to one emission.
  Stop();
  Q_EMIT expired(limit, LimitText(limit, ms));
}

void TRequestClock::Cancel() {
  if (!running_) return;
  Stop();
  Q_EMIT cancelled();
}

int CancelAllRequests() {
  // An owner may end or delete other requests while it ends its own: each clock is looked at only while
  // it still runs.
  QList<QPointer<TRequestClock>> clocks;
  for (TRequestClock* c : RunningClocks()) clocks.append(c);
  int ended = 0;
  for (const QPointer<TRequestClock>& c : clocks) {
    if (!c || !c->Running()) continue;
    c->Cancel();
    ++ended;
  }
  return ended;
}

int RunningRequests() { return int(RunningClocks().size()); }

}  // namespace zeb
