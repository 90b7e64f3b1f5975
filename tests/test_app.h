#pragma once
// The one QApplication of a widget test program, made on first use.
#include <QApplication>

inline QApplication* TestApp() {
  static int argc = 1;
  static char name[] = "zebtagger-test";
  static char* argv[] = {name, nullptr};
  // Web views (the online panel's custom web page) need shared OpenGL contexts, set before the
  // application object exists.
  static QApplication* app = (QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts),
                              new QApplication(argc, argv));
  return app;
}
