#pragma once
// Small tagged audio files and a library database in a temporary folder, for the library tests.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <functional>

#include "app/base/event_log.h"
#include "app/base/messages.h"
#include "app/base/paths.h"
#include "app/base/settings.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "library/lib_db.h"
#include "library/lib_updater.h"
#include "library/lib_volume.h"

namespace zeb::test {

// The smallest MP3 fixture: a few frames of an MPEG 2.5 tone.
inline const QString kSmallMp3 = QStringLiteral(ZEB_TEST_DATA "/mp3/mpeg25_8k.mp3");

// A few bytes a JPEG reader recognises as one.
inline QByteArray JpegBytes(char fill = 'x') { return QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(32, fill); }

class LibFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("ZEBTAGGER_HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));
    ResetProgramFolder();
    ResetSettingsRecord();
    InitMessages(false, QString());
    LogEntries().clear();
    music = dir.filePath(QStringLiteral("music"));
    QDir().mkpath(music);
    ASSERT_TRUE(lib.Open(dir.filePath(QStringLiteral("zeb.db")))) << qPrintable(lib.LastError());
  }
  void TearDown() override {
    lib.Close();
    ResetSettingsRecord();
    qunsetenv("ZEBTAGGER_HOME");
    ResetProgramFolder();
  }

  // A copy of the fixture at music/relative with the tag values set by edit.
  QString Track(const QString& relative, const QString& artist, const QString& album, const QString& title,
                const std::function<void(TUNItag&)>& edit = {}) {
    const QString file = music + u'/' + relative;
    QDir().mkpath(QFileInfo(file).path());
    QFile::remove(file);
    EXPECT_TRUE(QFile::copy(kSmallMp3, file));
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    TUNItag tag;
    EXPECT_TRUE(tag.ReadFromFile(file));
    tag.FieldSet(fldArtist, artist);
    tag.FieldSet(fldAlbum, album);
    tag.FieldSet(fldTitle, title);
    if (edit) edit(tag);
    EXPECT_TRUE(tag.SaveToFile(2, false));
    return file;
  }

  // A run over the files: Init, the volume of the music folder, Add of each file.
  void Scan(TLIBUpdater& u, const QStringList& files) {
    const TLibDriveInfo d = LibDriveInfo(music);
    ASSERT_TRUE(u.Init());
    ASSERT_TRUE(u.SetVolume(LibVolumeMatching(lib, d.root, d.serial), d.root, d.serial, QString(), d.label, d.type,
                            QString()));
    for (const QString& f : files) u.Add(f);
    ASSERT_TRUE(u.Commit());
  }

  QVariant One(const QString& sql, const QVariantList& binds = {}) {
    QSqlQuery q(lib.Db());
    q.prepare(sql);
    for (const QVariant& v : binds) q.addBindValue(v);
    EXPECT_TRUE(q.exec()) << qPrintable(sql) << ": " << qPrintable(q.lastError().text());
    return q.next() ? q.value(0) : QVariant();
  }
  int Count(const QString& table) { return One(QStringLiteral("SELECT count(*) FROM ") + table).toInt(); }
  void Sql(const QString& sql) {
    QSqlQuery q(lib.Db());
    ASSERT_TRUE(q.exec(sql)) << qPrintable(sql) << ": " << qPrintable(q.lastError().text());
  }

  QTemporaryDir dir;
  QString music;
  TdmLIB lib;
};

}  // namespace zeb::test
