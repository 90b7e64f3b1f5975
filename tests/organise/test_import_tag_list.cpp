// The delimited import: splitting, mapping, and what it may do to the rows and the new names.
#include <QDir>
#include <QFile>

#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "organise/export_tag_list.h"
#include "organise/import_tag_list.h"
#include "test_files.h"
#include "workbench/music_folder_test.h"
#include "workbench/working_list.h"

namespace zeb {
namespace {

// Blank lines are dropped, a doubled qualifier inside a quoted field yields one quote, and a
// quoted CRLF stays in the value. A null qualifier leaves quotes as plain text.
TEST(ImportTagListTest, SplitsRecordsHonouringTheQualifier) {
  struct TCase {
    const char* name;
    QString text;
    QChar delimiter, qualifier;
    std::vector<QStringList> expected;
  };
  const TCase cases[] = {
      {"semicolons", QStringLiteral("a;b;c\r\n\r\n1;;3\n"), u';', u'"', {{"a", "b", "c"}, {"1", "", "3"}}},
      {"tabs", QStringLiteral("a\tb, c\n1\t2"), u'\t', u'"', {{"a", "b, c"}, {"1", "2"}}},
      {"quoted delimiter, quotes and breaks", QStringLiteral("\"x;y\";\"say \"\"hi\"\"\";\"l1\r\nl2\"\n"), u';', u'"',
       {{"x;y", "say \"hi\"", "l1\r\nl2"}}},
      {"no qualifier", QStringLiteral("\"a\";b"), u';', QChar(), {{"\"a\"", "b"}}},
      {"trailing delimiter gives an empty last field", QStringLiteral("a;b;"), u';', u'"', {{"a", "b", ""}}},
  };
  for (const TCase& c : cases) EXPECT_EQ(ReadDelimitedRecords(c.text, c.delimiter, c.qualifier), c.expected) << c.name;
  QChar d;
  // An empty delimiter text is refused. "/t" stands for a tab, and with several characters only
  // the first is used.
  EXPECT_FALSE(DelimiterChar(QString(), &d));
  ASSERT_TRUE(DelimiterChar(QStringLiteral("/t"), &d));
  EXPECT_EQ(d, u'\t');
  ASSERT_TRUE(DelimiterChar(QStringLiteral(",;"), &d));
  EXPECT_EQ(d, u',');
}

TEST(ImportTagListTest, HeaderFieldsMapByWildcardCaption) {
  TDefaultsFirst captions;
  std::vector<TImportMapRow> rows = ImportMappingRows();
  ASSERT_FALSE(rows.empty());
  const QString artist = ColumnCaption(ColumnOfField(fldArtist));
  const QString title = ColumnCaption(ColumnOfField(fldTitle));
  // Header names map by caption: "Art*" matches as a wildcard, "TITLE" matches without regard to
  // case, and the File caption matches directly. "Zzz" matches nothing, so every other row keeps
  // kImportKeep, and source is the header's index.
  AutoMapImport(rows, {QStringLiteral("Art*"), QStringLiteral("TITLE"), ColumnCaption(col::File), QStringLiteral("Zzz")});
  for (const TImportMapRow& r : rows) {
    if (r.caption == artist) EXPECT_EQ(r.source, 0);
    else if (r.caption == title) EXPECT_EQ(r.source, 1);
    else if (r.column == col::File) EXPECT_EQ(r.source, 2);
    else EXPECT_EQ(r.source, kImportKeep) << r.caption.toStdString();
  }
}

// Two copies of the same MP3 are saved with titles "old a.mp3" and "old b.mp3" and the artist
// "Artist". Later tests can then tell imported values from stored ones.
class ImportRowsTest : public MusicFolderTest {
 protected:
  void SetUp() override {
    MusicFolderTest::SetUp();
    for (const char* name : {"a.mp3", "b.mp3"}) {
      const QString f = root_ + u'/' + QLatin1String(name);
      ASSERT_TRUE(QFile::copy(QStringLiteral(ZEB_TEST_DATA "/mp3/cbr128_stereo_44k.mp3"), f));
      QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner);
      ASSERT_TRUE(tag_.ReadFromFile(f));
      tag_.FieldSet(fldTitle, QStringLiteral("old ") + QLatin1String(name));
      tag_.FieldSet(fldArtist, QStringLiteral("Artist"));
      ASSERT_TRUE(tag_.SaveToFile());
      files_ << f;
    }
  }
  // A mapping of the header "file;title;new;artist" onto file, title, new name and artist.
  std::vector<TImportMapRow> Mapping(bool mapFile = true, int artistSource = 3) {
    std::vector<TImportMapRow> rows = ImportMappingRows();
    for (TImportMapRow& r : rows) {
      if (r.column == col::File && mapFile) r.source = 0;
      if (r.column == ColumnOfField(fldTitle)) r.source = 1;
      if (r.column == col::NewName) r.source = 2;
      if (r.column == ColumnOfField(fldArtist)) r.source = artistSource;
    }
    return rows;
  }
  // Writes the text as UTF-8 and loads it with the given delimiter and a double-quote qualifier. A
  // failed load is recorded as a test failure with the loader's error.
  TTagListImport Load(const QString& text, const QString& delimiter = QStringLiteral(";")) {
    const QString path = root_ + QStringLiteral("/list.csv");
    WriteAll(path, text.toUtf8());
    TTagListImport imp;
    QString error;
    EXPECT_TRUE(imp.Load(path, delimiter, QStringLiteral("\""), &error)) << error.toStdString();
    return imp;
  }

