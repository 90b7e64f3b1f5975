#pragma once
// The tag commands of zebtagger-cli: read, write, remove, format and update. Each takes the arguments after the
// command word, prints its output on stdout (log texts go to stderr through the log sink) and returns
// the exit status: 0 when every file succeeded, 1 when one failed, 2 for a usage error.
#include <QStringList>

#include <vector>

namespace zeb {

class TUNItag;
struct TLibWhere;

namespace cli {

// read FILE... [--files-from LIST]: one JSON array, an object per file, written as each file is read.
// LIST holds one file name a line ("-": standard input), for more files than a command line takes.
int RunRead(const QStringList& args);
int RunWrite(const QStringList& args);
int RunRemove(const QStringList& args);
// format FILE FORMAT [--rename] [--counter N]: prints FORMAT expanded against FILE.
int RunFormat(const QStringList& args);
// undo: restores every file of the last batch; prints the caption and each problem.
int RunUndo(const QStringList& args);

// update PATH... [--subfolders] [--mask MASK] [--template NAME=VALUE]... [--rename FORMAT]
//        [--mode tags|filename|both] [--dry-run]: scan, Apply and Update; one "path<TAB>result" line per
// row, or with --dry-run one JSON line per row of pending values, touching nothing.
int RunUpdate(const QStringList& args);

// script FILE.sct PATH... [--subfolders]: runs the tag script over a working list of PATHs; the
// script's messages go to stdout, compile messages ("Compiler: ...") to stderr.
int RunScript(const QStringList& args);

// library add PATH... [--subfolders] [--method insert|update|both] | list [--where COLUMN=VALUE]
// [--limit N] | stats: the music library (zeb.db in the settings folder or the lib.ini path).
int RunLibrary(const QStringList& args);
// library job clean|maintain|writetags|replace|parse ...: the library's bulk jobs (cli_library_jobs.cpp).
int RunLibraryJob(const QStringList& args);

// discid PATH... | --cd [DEVICE|IMAGE.cue]: the CDDB query text. freedb query PATH... | --cd ...: one JSON
// line per match; freedb read CATEGORY DISCID: the entry as one JSON object.
// musicbrainz search ALBUM ... | release MBID [--various]: JSON lines of releases, one release as JSON.
// All come from the online module (zebtagger-cli-online next to the program), loaded only for them.
int RunOnlineCommand(const QString& command, const QStringList& args);
// restructure ROOT --level TEMPLATE... --mode copy|move|link ... PATH... and duplicates PATH... --by ...:
// the Restructure and Duplicates pages without a window (cli_organise.cpp).
int RunRestructure(const QStringList& args);
int RunDuplicates(const QStringList& args);
// encode --job lame|ogg|mpc|decode [--preset NAME] [--out DIR] [--source leave|delete|rename] PATH...:
// the encode and decode jobs; one "source<TAB>new file or error" line per file, progress on stderr.
int RunEncode(const QStringList& args);
// playlist write OUT PATH... [--relative] [--extended] | read FILE; export FORMAT OUT PATH...;
// lyrics-pictures export|remove|both PATH... --out DIR [--format FMT].
int RunPlaylist(const QStringList& args);
int RunExport(const QStringList& args);
int RunLyricsPicturesCommand(const QStringList& args);

// A --where CONDITION of the library commands: saved-query lines or COLUMN=VALUE; false with *error.
bool ReadLibraryWhere(const QString& arg, TLibWhere* where, QString* error);

// Prints "zebtagger-cli: text" and, when given, the command's usage line on stderr; returns 2.
int UsageError(const QString& text, const char* usage = nullptr);

class TPrettyJson;

// The JSON object of one file after tag.ReadFromFile(file) returned ok.
void WriteFileJson(TPrettyJson& w, const TUNItag& tag, const QString& file, bool ok);
// The tag fields 1..57 in byte order of their script names: the order of the keys of "fields".
const std::vector<int>& FieldsByScriptName();

}  // namespace cli
}  // namespace zeb
