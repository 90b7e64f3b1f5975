#pragma once
// The one QApplication of a widget test program, made on first use.
#include <QApplication>
#include <QEvent>

inline QApplication* TestApp() {
  static int argc = 1;
  static char name[] = "zebtagger-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

// Lets queued calls, posted events and deleteLater() of the widgets under test run.
inline void Idle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
