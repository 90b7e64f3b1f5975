#pragma once
// A settings folder of its own with the shipped example scripts, tagged copies of the MP3 fixtures,
// and a script run over a working list.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>

#include "app/base/event_log.h"
#include "app/base/messages.h"
#include "app/base/paths.h"
#include "app/base/settings.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "script/host/script_host.h"
#include "workbench/working_list.h"

namespace zeb::testing {

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    home = dir.filePath(QStringLiteral("home/"));
    qputenv("ZEBTAGGER_HOME", home.toUtf8());
    ResetProgramFolder();
    ResetSettingsRecord();
    InitMessages(false, QString());
    SetLogSink(nullptr);
    LogEntries().clear();
    ScriptDialogs() = TScriptDialogs();
    ASSERT_TRUE(QDir().mkpath(ScriptFolder()));
    const QDir shipped(QStringLiteral(ZEB_BUILD_DIR "/bin/Scripts"));
    for (const QString& name : shipped.entryList(QDir::Files))
      ASSERT_TRUE(QFile::copy(shipped.filePath(name), ScriptFolder() + name));
  }
  void TearDown() override {
    UninstallScriptHost();
    ScriptDialogs() = TScriptDialogs();
    qunsetenv("ZEBTAGGER_HOME");
    ResetProgramFolder();
    ResetSettingsRecord();
  }

  // A copy of an MP3 fixture with the given fields written to it.
  QString Tagged(const QString& name, const std::map<int, QString>& fields,
                 const QString& fixture = QStringLiteral("mp3/cbr128_stereo_44k.mp3")) {
    const QString to = dir.filePath(name);
    QDir().mkpath(QFileInfo(to).path());
    EXPECT_TRUE(QFile::copy(QStringLiteral(ZEB_TEST_DATA "/") + fixture, to));
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!fields.empty()) {
      TUNItag t;
      EXPECT_TRUE(t.ReadFromFile(to));
      for (const auto& [i, v] : fields) t.FieldSet(i, v);
      EXPECT_TRUE(t.SaveToFile());
    }
    return to;
  }

  // Lists the files as rows, in this order.
  void ListFiles(TWorkingList& list, const QStringList& files) {
    for (const QString& f : files) {
      ASSERT_TRUE(list.Tag().ReadFromFile(f));
      list.TagRow(f, 0);
    }
  }

  // Compiles and runs src as a script of kind over list; the ShowMessage texts joined by "|", or the
  // last result line when the run did not succeed.
  QString Run(const QString& src, int kind = skTag, TWorkingList* list = nullptr, QStringList* lines = nullptr) {
    TScriptHost host(kind, list ? &list->Tag() : &tag);
    host.list = list;
    host.SetStringList(lines);
    QStringList out;
    host.onOutput = [&out](const QString& s) { out << s; };
    host.SetText(src);
    if (!host.CompileScript(true)) return host.Results().join(u'\n');
    if (host.Results().last() != QLatin1String("Succesfully executed")) return host.Results().last();
    return out.join(u'|');
  }

  QTemporaryDir dir;
  QString home;
  TUNItag tag;
};

}  // namespace zeb::testing
