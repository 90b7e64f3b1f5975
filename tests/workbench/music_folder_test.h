#pragma once
// The set-up the batch-job tests share: the message texts in place before any tag is made, a
// settings folder of the test's own (the batch journal lives there, and test programs run side by
// side) and an empty music folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include "app/base/event_log.h"
#include "app/base/messages.h"
#include "app/base/paths.h"
#include "app/base/settings.h"

namespace zeb {

// The tag loads its message texts when it is made: the defaults must be in place first.
struct TDefaultsFirst {
  TDefaultsFirst() {
    ResetSettingsRecord();
    InitMessages(false, QString());
  }
};

class MusicFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogSink(nullptr);
    LogEntries().clear();
    ASSERT_TRUE(dir_.isValid());
    qputenv("ZEBTAGGER_HOME", (dir_.path() + QStringLiteral("/home")).toUtf8());
    ResetProgramFolder();
    root_ = dir_.path() + QStringLiteral("/music");
    ASSERT_TRUE(QDir().mkpath(root_));
  }
  void TearDown() override { ResetSettingsRecord(); }

  TDefaultsFirst defaults_;  // first: the members of the tests make tags
  QTemporaryDir dir_;
  QString root_;
};

}  // namespace zeb
