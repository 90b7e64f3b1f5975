#pragma once
// The slowest server a client can meet: the loopback servers of the tests answer through Trickle, which
// sends the head of an answer at once and then one byte every interval, as long as the client stays
// (or until a generous bound, so that a client without a deadline still ends its test), never letting
// an idle time-out pass. The log tells whether the client hung up first.
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace zeb::fake {

struct TTrickleLog {
  int started = 0;
  int closedByClient = 0;  // connections the client ended while bytes were still coming
};

inline void Trickle(QTcpSocket* socket, const QByteArray& head, const QByteArray& filler, TTrickleLog* log,
                    int intervalMs = 150, int boundMs = 20000) {
  if (log) ++log->started;
  socket->write(head);
  auto* timer = new QTimer(socket);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  auto position = std::make_shared<qsizetype>(0);
  QObject::connect(socket, &QTcpSocket::disconnected, timer, [timer, log] {
    if (timer->isActive() && log) ++log->closedByClient;
    timer->stop();
  });
  QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, filler, clock, position, boundMs] {
    if (socket->state() != QAbstractSocket::ConnectedState) return timer->stop();
    if (clock->elapsed() > boundMs) {
      timer->stop();
      socket->disconnectFromHost();
      return;
    }
    socket->write(filler.mid(*position % filler.size(), 1));
    ++*position;
  });
  timer->start(intervalMs);
}

}  // namespace zeb::fake
