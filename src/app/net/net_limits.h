#pragma once
// How long a network request may last, in one place for the whole program. Every request (the HTTP
// client's replies, so MusicBrainz, the Cover Art Archive, the CDDB CGI, pictures and pages a script
// downloads; the CDDBP exchanges over TCP; the operations of a web-source page) runs under a
// TRequestClock, which ends it
//   - when no connection stands after the connect time-out,
//   - when no byte has moved for the idle time-out (restarted by every byte, as before), and
//   - when the whole request has lasted longer than its deadline, however the bytes trickle in,
// and which CancelAllRequests (Escape after "Abort operation ?", the web pages' Stop) ends at once.
// The limits are settings (seconds, [Online] connect_timeout, read_timeout, total_timeout).
#include <QObject>
#include <QString>

class QTimer;

namespace zeb {

struct TNetLimits {
  int connectMs = 10000;  // until the connection stands; 0: no connect phase
  int idleMs = 30000;     // without a byte in either direction; 0: none
  int totalMs = 120000;   // for the whole request; 0: none
  // The settings, a value of 0 or less taking the default above.
  static TNetLimits FromSettings();
};

// The clock of one request. Owners call Start when the request begins, Connected when the connection
// stands, Activity whenever bytes move, and Stop when the request ends; a running clock emits expired
// or cancelled at most once, and is stopped by then.
class TRequestClock : public QObject {
  Q_OBJECT
 public:
  enum TLimit { lConnect, lIdle, lTotal };

  explicit TRequestClock(QObject* parent = nullptr);
  ~TRequestClock() override;

  // The request waits for its turn (pacing per host): no clock runs yet, CancelAllRequests ends it.
  void Queue();
  // Starts the connect clock (when the limits have one, else the idle clock) and the total clock.
  void Start(const TNetLimits& limits);
  // The connection stands (again, after a redirect): the idle clock runs from now.
  void Connected();
  // A new connection is being made (a redirect): the connect clock runs again; the total one goes on.
  void Connecting();
  // Bytes moved: the idle clock starts again. The total clock never does.
  void Activity();
  // A pause the owner asked for: the connect and idle clocks stop, the total one goes on and
  // CancelAllRequests still ends the request.
  void Hold();
  void Stop();
  bool Running() const { return running_; }
  bool IsConnecting() const;
  const TNetLimits& Limits() const { return limits_; }

  // "no connection within 10 s", "no reply within 30 s", "not finished within 120 s, the time limit of
  // a request".
  static QString LimitText(TLimit limit, int ms);

  // Ends this request as CancelAllRequests does.
  void Cancel();

 Q_SIGNALS:
  void expired(zeb::TRequestClock::TLimit limit, const QString& text);
  void cancelled();

 private:
  void Expire(TLimit limit, int ms);

  TNetLimits limits_;
  QTimer* connect_ = nullptr;
  QTimer* idle_ = nullptr;
  QTimer* total_ = nullptr;
  bool running_ = false;
};

// Ends every running request now: each ends as its owner ends a cancelled one. Returns how many.
int CancelAllRequests();
// The requests running now (whether Escape has a request to stop).
int RunningRequests();

}  // namespace zeb