  TUNItag tag_;
  QStringList files_;
};

TEST_F(ImportRowsTest, UnmappedFileLeavesTheRowsAndTheirEditsAlone) {
  TWorkingList list(tag_);
  ASSERT_TRUE(tag_.ReadFromFile(files_[0]));
  list.TagRow(files_[0], 0);
  list.EditCell(1, ColumnOfField(fldTitle), QStringLiteral("unsaved edit"));
  TTagListImport imp = Load(QStringLiteral("file;title;new;artist\nb.mp3;T;N;A\n"));
  QString error;
  // Parse returns -1 with the error when File is unmapped. The existing row and its unsaved edit
  // must stay as they were.
  EXPECT_EQ(imp.Parse(list, Mapping(false), &error), -1);
  EXPECT_EQ(error, QStringLiteral("Original File is not mapped to any column!"));
  ASSERT_EQ(list.RowCount(), 1);
  EXPECT_EQ(list.Cell(1, ColumnOfField(fldTitle)), QStringLiteral("unsaved edit"));
  EXPECT_TRUE(list.RowModified(1));
  // and an empty delimiter is refused before anything is read
  TTagListImport none;
  EXPECT_FALSE(none.Load(root_ + QStringLiteral("/list.csv"), QString(), QStringLiteral("\""), &error));
  // A missing file is reported with a message that begins with CRLF-terminated text.
  EXPECT_FALSE(none.Load(root_ + QStringLiteral("/missing.csv"), QStringLiteral(";"), QString(), &error));
  EXPECT_TRUE(error.startsWith(QStringLiteral("File does not exist ?!\r\n")));
}

TEST_F(ImportRowsTest, ValuesFillRowsAndNewNamesFollowTheCellRules) {
  struct TCase {
    const char* value;
    const char* newName;  // nullptr: refused, the row keeps its own name
  };
  // New names are trimmed and given the row file's extension, so "  new  " becomes "new.mp3". A
  // slash is replaced by "-", while "." and ".." are refused and the row keeps b.mp3.
  const TCase cases[] = {{"  new  ", "new.mp3"},    {"../x", "..-x.mp3"}, {"..", nullptr},   {".", nullptr},
                         {"sub/dir", "sub-dir.mp3"}, {"keep.mp3", "keep.mp3"}};
  gVars().ren_illegal_action = 2;
  gVars().ren_illegal_repl = QStringLiteral("-");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.value);
    TWorkingList list(tag_);
    // The File column holds the full path of b.mp3, the title ends in a tab, and the artist cell
    // is empty.
    TTagListImport imp = Load(QStringLiteral("file;title;new;artist\n%1;New title\t;%2;\n").arg(files_[1], QLatin1String(c.value)));
    QString error;
    // Parse returns the number of rows filled, here one. kImportBlank for the artist clears it
    // rather than keeping the file's "Artist".
    ASSERT_EQ(imp.Parse(list, Mapping(true, kImportBlank), &error), 1) << error.toStdString();
    EXPECT_EQ(list.RowFile(1), files_[1]);
    EXPECT_EQ(list.Cell(1, ColumnOfField(fldTitle)), QStringLiteral("New title"));  // trailing control trimmed
    EXPECT_EQ(list.Cell(1, ColumnOfField(fldArtist)), QString());                   // <BLANK>
    EXPECT_EQ(list.Cell(1, col::NewName), c.newName ? QString::fromLatin1(c.newName) : QStringLiteral("b.mp3"));
    EXPECT_TRUE(list.RowModified(1));
  }
  // nothing reached the file
  ASSERT_TRUE(tag_.ReadFromFile(files_[1]));
  EXPECT_EQ(tag_.FieldGet(fldTitle), QStringLiteral("old b.mp3"));
  EXPECT_EQ(tag_.FieldGet(fldArtist), QStringLiteral("Artist"));
}

TEST_F(ImportRowsTest, ExportedCsvImportsBack) {
  TWorkingList list(tag_);
  for (const QString& f : files_) {
    ASSERT_TRUE(tag_.ReadFromFile(f));
    list.TagRow(f, 0);
  }
  list.EditCell(1, ColumnOfField(fldTitle), QStringLiteral("x, \"y\""));
  list.EditCell(2, ColumnOfField(fldTitle), QStringLiteral("=1+2"));
  QString written, error;
  // Exports both rows to CSV. The title with a comma and quotes must survive the round trip, and
  // "=1+2" gets the formula guard.
  ASSERT_TRUE(ExportWorkingList(list, root_ + QStringLiteral("/rows"), efCSV, DefaultExportColumns(), {1, 2}, &written, &error));
  TTagListImport imp;
  ASSERT_TRUE(imp.Load(written, QStringLiteral(","), QStringLiteral("\""), &error)) << error.toStdString();
  std::vector<TImportMapRow> mapping = ImportMappingRows();
  AutoMapImport(mapping, imp.Header());
  TWorkingList back(tag_);
  ASSERT_EQ(imp.Parse(back, mapping, &error), 2) << error.toStdString();
  EXPECT_EQ(back.Cell(1, ColumnOfField(fldTitle)), QStringLiteral("x, \"y\""));
  // The apostrophe added on export is read back as part of the value, so the imported title shows
  // it.
  EXPECT_EQ(back.Cell(2, ColumnOfField(fldTitle)), QStringLiteral("'=1+2"));  // the guard stays visible
  // With no new name given in the CSV, the row's new-name cell shows the file's own name.
  EXPECT_EQ(back.Cell(2, col::NewName), QStringLiteral("b.mp3"));
}

}  // namespace
}  // namespace zeb
