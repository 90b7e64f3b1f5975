#pragma once
// The set-up the main-window tests share: a settings folder and a music folder of the test's own, the
// settings loaded from the empty settings folder, and the window torn down before the settings are.
// A test's own SetUp calls this one first, then fills album_ and makes w_ with its own answers.
#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "app/base/paths.h"
#include "app/base/settings.h"
#include "app/startup.h"
#include "gui/frm_main.h"
#include "test_app.h"

namespace zeb {

class MainWindowFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ASSERT_TRUE(home_.isValid() && music_.isValid());
    qputenv("ZEBTAGGER_HOME", home_.path().toUtf8());
    ResetProgramFolder();
    ResetSettingsRecord();
    LoadSettings();
  }
  void TearDown() override {
    w_.reset();
    FreeSettings();
  }

  QTemporaryDir home_, music_;
  QString album_;
  std::unique_ptr<TfrmMain> w_;
};

}  // namespace zeb
