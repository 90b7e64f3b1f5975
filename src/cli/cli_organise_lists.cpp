// zebtagger-cli playlist, export and lyrics-pictures: playlist files, tag-list exports and the lyrics
// and pictures batch without a window.
#include <QDir>
#include <QFileInfo>

#include <cstdio>

#include "app/base/journal.h"
#include "cli/cli_commands.h"
#include "formats/tag_uni.h"
#include "organise/export_tag_list.h"
#include "organise/lyrics_pictures.h"
#include "organise/playlist_files.h"
#include "workbench/file_mask.h"
#include "workbench/working_list.h"

namespace zeb::cli {

namespace {

// The usage line that UsageError prints after every playlist error, whether it comes from
// RunPlaylist, PlaylistWrite or PlaylistRead.
const char kPlaylistUsage[] =
    "playlist takes write OUT.m3u8|OUT.m3u|OUT.pls PATH... [--relative] [--extended], or read FILE";
const char kExportUsage[] = "export takes FORMAT OUT PATH... (FORMAT: csv, html, xml, txt, m3u, m3u8, pls)";
const char kLyricsUsage[] = "lyrics-pictures takes export|remove|both PATH... --out DIR [--format FMT]";

// Each line goes to stdout as UTF-8 with a newline of its own, so that paths outside ASCII come
// out whole for scripts that read the output.
void Print(const QString& line) { std::fputs((line + u'\n').toUtf8().constData(), stdout); }

// The rows of PATHs: a folder gives its supported audio files, a file itself. False when a path is
// neither (reported on stderr).
bool FillList(TWorkingList& list, const QStringList& paths) {
  // A rejected path only clears ok. The remaining paths are still listed, so one bad argument
  // costs the exit status but not the whole run.
  bool ok = true;
  // All file types are scanned. bAppend makes each folder's scan add to the rows of the earlier
  // paths instead of replacing them.
  TScanOptions scan;
  scan.iFileType = kFileTypeAll;
  scan.bAppend = true;
  for (const QString& p : paths) {
    // Relative arguments are resolved against the current folder, so rows and FindFileRow deal in
    // full paths.
    const QString path = QFileInfo(p).absoluteFilePath();
    const QFileInfo info(path);
    if (info.isDir()) {
      list.Scan(path, scan, nullptr);
    } else if (info.isFile() && list.Tag().ReadFromFile(path)) {
      list.TagRow(path, list.FindFileRow(path));
    } else {
      // The message shows the argument as given, not the resolved path.
      std::fprintf(stderr, "zebtagger-cli: not an audio file or folder: %s\n", qPrintable(p));
      ok = false;
    }
  }
  return ok;
}

// Rows are numbered from 1 to RowCount. The vector is empty when the list is empty.
std::vector<int> AllRows(const TWorkingList& list) {
  std::vector<int> rows;
  for (int r = 1; r <= list.RowCount(); ++r) rows.push_back(r);
  return rows;
}

// Options may stand anywhere among the positional arguments. The first positional argument is OUT
// and the rest are PATHs.
int PlaylistWrite(const QStringList& args) {
  QStringList paths;
  TPlaylistWriteOptions o;
  o.extended = false;
  for (const QString& a : args) {
    if (a == QLatin1String("--relative")) o.pathForm = ppRelative;
    else if (a == QLatin1String("--extended")) o.extended = true;
    else if (a.startsWith(QLatin1String("--"))) return UsageError(QStringLiteral("unknown option '%1'").arg(a), kPlaylistUsage);
    else paths << a;
  }
  // OUT plus at least one PATH are needed: "write a.m3u" alone leaves one positional argument and
  // is a usage error.
  if (paths.size() < 2) return UsageError(QStringLiteral("playlist write needs OUT and at least one PATH"), kPlaylistUsage);
  const QString out = QFileInfo(paths.takeFirst()).absoluteFilePath();
  // The playlist kind comes from OUT's extension. For example, "list.txt" gives pkNone and is
  // refused before any path is scanned.
  o.kind = PlaylistKindOfName(out);
  if (o.kind == pkNone) return UsageError(QStringLiteral("OUT must end in .m3u8, .m3u or .pls"), kPlaylistUsage);
  TUNItag tag;
  TWorkingList list(tag);
  // A rejected path does not stop the write. It only turns the exit status to 1 at the end.
  const bool allOk = FillList(list, paths);
  QStringList files;
  // The playlist takes the files in row order.
  for (int r = 1; r <= list.RowCount(); ++r) files << list.RowFile(r);
  // The save is one journal batch captioned with the playlist's file name. EndBatch runs whatever
  // SavePlayList returns.
  BeginBatch(QStringLiteral("Playlist ") + QFileInfo(out).fileName());
  QString written, error;
  const int n = SavePlayList(out, files, o, &written, &error);
  EndBatch();
  // A count of zero or less is failure: nothing goes to stdout and the status is 1.
  if (n <= 0) return 1;
  // The output is the written path and the number of entries, separated by a tab.
  Print(written + u'\t' + QString::number(n));
  return allOk ? 0 : 1;
}

int PlaylistRead(const QStringList& args) {
  // Exactly one FILE is accepted.
  if (args.size() != 1) return UsageError(QStringLiteral("playlist read needs one FILE"), kPlaylistUsage);
  QStringList missing;
  bool readable = false;
  // Every entry ParsePlayListFile returns is printed. Entries it cannot resolve are collected in
  // missing, and readable stays false when the file itself could not be read.
  for (const QString& file : ParsePlayListFile(QFileInfo(args[0]).absoluteFilePath(), &missing, &readable)) Print(file);
  // The status is 0 only for a readable playlist with no missing entries.
  return readable && missing.isEmpty() ? 0 : 1;
}

}  // namespace

int RunPlaylist(const QStringList& args) {
  if (args.isEmpty()) return UsageError(QStringLiteral("playlist needs write or read"), kPlaylistUsage);
  // mid(1) drops the subcommand word, so the helpers see only their own arguments.
  if (args[0] == QLatin1String("write")) return PlaylistWrite(args.mid(1));
  if (args[0] == QLatin1String("read")) return PlaylistRead(args.mid(1));
  return UsageError(QStringLiteral("unknown playlist command '%1'").arg(args[0]), kPlaylistUsage);
}

int RunExport(const QStringList& args) {
  // FORMAT, OUT and one PATH make three arguments at least.
  if (args.size() < 3) return UsageError(QStringLiteral("export needs FORMAT, OUT and at least one PATH"), kExportUsage);
  const TExportFormat f = ExportFormatFromName(args[0]);
  if (f == efNone) return UsageError(QStringLiteral("unknown export format '%1'").arg(args[0]), kExportUsage);
  TUNItag tag;
  TWorkingList list(tag);
  // PATHs start at the third argument.
  const bool allOk = FillList(list, args.mid(2));
  QString written, error;
  // Every row is exported with the default columns to OUT made absolute.
  if (!ExportWorkingList(list, QFileInfo(args[1]).absoluteFilePath(), f, DefaultExportColumns(), AllRows(list), &written,
                         &error)) {
    // The exporter's error text is the only message on failure.
    std::fprintf(stderr, "zebtagger-cli: %s\n", qPrintable(error));
    return 1;
  }
  // The count printed is the row count, because AllRows exported every row.
  Print(written + u'\t' + QString::number(list.RowCount()));
  return allOk ? 0 : 1;
}

int RunLyricsPicturesCommand(const QStringList& args) {
  if (args.isEmpty()) return UsageError(QStringLiteral("lyrics-pictures needs export, remove or both"), kLyricsUsage);
  // The order of this list is the action code minus one, so it must not change.
  static const QStringList actions = {QStringLiteral("remove"), QStringLiteral("export"), QStringLiteral("both")};
  const qsizetype action = actions.indexOf(args[0]);
  if (action < 0) return UsageError(QStringLiteral("unknown action '%1'").arg(args[0]), kLyricsUsage);
  TLyricsPicturesOptions o;
  // For example, "both" is index 2 and becomes action 3 for lyrics and pictures alike.
  o.lyrAction = o.picAction = int(action) + 1;  // remove 1, export 2, export and remove 3
  o.lyrField = lyfBoth;
  QStringList paths;
  QString out;
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    // Both value options take the next argument, and "++i" skips it so it is not read as a PATH.
    if (a == QLatin1String("--out") || a == QLatin1String("--format")) {
      if (i + 1 >= args.size()) return UsageError(QStringLiteral("option %1 needs a value").arg(a), kLyricsUsage);
      if (a == QLatin1String("--out")) out = args[++i];
      else o.lyrNameFormat = o.picNameFormat = args[++i];
    } else if (a.startsWith(QLatin1String("--"))) {
      return UsageError(QStringLiteral("unknown option '%1'").arg(a), kLyricsUsage);
    } else {
      paths << a;
    }
  }
  if (paths.isEmpty()) return UsageError(QStringLiteral("lyrics-pictures needs at least one PATH"), kLyricsUsage);
  // Only remove (index 0) can do without a folder, because every export writes files.
  if (action != 0 && out.isEmpty()) return UsageError(QStringLiteral("exports need --out DIR"), kLyricsUsage);
  if (!out.isEmpty()) {
    // A given --out must already be a folder, even for remove.
    if (!QFileInfo(out).isDir()) return UsageError(QStringLiteral("no such folder: %1").arg(out), kLyricsUsage);
    // Exports go to the given folder instead of each audio file's own folder.
    o.lyrUseFileFolder = o.picUseFileFolder = false;
    o.lyrFolder = o.picFolder = QFileInfo(out).absoluteFilePath();
  }
  TUNItag tag;
  TWorkingList list(tag);
  // This is not const, because row results can still clear it.
  bool allOk = FillList(list, paths);
  TLyrPicCounts counts;
  QString message;
  // The per-row outcome lands as text in each row's Result column, and the totals land in counts.
  RunLyricsPictures(list, o, &counts, &message);
  for (int r = 1; r <= list.RowCount(); ++r) {
    const QString result = list.Cell(r, col::Result);
    // A row fails when its Result text holds one of these phrases. Every row is printed either
    // way.
    if (result.contains(QLatin1String("NOT updated")) || result.contains(QLatin1String("Could not")) ||
        result.contains(QLatin1String("INVALID")))
      allOk = false;
    Print(list.RowFile(r) + u'\t' + result);
  }
  // The totals go to stderr, so stdout holds only the "file<TAB>result" lines.
  std::fprintf(stderr, "lyrics: %d, pictures: %d\n", counts.lyrics, counts.pictures);
  return allOk ? 0 : 1;
}

}  // namespace zeb::cli
