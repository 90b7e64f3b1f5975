// Several values in one field ("A;B") through every path of the command line that writes or stores
// tags: write --set, update --template (templates and the batch Update), a tag script through gTag,
// and the library updater. Each format that holds several values gets them as several values (as
// another tagger sees them); ID3v2.3, which this program writes, holds them as one ";"-joined text.
#include "cli/cli_run.h"
#include "multi_value_formats.h"
#include "test_files.h"
#include "workbench/tag_peer.h"
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

using TFormat = TMultiValueFormat;

class CliMultiValues : public ::testing::TestWithParam<TFormat> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(QFile::exists(kCli)) << "build the zebtagger-cli target first";
    folder_ = dir_.filePath(QStringLiteral("music"));
    ASSERT_TRUE(QDir().mkpath(folder_));
    file_ = folder_ + QStringLiteral("/track.") + QString::fromLatin1(GetParam().ext);
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZEB_TEST_DATA "/") + QString::fromLatin1(GetParam().fixture), file_));
    QFile::setPermissions(file_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
  TCliRun Run(const QStringList& args) { return RunCli(args, dir_.filePath(QStringLiteral("home"))); }
  QString OurArtist() {
    const TCliRun r = Run({QStringLiteral("read"), file_});
    EXPECT_EQ(r.rc, 0) << r.err.constData();
    return QJsonDocument::fromJson(r.out).array()[0].toObject()[QStringLiteral("fields")].toObject()
        [QStringLiteral("Artist")].toString();
  }
  // Our reading gives the values joined with ";", the peer's its own way.
  void ExpectArtists(const QString& a, const QString& b) {
    EXPECT_EQ(OurArtist(), a + u';' + b);
    EXPECT_EQ(PeerTags(file_).Value(QString::fromUtf8(GetParam().peerKey)),
              a + QString::fromLatin1(GetParam().joiner) + b);
  }
  QTemporaryDir dir_;
  QString folder_, file_;
};

TEST_P(CliMultiValues, EveryPathKeepsBothValues) {
  TCliRun r = Run({QStringLiteral("write"), file_, QStringLiteral("--set"), QStringLiteral("Artist=A;B")});
  ASSERT_EQ(r.rc, 0) << r.err.constData();
  ExpectArtists(QStringLiteral("A"), QStringLiteral("B"));

  r = Run({QStringLiteral("update"), folder_, QStringLiteral("--template"), QStringLiteral("Artist=C;D"),
           QStringLiteral("--mode"), QStringLiteral("tags")});
  ASSERT_EQ(r.rc, 0) << r.err.constData();
  ExpectArtists(QStringLiteral("C"), QStringLiteral("D"));

  const QString script = dir_.filePath(QStringLiteral("s.sct"));
  WriteAll(script,
           "begin\n"
           "  if tg_Init then\n"
           "    repeat\n"
           "      if gTag.ReadFromFile(tg_GetFileName) then begin\n"
           "        gTag.FieldSet(2, 'E;F');\n"
           "        gTag.SaveToFile(0, false);\n"
           "      end;\n"
           "    until not tg_Skip;\n"
           "end.");
  r = Run({QStringLiteral("script"), script, folder_});
  ASSERT_EQ(r.rc, 0) << r.err.constData();
  ExpectArtists(QStringLiteral("E"), QStringLiteral("F"));

  // The library stores what the file holds: one artist whose name holds both values.
  r = Run({QStringLiteral("library"), QStringLiteral("add"), folder_});
  ASSERT_EQ(r.rc, 0) << r.err.constData();
  r = Run({QStringLiteral("library"), QStringLiteral("list")});
  ASSERT_EQ(r.rc, 0) << r.err.constData();
  const QJsonObject row = QJsonDocument::fromJson(r.out.trimmed().split('\n').value(0)).object();
  EXPECT_EQ(row[QStringLiteral("art.name")].toString(), QStringLiteral("E;F")) << r.out.constData();
}

INSTANTIATE_TEST_SUITE_P(Formats, CliMultiValues, ::testing::ValuesIn(kMultiValueFormats),
                         [](const auto& info) { return std::string(info.param.ext); });

}  // namespace
