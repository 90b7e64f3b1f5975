#pragma once
// The one QApplication of a widget test program, made on first use.
#include <QApplication>
#include <QEvent>

inline QApplication* TestApp() {
  static int argc = 1;
  static char name[] = "zebtagger-test";
  static char* argv[] = {name, nullptr};
  // Web views (the online panel's custom web page) need shared OpenGL contexts, set before the
  // application object exists, and, run as root (CI), no sandbox for their renderer processes.
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return new QApplication(argc, argv);
  }();
  return app;
}

// Lets queued calls, posted events and deleteLater() of the widgets under test run.
inline void Idle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
