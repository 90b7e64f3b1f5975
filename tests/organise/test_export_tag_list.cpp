// Exports of the grid hold hostile tag text: each format must keep it a value, read back by a
// program that did not write it.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QXmlStreamReader>

#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "organise/export_tag_list.h"
#include "test_files.h"
#include "workbench/music_folder_test.h"
#include "workbench/working_list.h"

namespace zeb {
namespace {

// Each value tests one kind of escaping: a delimiter, quotes, LF and CRLF breaks, the formula
// leaders = + - @, a tab, markup with an ampersand and apostrophes, and a non-ASCII letter.
const QStringList kHostile = {QStringLiteral("a,b"),        QStringLiteral("say \"hi\""),
                              QStringLiteral("line1\nline2\r\nline3"), QStringLiteral("=cmd|' /C calc'!A0"),
                              QStringLiteral("+1"),          QStringLiteral("-2"),
                              QStringLiteral("@SUM(A1)"),    QStringLiteral("tab\there"),
                              QStringLiteral("<script>alert(1)</script> & 'x'"), QStringLiteral("plain \u00e9")};

// Returns a header row of h0, h1 and so on, one row of the hostile values, and one row of empty
// strings of the same width. The empty row checks that blank cells still keep their columns.
TExportTable HostileTable() {
  TExportTable t;
  for (int i = 0; i < kHostile.size(); ++i) t.headers << QStringLiteral("h%1").arg(i);
  t.rows.push_back(kHostile);
  t.rows.push_back(QStringList(kHostile.size(), QString()));
  return t;
}

TEST(ExportTagListTest, CsvReadsBackThroughPythonsCsvModule) {
  const QString python = QStringLiteral("/usr/bin/python3");
  ASSERT_TRUE(QFile::exists(python)) << "python3 is needed to read the CSV back";
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/out.csv");
  // The file is read back by Python's csv module, a reader other than the exporter. With the
  // utf-8-sig encoding, the reader drops a leading byte order mark if one is there.
  WriteAll(path, ExportCsv(HostileTable()));
  QProcess p;
  p.start(python, {QStringLiteral("-c"),
                   QStringLiteral("import csv,json,sys\n"
                                  "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                                  "  print(json.dumps(list(csv.reader(f))))\n"),
                   path});
  ASSERT_TRUE(p.waitForFinished(30000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
  const QJsonArray rows = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
  // Three records: the header, the hostile row and the empty row.
  ASSERT_EQ(rows.size(), 3);
  const QJsonArray cells = rows[1].toArray();
  ASSERT_EQ(cells.size(), kHostile.size());
  for (int i = 0; i < kHostile.size(); ++i) {
    const QString cell = cells[i].toString();
    SCOPED_TRACE(kHostile[i].toStdString());
    const QChar first = kHostile[i][0];
    const bool formula = first == u'=' || first == u'+' || first == u'-' || first == u'@';
    // a formula is guarded by a leading apostrophe, everything else comes back as it was
    EXPECT_EQ(cell, formula ? u'\'' + kHostile[i] : kHostile[i]);
  }
  // The empty row must still have one cell for each column.
  EXPECT_EQ(rows[2].toArray().size(), kHostile.size());
}

TEST(ExportTagListTest, HtmlSpreadsheetAndTextKeepCellsAsText) {
  const TExportTable t = HostileTable();
  const QByteArray html = ExportHtml(t);
  EXPECT_FALSE(html.contains("<script>"));
  EXPECT_TRUE(html.contains("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &#39;x&#39;"));
  // Each line break becomes a <br> tag, for LF and CRLF alike.
  EXPECT_TRUE(html.contains("line1<br>line2<br>line3"));

  // the spreadsheet is well-formed XML whose cells hold the values
  QXmlStreamReader xml(ExportSpreadsheetXml(t));
  QStringList data;
  while (!xml.atEnd())
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("Data"))
      data << xml.readElementText();
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  // Three rows of Data elements: headers, hostile values and empties.
  ASSERT_EQ(data.size(), 3 * kHostile.size());
  QStringList expected = kHostile;
  expected[2] = QStringLiteral("line1\nline2\nline3");  // line breaks as an XML reader gives them
  EXPECT_EQ(data.mid(kHostile.size(), kHostile.size()), expected);

  // text: one line per row, one tab between cells
  const QList<QByteArray> lines = ExportText(t).split('\n');
  ASSERT_EQ(lines.size(), 4);  // header, two rows, the empty rest after the last break
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i].count('\t'), kHostile.size() - 1);
  // Each control character becomes a space. "line1\nline2\r\nline3" therefore turns into "line1
  // line2  line3", with two spaces where \r\n stood.
  EXPECT_TRUE(lines[1].contains("\tline1 line2  line3\t"));
  EXPECT_TRUE(lines[1].contains("\ttab here\t"));
}

// Names are matched without regard to case and may start with a dot. "xml" selects the XLS
// spreadsheet format, and unknown or empty names give efNone.
TEST(ExportTagListTest, FormatNames) {
  const std::pair<const char*, TExportFormat> cases[] = {
      {"csv", efCSV}, {"HTML", efHTML}, {"htm", efHTML}, {"xml", efXLS}, {".xls", efXLS}, {"txt", efTXT},
      {"m3u8", efM3U8}, {"m3u", efM3U}, {"pls", efPLS}, {"doc", efNone}, {"", efNone}};
  for (const auto& [word, format] : cases) EXPECT_EQ(ExportFormatFromName(QString::fromLatin1(word)), format) << word;
  // Each save-dialog filter must map back to a format whose extension it lists.
  for (const QString& filter : ExportDialogFilters())
    EXPECT_TRUE(filter.contains(u'*' + ExportExtension(ExportFormatFromFilter(filter)))) << filter.toStdString();
}

class ExportWorkingListTest : public MusicFolderTest {};

TEST_F(ExportWorkingListTest, GridOfRowsWithAScriptTitle) {
  const QString file = root_ + QStringLiteral("/a.mp3");
  ASSERT_TRUE(QFile::copy(QStringLiteral(ZEB_TEST_DATA "/mp3/cbr128_stereo_44k.mp3"), file));
  // The copied test file may arrive read-only, so it is made writable for the owner before its tag
  // is read.
  QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
  TUNItag tag;
  TWorkingList list(tag);
  ASSERT_TRUE(tag.ReadFromFile(file));
  tag.FieldSet(fldTitle, QStringLiteral("<script>alert(1)</script>"));
  list.TagRow(file, 0);
  QString written, error;
  // The list is exported as HTML with the default columns and row 1 only. The path is given
  // without an extension, and written returns it with ".htm" added.
  ASSERT_TRUE(ExportWorkingList(list, root_ + QStringLiteral("/grid"), efHTML, DefaultExportColumns(), {1}, &written, &error))
      << error.toStdString();
  EXPECT_EQ(written, root_ + QStringLiteral("/grid.htm"));
  const QByteArray html = ReadAll(written);
  EXPECT_TRUE(html.contains("&lt;script&gt;alert(1)&lt;/script&gt;"));
  EXPECT_FALSE(html.contains("<script>"));
  // a playlist export lists the row's file
  ASSERT_TRUE(ExportWorkingList(list, root_ + QStringLiteral("/grid"), efM3U8, {}, {1}, &written, &error));
  EXPECT_TRUE(ReadAll(written).contains(QFile::encodeName(file)));
}

}  // namespace
}  // namespace zeb
