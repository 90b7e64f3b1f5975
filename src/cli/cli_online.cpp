// discid, freedb and musicbrainz: the CDDB disc identifier, look-ups on the CDDB server the settings
// choose, and MusicBrainz release searches and lookups. Built into the module zebtagger-cli-online,
// which the program loads for these commands only.
#include "app/base/ini_file.h"
#include "app/base/settings.h"
#include "cli/cli_commands.h"
#include "cli/json_out.h"
#include "formats/tag_uni.h"
#include "online/cd_drives.h"
#include "online/freedb.h"
#include "online/musicbrainz.h"

#include <QDir>
#include <QEventLoop>

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace zeb::cli {

namespace {

// Usage texts: discid and freedb query accept the same two input forms, audio files or a disc,
// because both go through QueryOf.
const char kDiscidUsage[] = "usage: zebtagger-cli discid PATH... | discid --cd [DEVICE|IMAGE.cue]";
const char kFreedbUsage[] =
    "usage: zebtagger-cli freedb query PATH... | freedb query --cd [DEVICE|IMAGE.cue] |\n"
    "       zebtagger-cli freedb read CATEGORY DISCID";

// Unlike a function that returns an exit code, this prints only, so each caller returns 1 itself
// after calling it.
void Fail(const QString& text) { std::fprintf(stderr, "zebtagger-cli: %s\n", qPrintable(text)); }

// The query text of the files (in order) or of the disc; empty after reporting why not.
QString QueryOf(const QStringList& args) {
  // With `--cd`, at most one device or image may follow; `--cd a b` is refused as a usage error.
  if (args.value(0) == QLatin1String("--cd")) {
    if (args.size() > 2) {
      UsageError(QStringLiteral("--cd takes one device or image"));
      return {};
    }
    QString device = args.value(1);
    if (device.isEmpty()) {
      // Without a device, the drive index saved under freedb/cdrom is used; an index outside the
      // list falls back to the first drive, so a saved 3 with two drives picks drive 0.
      const std::vector<TCdRom> drives = ListCdRoms();
      const int chosen = ZebIni().ReadInteger(QStringLiteral("freedb"), QStringLiteral("cdrom"), 0);
      if (drives.empty()) {
        Fail(QStringLiteral("no CD drive found"));
        return {};
      }
      device = drives[chosen >= 0 && size_t(chosen) < drives.size() ? size_t(chosen) : 0].device;
    }
    const std::optional<TCdToc> toc = ReadCdToc(device);
    if (!toc) {
      Fail(QStringLiteral("%1: the table of contents is unreadable").arg(device));
      return {};
    }
    return QueryText(*toc);
  }
  QStringList durations;
  TUNItag tag;
  // Each file is read in argument order and its duration kept as text; relative paths are resolved
  // against the current folder, and any `--` argument is refused.
  for (const QString& arg : args) {
    if (arg.startsWith(QLatin1String("--"))) {
      UsageError(QStringLiteral("unknown option '%1'").arg(arg));
      return {};
    }
    const QString file = QDir::current().absoluteFilePath(arg);
    if (!tag.ReadFromFile(file)) {
      Fail(QStringLiteral("%1: not a readable audio file").arg(file));
      return {};
    }
    durations << QString::number(tag.Data().Duration);
  }
  // An empty result means the track count lies outside 1 to 99, which the message reports, for
  // example "not 120".
  const QString query = TFreedb::CalculateFromFiles(durations);
  if (query.isEmpty()) Fail(QStringLiteral("a disc holds 1 to 99 tracks, not %1").arg(durations.size()));
  return query;
}

// Runs one request of freedb to its end; on failure prints the message and returns false.
template <typename Start>
bool RunRequest(TFreedb& freedb, Start start) {
  // A local event loop blocks until the client emits `finished`; the lambda stores the outcome and
  // message before quitting the loop. Both connections are made before start() is called.
  QEventLoop loop;
  bool ok = false;
  QString message;
  QObject::connect(&freedb, &TFreedb::finished, &loop, [&](bool success, const QString& text) {
    ok = success;
    message = text;
    loop.quit();
  });
  // Progress lines go to stderr only when it is a terminal, so piped or redirected output stays
  // free of them; empty progress texts are skipped.
  if (isatty(STDERR_FILENO))
    QObject::connect(&freedb, &TFreedb::progress, &loop, [](const QString& text) {
      if (!text.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(text));
    });
  start();
  loop.exec();
  if (!ok) Fail(message);
  return ok;
}

void Number(TCompactJson& w, double value) {
  if (value == std::floor(value) && std::fabs(value) < 1e15) w.Int64(std::int64_t(value));
  else w.Double(value);
}

// Builds the query text, applies the saved server settings, runs the query and prints each match
// as one JSON line; zero matches is reported as a failure with exit 1.
int RunQuery(const QStringList& args) {
  if (args.isEmpty()) return UsageError(QStringLiteral("freedb query needs files or --cd"), kFreedbUsage);
  const QString query = QueryOf(args);
  if (query.isEmpty()) return 1;
  TFreedb freedb;
  freedb.ApplySettings();
  if (!RunRequest(freedb, [&] { freedb.Query(query); })) return 1;
  if (freedb.Results().empty()) {
    Fail(QStringLiteral("no matches"));
    return 1;
  }
  TJsonStream os(stdout);
  for (const TFreeDbResults& r : freedb.Results()) {
    TCompactJson w(os);
    w.StartObject();
    w.Name("category");
    w.Text(r.sCat);
    w.Name("id");
    w.Text(r.sID);
    w.Name("artist");
    w.Text(r.sArt);
    w.Name("album");
    w.Text(r.sAlb);
    w.EndObject();
    os.Put('\n');
    os.EndItem();
  }
  os.Finish();
  return 0;
}

// Takes exactly a category and a disc id and prints the whole entry as one JSON object with a
// nested "tracks" array.
int RunReadEntry(const QStringList& args) {
  if (args.size() != 2) return UsageError(QStringLiteral("freedb read needs CATEGORY and DISCID"), kFreedbUsage);
  TFreedb freedb;
  freedb.ApplySettings();
  if (!RunRequest(freedb, [&] { freedb.Read(args[0], args[1]); })) return 1;
  const TFreedbAlbum& a = freedb.Album();
  TJsonStream os(stdout);
  TCompactJson w(os);
  w.StartObject();
  w.Name("artist");
  w.Text(a.Artist);
  w.Name("album");
  w.Text(a.Album);
  w.Name("year");
  w.Text(a.Year);
  w.Name("genre");
  w.Text(a.Genre);
  w.Name("comment");
  w.Text(a.Comment);
  w.Name("tracks");
  w.StartArray();
  for (const TFreeDbTracks& t : a.Tracks) {
    w.StartObject();
    w.Name("title");
    w.Text(t.sTitle);
    w.Name("duration");
    Number(w, t.iDuration);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  os.Put('\n');
  os.Finish();
  return 0;
}

}  // namespace

namespace {

// Prints the computed query text only, without contacting any server.
int RunDiscid(const QStringList& args) {
  if (args.isEmpty()) return UsageError(QStringLiteral("discid needs files or --cd"), kDiscidUsage);
  const QString query = QueryOf(args);
  if (query.isEmpty()) return 1;
  std::printf("%s\n", qPrintable(query));
  return 0;
}

// A missing subcommand reads as an empty text through value(0), so it falls through to the usage
// error.
int RunFreedb(const QStringList& args) {
  const QString sub = args.value(0);
  if (sub == QLatin1String("query")) return RunQuery(args.mid(1));
  if (sub == QLatin1String("read")) return RunReadEntry(args.mid(1));
  return UsageError(QStringLiteral("freedb needs query or read"), kFreedbUsage);
}

}  // namespace

namespace {

const char kMusicbrainzUsage[] =
    "usage: zebtagger-cli musicbrainz search ALBUM [--artist FILTER] [--limit N] [--relevance N] |\n"
    "       zebtagger-cli musicbrainz release MBID [--various]";

// Runs one request of the client to its end; on failure prints the message (unless quiet) and
// returns false.
template <typename Signal, typename Start>
bool RunMb(TMusicBrainz& mb, Signal signal, Start start, bool quiet = false) {
  // Works like RunRequest, except that the caller chooses which finished signal ends the loop and
  // start() reports whether the request began. When it returns false, the loop is never entered
  // and no message is printed.
  QEventLoop loop;
  bool ok = false;
  QString message;
  QObject::connect(&mb, signal, &loop, [&](bool success, const QString& text) {
    ok = success;
    message = text;
    loop.quit();
  });
  if (isatty(STDERR_FILENO))
    QObject::connect(&mb, &TMusicBrainz::progress, &loop,
                     [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); });
  if (!start()) return false;
  loop.exec();
  if (!ok && !quiet) Fail(message);
  return ok;
}

// The value of an option that takes a whole number; false after reporting a bad one.
bool NumberOption(const QString& name, const QString& text, int& value) {
  bool ok = false;
  value = text.toInt(&ok);
  if (!ok || value < 0) UsageError(QStringLiteral("%1 needs a whole number, not '%2'").arg(name, text), kMusicbrainzUsage);
  return ok && value >= 0;
}

int RunMbSearch(const QStringList& args) {
  QString album, filter;
  // Limit and relevance start from the saved settings and are changed only by the options given.
  int limit = gVars().onl_MbLimit, relevance = gVars().onl_MbRel;
  bool haveAlbum = false;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    // An option given last with no value fails the `hasValue` test and lands in the `--` branch,
    // so "search X --limit" reports "unknown option or missing value '--limit'".
    const bool hasValue = i + 1 < args.size();
    if (a == QLatin1String("--artist") && hasValue) {
      filter = args[++i];
    } else if (a == QLatin1String("--limit") && hasValue) {
      if (!NumberOption(a, args[++i], limit)) return 2;
    } else if (a == QLatin1String("--relevance") && hasValue) {
      if (!NumberOption(a, args[++i], relevance)) return 2;
    } else if (a.startsWith(QLatin1String("--"))) {
      return UsageError(QStringLiteral("unknown option or missing value '%1'").arg(a), kMusicbrainzUsage);
    } else if (!haveAlbum) {
      album = a;
      haveAlbum = true;
    } else {
      return UsageError(QStringLiteral("musicbrainz search takes one ALBUM"), kMusicbrainzUsage);
    }
  }
  if (album.trimmed().isEmpty()) return UsageError(QStringLiteral("musicbrainz search needs ALBUM"), kMusicbrainzUsage);
  TMusicBrainz mb;
  if (!RunMb(mb, &TMusicBrainz::searchFinished, [&] { return mb.Search(album, filter, limit, relevance); }))
    return 1;
  // A successful search that returns no releases still counts as a failure and exits with 1.
  if (mb.Results().empty()) {
    Fail(QStringLiteral("No album info available!"));
    return 1;
  }
  TJsonStream os(stdout);
  for (const TMbResult& r : mb.Results()) {
    TCompactJson w(os);
    w.StartObject();
    w.Name("score");
    w.Int(r.iScore);
    w.Name("artist");
    w.Text(r.sArtist);
    w.Name("title");
    w.Text(r.TitleLine());
    w.Name("id");
    w.Text(r.sId);
    w.EndObject();
    os.Put('\n');
    os.EndItem();
  }
  os.Finish();
  return 0;
}

int RunMbRelease(const QStringList& args) {
  QString id;
  // `--various` can only switch the saved default on; without it the setting's value is kept.
  bool various = gVars().onl_ForceVarious;
  for (const QString& a : args) {
    if (a == QLatin1String("--various")) various = true;
    else if (a.startsWith(QLatin1String("--")))
      return UsageError(QStringLiteral("unknown option '%1'").arg(a), kMusicbrainzUsage);
    else if (id.isEmpty()) id = a.trimmed();
    else return UsageError(QStringLiteral("musicbrainz release takes one MBID"), kMusicbrainzUsage);
  }
  if (id.isEmpty()) return UsageError(QStringLiteral("musicbrainz release needs MBID"), kMusicbrainzUsage);
  // The identifier is checked before any request is made, so a malformed MBID never reaches the
  // network.
  if (!IsMbid(id)) return UsageError(QStringLiteral("'%1' is no release identifier").arg(id), kMusicbrainzUsage);
  TMusicBrainz mb;
  if (!RunMb(mb, &TMusicBrainz::lookupFinished, [&] { return mb.Lookup(id); })) return 1;
  // The release is taken by value here, before the cover request is made on the same client.
  const TMbRelease release = mb.Release();
  // The picture's address only; a release without one gives an empty text, not a failure.
  const bool haveCover = RunMb(mb, &TMusicBrainz::coverFinished, [&] { return mb.FetchCover(release, false); }, true);
  const QString cover = haveCover ? mb.Cover().sUrl : QString();

  TJsonStream os(stdout);
  TCompactJson w(os);
  w.StartObject();
  w.Name("artist");
  w.Text(release.sArtist);
  w.Name("album");
  w.Text(release.sTitle);
  w.Name("year");
  w.Text(release.sYear);
  w.Name("language");
  w.Text(release.sLanguage);
  w.Name("label");
  w.Text(release.sLabel);
  w.Name("sortName");
  w.Text(release.sSortName);
  w.Name("compilation");
  w.Bool(release.bCompilation);
  w.Name("asin");
  w.Text(release.sAsin);
  w.Name("artwork");
  w.Bool(release.bArtwork);
  w.Name("tracks");
  w.StartArray();
  // Track rows are built with the release artist and the various flag; a duration text that is not
  // a number becomes 0 through toLongLong.
  for (const TTrackInfo& t : MbTrackInfos(release, release.sArtist, various)) {
    w.StartObject();
    w.Name("title");
    w.Text(t.sTitle);
    w.Name("duration");
    w.Int64(t.sDuration.toLongLong());
    w.Name("composer");
    w.Text(t.sComposer);
    w.EndObject();
  }
  w.EndArray();
  w.Name("credits");
  w.StartArray();
  // Credits come in the order chosen by the saved credits-sort setting.
  for (const TCreditInfo& c : MbCredits(release, gVars().onl_CreditsSort)) {
    w.StartObject();
    w.Name("role");
    w.Text(c.sRole);
    w.Name("name");
    w.Text(c.sName);
    w.EndObject();
  }
  w.EndArray();
  w.Name("cover");
  w.Text(cover);
  w.EndObject();
  os.Put('\n');
  os.Finish();
  return 0;
}

int RunMusicbrainz(const QStringList& args) {
  const QString sub = args.value(0);
  if (sub == QLatin1String("search")) return RunMbSearch(args.mid(1));
  if (sub == QLatin1String("release")) return RunMbRelease(args.mid(1));
  return UsageError(QStringLiteral("musicbrainz needs search or release"), kMusicbrainzUsage);
}

}  // namespace
}  // namespace zeb::cli

// The entry the program resolves when it loads this module.
extern "C" Q_DECL_EXPORT int ZebCliOnline(const QString& command, const QStringList& args) {
  // discid and musicbrainz are matched by name; every other command goes to RunFreedb, which
  // refuses any subcommand other than query or read.
  if (command == QLatin1String("discid")) return zeb::cli::RunDiscid(args);
  if (command == QLatin1String("musicbrainz")) return zeb::cli::RunMusicbrainz(args);
  return zeb::cli::RunFreedb(args);
}
