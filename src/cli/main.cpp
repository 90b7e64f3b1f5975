// zebtagger-cli: the command-line front end of the tag engine.
#include "app/base/event_log.h"
#include "cli/cli_commands.h"
#include "app/startup.h"
#include "library/lib_db.h"
#include "library/lib_hooks.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

// The help text. --help prints it on stdout with status 0; a missing or unknown command prints it
// on stderr with status 2.
const char kUsage[] =
    "usage: zebtagger-cli COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  read FILE... [--files-from LIST]\n"
    "                            print the tags of each file as a JSON array (LIST: more file\n"
    "                            names, one a line; \"-\" for standard input)\n"
    "  write FILE [--set NAME=VALUE]... [--user NAME=VALUE]... [--picture PATH[:TYPE]]...\n"
    "             [--clear-pictures] [--tags id3v1|id3v2|both]\n"
    "                            change fields (script names, any letter case; an empty value\n"
    "                            clears), user fields and pictures, and save the tags\n"
    "  remove FILE [--tag all|id3v1|id3v2|lyrics3|ape]\n"
    "                            remove tags (default: all tags of the file's kind)\n"
    "  format FILE FORMAT [--rename] [--counter N]\n"
    "                            print FORMAT with its %...% tokens expanded for FILE (--rename:\n"
    "                            track and disc as in file names; --counter: first %#% number)\n"
    "  update PATH... [--subfolders] [--mask MASK] [--template NAME=VALUE]... [--rename FORMAT]\n"
    "             [--mode tags|filename|both] [--preset NAME] [--dry-run]\n"
    "                            scan folders (or list files), apply the templates and the rename\n"
    "                            format, and write tags and names; one \"path<TAB>result\" line per\n"
    "                            file (--dry-run: one JSON line of pending values per file, nothing\n"
    "                            written)\n"
    "  script FILE.sct PATH... [--subfolders]\n"
    "                            run a tag script over the files of PATHs (its messages on stdout)\n"
    "  undo                      restore every file of the last batch from the journal\n"
    "  library add PATH... [--subfolders] [--method insert|update|both]\n"
    "                            add audio files to the music library (progress on stderr, one\n"
    "                            summary line on stdout)\n"
    "  library list [--where CONDITION] [--limit N]\n"
    "                            one JSON object per track and line, keyed by the library's\n"
    "                            column names (art.name, alb.name, path, file, title, year_ ...);\n"
    "                            CONDITION is COLUMN=VALUE or saved-query lines such as\n"
    "                            \"art.name = 'Abba' AND (year_ >= 1975 OR title LIKE '*love*')\"\n"
    "  library query NAME [--value FIELD=VALUE]... [--limit N]\n"
    "                            runs a saved query as JSON lines; --value answers the query's\n"
    "                            asking line of FIELD (its stored value otherwise)\n"
    "  library stats             tracks, artists, albums, volumes and schema version as JSON\n"
    "  restructure ROOT --level TEMPLATE [--level TEMPLATE]... --mode copy|move|link\n"
    "             [--include MASKS] [--process all|correct|na] [--case-sensitive] [--dry-run]\n"
    "             PATH... [--subfolders]\n"
    "                            rebuild folders under ROOT from tag values; one \"source<TAB>target\"\n"
    "                            line per file (--dry-run: nothing touched), else with the result;\n"
    "                            undo reverts it\n"
    "  duplicates PATH... [--subfolders] --by name,tags,soundex,duration,md5,fingerprint\n"
    "             [--max-diff SECONDS]\n"
    "                            one JSON object {\"files\":[...]} per set of duplicates and line\n"
    "  discid PATH... | discid --cd [DEVICE|IMAGE.cue]\n"
    "                            print the CDDB query text of the files in order, or of a disc\n"
    "  freedb query PATH... | freedb query --cd [DEVICE|IMAGE.cue]\n"
    "                            ask the CDDB server of zeb.ini [freedb] for matches: one JSON\n"
    "                            object per line (category, id, artist, album)\n"
    "  freedb read CATEGORY DISCID\n"
    "                            fetch one entry: artist, album, year, genre, comment and tracks\n"
    "                            (title, duration in seconds) as one JSON object\n"
    "  musicbrainz search ALBUM [--artist FILTER] [--limit N] [--relevance N]\n"
    "                            search MusicBrainz releases by title: one JSON object per listed\n"
    "                            release and line (score, artist, title line, id); limit and\n"
    "                            lowest score default to zeb.ini [Online] mb_limit and mb_rel\n"
    "  musicbrainz release MBID [--various]\n"
    "                            fetch one release: artist, album, year, language, label, sortName,\n"
    "                            compilation, asin, artwork, tracks (title, duration, composer),\n"
    "                            credits (role, name) and the cover picture's address as one JSON\n"
    "                            object; the services are zeb.ini [Online] mb_server and caa_server\n"
    "  encode --job lame|ogg|mpc|decode [--preset NAME] [--out DIR] [--source leave|delete|rename]\n"
    "             PATH...        encode files (or a folder's audio files) with the console tools,\n"
    "                            or decode them to WAV; one \"source<TAB>new file or error\" line\n"
    "                            per file, progress on stderr\n"
    "  playlist write OUT.m3u8|OUT.m3u|OUT.pls PATH... [--relative] [--extended]\n"
    "                            write a playlist of the audio files of PATHs\n"
    "  playlist read FILE        one resolved path per line (M3U, M3U8, PLS, WPL, ASX); entries\n"
    "                            that are no file go to stderr\n"
    "  export FORMAT OUT PATH... the files of PATHs as csv, html, xml, txt, m3u, m3u8 or pls\n"
    "  lyrics-pictures export|remove|both PATH... --out DIR [--format FMT]\n"
    "                            export lyrics and pictures to files named by FMT (default %F%),\n"
    "                            remove them from the tags, or both (undo reverts it)\n"
    "  --version                 print the program version\n"
    "  --help                    print this text\n"
    "\n"
    "The settings (zeb.ini, lib.ini) are read from $ZEBTAGGER_HOME when set, else from the\n"
    "program's folder when it is writable, else from ~/.config/zebtagger/.\n"
    "Exit status: 0 when every file succeeded, 1 otherwise; log texts go to stderr.\n";

