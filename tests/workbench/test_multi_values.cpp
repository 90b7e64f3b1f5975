// Several values in one field ("A;B") through the Edit page's paths that write: a grid edit written
// by Update, and Paste tag. Each format that holds several values gets them as several values, as
// python3-mutagen sees them; ID3v2.3, which this program writes, holds them as one ";"-joined text.
#include <gtest/gtest.h>

#include <QFile>

#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "multi_value_formats.h"
#include "test_files.h"
#include "workbench/batch_jobs.h"
#include "workbench/music_folder_test.h"
#include "workbench/tag_paste.h"
#include "workbench/tag_peer.h"
#include "workbench/working_list.h"

namespace zeb {
namespace {

using TFormat = TMultiValueFormat;

class MultiValues : public MusicFolderTest, public ::testing::WithParamInterface<TFormat> {
 protected:
  QString Copy(const QString& name) {
    const QString to = root_ + u'/' + name + u'.' + QString::fromLatin1(GetParam().ext);
    EXPECT_TRUE(QFile::copy(QStringLiteral(ZEB_TEST_DATA "/") + QString::fromLatin1(GetParam().fixture), to));
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return to;
  }
  int AddRow(const QString& file) {
    EXPECT_TRUE(tag_.ReadFromFile(file));
    list_.TagRow(file, 0);
    return list_.RowCount();
  }
  void ExpectArtists(const QString& file, const QString& a, const QString& b) {
    TUNItag t;
    ASSERT_TRUE(t.ReadFromFile(file));
    EXPECT_EQ(t.FieldGet(fldArtist), a + u';' + b);
    EXPECT_EQ(PeerTags(file).Value(QString::fromUtf8(GetParam().peerKey)),
              a + QString::fromLatin1(GetParam().joiner) + b);
  }

  TUNItag tag_;
  TWorkingList list_{tag_};
};

TEST_P(MultiValues, GridEditAndPasteTagKeepBothValues) {
  const QString edited = Copy(QStringLiteral("edited"));
  const int row = AddRow(edited);
  list_.SetCell(row, ColumnOfField(fldArtist), QStringLiteral("A;B"));
  list_.iUpdMode = umTags;
  TBatchJobs jobs(list_);
  ASSERT_TRUE(jobs.Run(bjUpdate, row));
  ExpectArtists(edited, QStringLiteral("A"), QStringLiteral("B"));
  EXPECT_EQ(list_.Cell(row, ColumnOfField(fldArtist)), QStringLiteral("A;B"));

  // The edited file is the source of a paste into a second one.
  const QString target = Copy(QStringLiteral("target"));
  const int targetRow = AddRow(target);
  TPasteTagOptions options;
  options.all = true;
  TPasteTags paste(list_);
  ASSERT_TRUE(paste.Run(edited, {{targetRow, target}}, options));
  EXPECT_EQ(paste.Written(), 1);
  ExpectArtists(target, QStringLiteral("A"), QStringLiteral("B"));
}

INSTANTIATE_TEST_SUITE_P(Formats, MultiValues, ::testing::ValuesIn(kMultiValueFormats),
                         [](const auto& info) { return std::string(info.param.ext); });

}  // namespace
}  // namespace zeb
