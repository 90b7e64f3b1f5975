#pragma once
// The working list written out as a playlist or as a table (HTML, spreadsheet XML, CSV, text). Cell
// texts are tag values and file names, so every format escapes them: HTML is encoded, CSV fields are
// quoted where needed and guarded against formula execution, tabs and line breaks of plain text
// become blanks.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace zeb {

class TWorkingList;

enum TExportFormat { efNone = 0, efM3U, efM3U8, efPLS, efHTML, efXLS, efCSV, efTXT };

// The format named by a word of the command line or an extension ("csv", "html", "htm", "xml",
// "xls", "txt", "m3u", "m3u8", "pls"; any case, a leading "." allowed); efNone for anything else.
TExportFormat ExportFormatFromName(const QString& word);
bool IsPlaylistExport(TExportFormat f);
// ".htm", ".xls", ".csv", ".txt", or the playlist's extension.
QString ExportExtension(TExportFormat f);
// The filters of the save dialog, in the order of TExportFormat from efM3U.
QStringList ExportDialogFilters();
// The dialog filter of a format (one of ExportDialogFilters) and back.
TExportFormat ExportFormatFromFilter(const QString& filter);

struct TExportTable {
  QStringList headers;
  std::vector<QStringList> rows;
};

// The table of the grid: the given columns (in display order) of the given rows (1-based, in grid
// order). Check-box cells give "1" or "0", the "#" column the row number.
TExportTable TableFromWorkingList(const TWorkingList& list, const std::vector<int>& columns, const std::vector<int>& rows);
// The columns a grid shows by default: all but "#" and the hidden ones.
std::vector<int> DefaultExportColumns();

// One CSV field: quoted when it holds the delimiter, a quote or a line break (inner quotes doubled);
// a text that a spreadsheet would run as a formula (starting with "=", "+", "-", "@", a tab or a
// carriage return) is prefixed with "'" and quoted.
QString CsvField(const QString& text, QChar delimiter = u',');

QByteArray ExportHtml(const TExportTable& t);
QByteArray ExportSpreadsheetXml(const TExportTable& t);
QByteArray ExportCsv(const TExportTable& t);
QByteArray ExportText(const TExportTable& t);
QByteArray ExportTableBytes(const TExportTable& t, TExportFormat f);

// Writes the export of list to path, with the format's extension appended unless path has it already.
// Playlists list the processable ones of the given rows (with selected, in row mode, the selected
// ones), tables the given columns and rows. Runs as a journalled batch (an export replacing a file can be undone). Returns false with
// *error set when nothing was written; *written receives the final name.
bool ExportWorkingList(TWorkingList& list, const QString& path, TExportFormat f, const std::vector<int>& columns,
                       const std::vector<int>& rows, QString* written = nullptr, QString* error = nullptr,
                       const std::function<bool(int row)>& selected = {});

}  // namespace zeb
