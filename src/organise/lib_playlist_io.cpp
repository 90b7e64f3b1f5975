/*
 * Bridges the library's playlists and grid to files. Importing reads a playlist file with
 * ParsePlayListFile and hands the resolved files to ImportPlaylistEntries. Exporting fixes the
 * target name's extension first, then writes either a playlist through SavePlayList or a table
 * through ExportTableBytes and SafeWriteFile, inside one journal batch.
 */
#include "organise/lib_playlist_io.h"

#include <QFileInfo>

#include "app/base/journal.h"
#include "app/base/messages.h"
#include "app/base/safe_file.h"
#include "organise/playlist_files.h"

namespace zeb {

QStringList LibraryExportFilters() {
  return {QStringLiteral("m3u (*.m3u)"),           QStringLiteral("Unicode m3u (*.m3u8)"), QStringLiteral("Pls (*.pls)"),
          QStringLiteral("HTML files (*.htm *.html)"), QStringLiteral("XLS files (*.xls)"), QStringLiteral("CSV (*.csv)"),
          QStringLiteral("Text (*.txt)")};
}

QStringList LibraryImportFilters() {
  return {QStringLiteral("Playlist files (*.m3u *.m3u8 *.pls *.wpl *.asx)"), QStringLiteral("m3u files (*.m3u)"),
          QStringLiteral("m3u8 files (*.m3u8)"), QStringLiteral("pls files (*.pls)"), QStringLiteral("wpl files (*.wpl)"),
          QStringLiteral("asx files (*.asx)")};
}

QString LibraryExportExtension(TExportFormat f) {
  // HTML gets ".html" here; every other format takes ExportExtension's answer unchanged.
  return f == efHTML ? QStringLiteral(".html") : ExportExtension(f);
}

QString WithLibraryExportExtension(const QString& path, TExportFormat f) {
  // For HTML, "list.htm" and "list.html" are kept as they are, and "list" becomes "list.html". For
  // CSV, "a.CSV" is kept because the test ignores case, while "a.txt" becomes "a.txt.csv".
  if (f == efHTML && (path.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive) ||
                      path.endsWith(QLatin1String(".html"), Qt::CaseInsensitive)))
    return path;
  const QString ext = LibraryExportExtension(f);
  return path.endsWith(ext, Qt::CaseInsensitive) ? path : path + ext;
}

bool ImportPlaylistFile(TdmLIB& lib, int plsId, const QString& path, TLibPlaylistImport* result, QString* error) {
  bool readable = false;
  const QStringList files = ParsePlayListFile(path, nullptr, &readable);
  if (!readable) {
    if (error) *error = path + QStringLiteral("\r\n") + GetMsg(QStringLiteral("msgFNEX"));
    return false;
  }
  return ImportPlaylistEntries(lib, plsId, files, result, error);
}

int ExportLibraryRows(const QString& path, TExportFormat f, const QStringList& files, const TExportTable& table,
                      QString* written, QString* error) {
  // An empty extension marks a format this export does not handle, so nothing is written.
  if (LibraryExportExtension(f).isEmpty()) {
    if (error) *error = QStringLiteral("unknown export format");
    return -1;
  }
  const QString target = WithLibraryExportExtension(path, f);
  if (written) *written = target;
  // *written is already set here, but with nothing to write no batch is opened and no file is
  // touched.
  if (IsPlaylistExport(f) ? files.isEmpty() : table.rows.empty()) return 0;
  BeginBatch(QStringLiteral("Export ") + QFileInfo(target).fileName());
  int n = 0;
  QString why;
  if (IsPlaylistExport(f)) {
    // Every playlist format other than M3U and M3U8 is written as PLS.
    const TPlaylistKind kind = f == efM3U ? pkM3U : f == efM3U8 ? pkM3U8 : pkPLS;
    n = SavePlayList(target, files, PlaylistOptionsFromSettings(kind), nullptr, &why);
  } else {
    // A successful table write counts every table row as written.
    n = SafeWriteFile(target, ExportTableBytes(table, f), &why) ? int(table.rows.size()) : -1;
  }
  EndBatch();
  if (n < 0 && error) *error = why;
  return n;
}

}  // namespace zeb
