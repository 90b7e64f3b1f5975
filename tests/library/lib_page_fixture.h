#pragma once
// The library's widget tests: the test application, a library in a temporary folder (LibFixture) and
// the settings files of its home folder, opened for each test and closed after it.
#include <QTreeWidgetItem>

#include "library/lib_fixture.h"
#include "test_app.h"

namespace zeb::test {

class LibPageFixture : public LibFixture {
 protected:
  void SetUp() override {
    TestApp();
    LibFixture::SetUp();
    home = dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    OpenSettingsFiles(home);
  }
  void TearDown() override {
    CloseSettingsFiles();
    LibFixture::TearDown();
  }

  // The child of parent captioned caption, parent expanded first; a test failure when there is none.
  static QTreeWidgetItem* Child(QTreeWidgetItem* parent, const QString& caption) {
    parent->setExpanded(true);
    for (int i = 0; i < parent->childCount(); ++i)
      if (parent->child(i)->text(0) == caption) return parent->child(i);
    ADD_FAILURE() << "no node " << qPrintable(caption) << " under " << qPrintable(parent->text(0));
    return nullptr;
  }

  QString home;
};

}  // namespace zeb::test
