#pragma once
// Music folders for the restructure and duplicate tests: small MP3 files (a fixture's frames with an
// ID3v1 tag written by hand), snapshots of whole folder trees to compare byte for byte, and a
// settings folder of the test's own, where the batch journal lives.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

#include "app/base/journal.h"
#include "app/base/settings.h"
#include "test_files.h"
#include "workbench/music_folder_test.h"

namespace zeb {

inline QString Fixture(const QString& name) { return QStringLiteral(ZEB_TEST_DATA "/") + name; }

// A field of an ID3v1 tag: the text, padded with zero bytes.
inline QByteArray Id3v1Field(const QString& text, int size) {
  QByteArray b = text.toLatin1().left(size);
  b.append(QByteArray(size - b.size(), '\0'));
  return b;
}

// An MP3 file: the frames of a fixture (audioSeed != 0 changes one byte inside the audio, so two
// files of one size hold different audio) followed by an ID3v1 tag with artist, album and title.
inline void MakeMp3(const QString& path, const QString& artist, const QString& album, const QString& title,
                    int audioSeed = 0, const QString& fixture = QStringLiteral("mp3/cbr64_mono_44k.mp3")) {
  QDir().mkpath(QFileInfo(path).path());
  QByteArray bytes = ReadAll(Fixture(fixture));
  ASSERT_FALSE(bytes.isEmpty());
  if (audioSeed != 0) bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ audioSeed);
  bytes += "TAG" + Id3v1Field(title, 30) + Id3v1Field(artist, 30) + Id3v1Field(album, 30) + Id3v1Field("2001", 4) +
           Id3v1Field(QString(), 30) + QByteArray(1, char(255));
  WriteAll(path, bytes);
}

inline void MakeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  WriteAll(path, bytes);
}

// Every entry under folder: a file's bytes, "<dir>" for a folder, "-> target" for a link.
inline QMap<QString, QByteArray> Snapshot(const QString& folder) {
  QMap<QString, QByteArray> out;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString p = it.next();
    const QFileInfo info = it.fileInfo();
    const QString rel = p.mid(folder.size() + 1);
    if (info.isSymLink()) out.insert(rel, "-> " + info.symLinkTarget().toUtf8());
    else if (info.isDir()) out.insert(rel, "<dir>");
    else out.insert(rel, ReadAll(p));
  }
  return out;
}

inline QStringList Keys(const QMap<QString, QByteArray>& m) { return m.keys(); }

class OrganiseTest : public MusicFolderTest {
 protected:
  // The settings files follow the test's own home (presets, page state), not an earlier test's.
  void SetUp() override {
    MusicFolderTest::SetUp();
    CloseSettingsFiles();
  }
  void TearDown() override {
    if (BatchActive()) EndBatch();
    MusicFolderTest::TearDown();
  }
  QString Path(const QString& rel) const { return root_ + u'/' + rel; }
};

}  // namespace zeb