// Returns rc unchanged, so callers can return the result of Usage directly.
int Usage(FILE* out, int rc) {
  std::fputs(kUsage, out);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  // The application object must exist before arguments() and the settings code are used.
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Zebtagger"));
  // ZEB_VERSION is a macro; --version prints the same value.
  QCoreApplication::setApplicationVersion(QStringLiteral(ZEB_VERSION));
  // mid(1) drops the program's own name.
  const QStringList args = QCoreApplication::arguments().mid(1);
  // With no command at all, the usage goes to stderr with status 2.
  if (args.isEmpty()) return Usage(stderr, 2);
  const QString cmd = args.first();
  // --version and --help return before any settings file is read or log sink is set, so they need
  // neither.
  if (cmd == QLatin1String("--version") || cmd == QLatin1String("-V")) {
    std::printf("zebtagger-cli %s\n", ZEB_VERSION);
    return 0;
  }
  if (cmd == QLatin1String("--help") || cmd == QLatin1String("-h")) return Usage(stdout, 0);

  // From here on, log texts go to stderr, as the help text promises. The sink lives on main's
  // stack and is unset before main returns.
  zeb::TStderrLogSink stderrSink;
  zeb::SetLogSink(&stderrSink);
  // Every command runs with the settings loaded here, found by the rules at the end of the help
  // text.
  zeb::LoadSettings();
  // Renames and saved tags keep the library's rows in step, as in the window program.
  zeb::InstallLibraryHooks();
  // Each command sees only the arguments after its own name.
  const QStringList rest = args.mid(1);
  int rc;
  if (cmd == QLatin1String("read")) {
    rc = zeb::cli::RunRead(rest);
  } else if (cmd == QLatin1String("write")) {
    rc = zeb::cli::RunWrite(rest);
  } else if (cmd == QLatin1String("remove")) {
    rc = zeb::cli::RunRemove(rest);
  } else if (cmd == QLatin1String("format")) {
    rc = zeb::cli::RunFormat(rest);
  } else if (cmd == QLatin1String("update")) {
    rc = zeb::cli::RunUpdate(rest);
  } else if (cmd == QLatin1String("script")) {
    rc = zeb::cli::RunScript(rest);
  } else if (cmd == QLatin1String("undo")) {
    rc = zeb::cli::RunUndo(rest);
  } else if (cmd == QLatin1String("restructure")) {
    rc = zeb::cli::RunRestructure(rest);
  } else if (cmd == QLatin1String("duplicates")) {
    rc = zeb::cli::RunDuplicates(rest);
  } else if (cmd == QLatin1String("library")) {
    rc = zeb::cli::RunLibrary(rest);
  } else if (cmd == QLatin1String("discid") || cmd == QLatin1String("freedb") ||
             cmd == QLatin1String("musicbrainz")) {
    rc = zeb::cli::RunOnlineCommand(cmd, rest);
  } else if (cmd == QLatin1String("encode")) {
    rc = zeb::cli::RunEncode(rest);
  } else if (cmd == QLatin1String("playlist")) {
    rc = zeb::cli::RunPlaylist(rest);
  } else if (cmd == QLatin1String("export")) {
    rc = zeb::cli::RunExport(rest);
  } else if (cmd == QLatin1String("lyrics-pictures")) {
    rc = zeb::cli::RunLyricsPicturesCommand(rest);
  } else {
    // An unknown command is named first; the full usage follows on stderr with status 2.
    std::fprintf(stderr, "zebtagger-cli: unknown command '%s'\n", qPrintable(cmd));
    rc = Usage(stderr, 2);
  }
  // Teardown runs whatever the command returned. The hooks come off before the library database
  // closes, and the settings are freed after both.
  zeb::UninstallLibraryHooks();
  zeb::dmLIB().Close();
  zeb::FreeSettings();
  // The sink is cleared before stderrSink goes out of scope, so no log call can reach a destroyed
  // object.
  zeb::SetLogSink(nullptr);
  // The command's status is the program's exit status.
  return rc;
}
