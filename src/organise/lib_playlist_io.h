#pragma once
// The library's playlists and grid as files: a playlist file imported into a library playlist, and
// library rows exported as a playlist (M3U, M3U8, PLS) or as a table (HTML, spreadsheet, CSV, text).
// The database side is library/lib_playlists; the formats are playlist_files and export_tag_list.
#include <QString>
#include <QStringList>

#include "library/lib_playlists.h"
#include "organise/export_tag_list.h"

namespace zeb {

class TdmLIB;

// The save dialog's filters of the library export, in the order of TExportFormat from efM3U.
QStringList LibraryExportFilters();
// The open dialog's filters of the playlist import.
QStringList LibraryImportFilters();
// The extension a library export gets: ".m3u", ".m3u8", ".pls", ".html", ".xls", ".csv", ".txt".
QString LibraryExportExtension(TExportFormat f);
// path with the format's extension appended unless it ends with it (an HTML name may end in ".htm").
QString WithLibraryExportExtension(const QString& path, TExportFormat f);

// Reads the playlist file (M3U, M3U8, PLS, WPL, ASX) and adds its tracks to playlist plsId. Entries
// that are no file are logged by the reader, files not in the library are logged as "N/A", entries
// already in the playlist are skipped. False with *error when the file cannot be read or the
// database refuses.
bool ImportPlaylistFile(TdmLIB& lib, int plsId, const QString& path, TLibPlaylistImport* result, QString* error = nullptr);

// Writes files as a playlist (f one of efM3U, efM3U8, efPLS) or table as a table, to path with the
// format's extension forced, as one journalled batch. Returns the number of entries (table rows)
// written, 0 when there was nothing to write (nothing written), -1 with *error on a write error.
// *written receives the final name.
int ExportLibraryRows(const QString& path, TExportFormat f, const QStringList& files, const TExportTable& table,
                      QString* written = nullptr, QString* error = nullptr);

}  // namespace zeb
