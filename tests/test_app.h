#pragma once
// The one QApplication of a widget test program, made on first use.
#include <QApplication>

inline QApplication* TestApp() {
  static int argc = 1;
  static char name[] = "zebtagger-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}
