// zebtagger-cli library playlist: the library's own playlists (create, add tracks, export, list, delete).
// A playlist is named by its name (letter case ignored); a name that several playlists carry is
// refused as ambiguous, and no two playlists below the same parent may share a name.
#include <QSqlQuery>

#include <cstdio>

#include "cli/cli_commands.h"
#include "cli/cli_library.h"
#include "cli/json_out.h"
#include "library/lib_db.h"
#include "library/lib_fields.h"
#include "library/lib_playlists.h"
#include "library/lib_query.h"
#include "organise/lib_playlist_io.h"

namespace zeb::cli {

namespace {

// Usage text that every refusal in this file prints after its own message, so the user sees all
// five forms of the command at once.
const char kPlaylistUsage[] =
    "library playlist takes: create NAME [--parent NAME] | add NAME --where CONDITION | "
    "export NAME OUT.m3u8|OUT.m3u|OUT.pls | list | delete NAME\n"
    "  CONDITION: as library list --where takes it";

// Prints the message to stderr and returns 1, so a caller can end with `return Fail(...)` and give
// the process a failing exit code in one step.
int Fail(const QString& text) {
  std::fprintf(stderr, "zebtagger-cli: %s\n", qPrintable(text));
  return 1;
}

// The one playlist of that name; -1 after printing why there is none or more than one.
int ResolvePlaylist(const QString& name) {
  const QList<int> ids = FindPlaylists(dmLIB(), name);
  if (ids.isEmpty()) {
    Fail(QStringLiteral("no playlist named '%1'").arg(name));
    return -1;
  }
  // Two or more matches are refused rather than picking one; with two playlists called "Rock" the
  // message reads "2 playlists are named 'Rock'; rename one of them first".
  if (ids.size() > 1) {
    Fail(QStringLiteral("%1 playlists are named '%2'; rename one of them first").arg(ids.size()).arg(name));
    return -1;
  }
  return ids.first();
}

// Gives a null QString when the playlist cannot be loaded, so the JSON "parent" field then carries
// an empty text rather than failing the command.
QString NameOf(int id) {
  TLibPlaylist p;
  return LoadPlaylist(dmLIB(), id, &p) ? p.name : QString();
}

// The first argument that is not an option becomes NAME, a second one is refused, and `--parent`
// consumes the argument after it, so `create Jazz --parent Music` sets name "Jazz" and parent
// "Music".
int RunPlsCreate(const QStringList& args) {
  QString name, parentName;
  bool hasParent = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--parent")) {
      if (i + 1 >= args.size()) return UsageError(QStringLiteral("--parent needs a NAME"), kPlaylistUsage);
      parentName = args[++i];
      hasParent = true;
    } else if (args[i].startsWith(QLatin1String("--"))) {
      return UsageError(QStringLiteral("unknown option '%1'").arg(args[i]), kPlaylistUsage);
    } else if (name.isNull()) {
      name = args[i];
    } else {
      return UsageError(QStringLiteral("library playlist create takes one NAME"), kPlaylistUsage);
    }
  }
  // A name of only spaces trims to empty and is refused here, before the library is opened.
  if (name.trimmed().isEmpty()) return UsageError(QStringLiteral("library playlist create needs a NAME"), kPlaylistUsage);
  if (!OpenCliLibrary()) return 1;
  // Parent 0 stands for the top level; a parent name that resolves to no playlist, or to several,
  // yields -1 and ends the command.
  int parent = 0;
  if (hasParent && (parent = ResolvePlaylist(parentName)) < 0) return 1;
  // The clash check uses the trimmed name below the chosen parent, which enforces the rule that
  // siblings may not share a name.
  if (PlaylistNameTaken(dmLIB(), parent, name.trimmed()))
    return Fail(QStringLiteral("a playlist named '%1' exists there already").arg(name.trimmed()));
  QString error;
  const int id = CreatePlaylist(dmLIB(), name, parent, &error);
  if (id < 0) return Fail(error);
  // Prints one compact JSON line such as {"id":5,"name":"Jazz","parent":"Music"}; "parent" is null
  // when the playlist sits at the top level.
  TJsonStream os(stdout);
  TCompactJson w(os);
  w.StartObject();
  w.Name("id");
  w.Int(id);
  w.Name("name");
  w.Text(name.trimmed());
  w.Name("parent");
  if (parent) w.Text(NameOf(parent));
  else w.Null();
  w.EndObject();
  os.Put('\n');
  return 0;
}

// NAME must come first; everything after it must be `--where CONDITION` pairs, and each pair is
// read into the same TLibWhere.
int RunPlsAdd(const QStringList& args) {
  if (args.isEmpty() || args.first().startsWith(QLatin1String("--")))
    return UsageError(QStringLiteral("library playlist add needs the playlist's NAME"), kPlaylistUsage);
  TLibWhere where;
  bool hasWhere = false;
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (args[i] != QLatin1String("--where"))
      return UsageError(QStringLiteral("unknown argument '%1'").arg(args[i]), kPlaylistUsage);
    if (i + 1 >= args.size()) return UsageError(QStringLiteral("--where needs a CONDITION"), kPlaylistUsage);
    QString error;
    // When the parser leaves no error text, "not a condition" is shown instead, so the message is
    // never empty.
    if (!ReadLibraryWhere(args[++i], &where, &error))
      return UsageError(QStringLiteral("--where: ") + (error.isEmpty() ? QStringLiteral("not a condition") : error),
                        kPlaylistUsage);
    hasWhere = true;
  }
  if (!hasWhere) return UsageError(QStringLiteral("library playlist add needs --where CONDITION"), kPlaylistUsage);
  if (!OpenCliLibrary()) return 1;
  const int id = ResolvePlaylist(args.first());
  if (id < 0) return 1;
  QSqlQuery q(dmLIB().Db());
  QString error;
  // Selects the ids of all tracks matching the condition, with its bound values, in id order; that
  // order is the order in which they are handed to AddPlaylistTracks.
  if (!ExecLibSql(q, QStringLiteral("SELECT trk.id ") + QLatin1String(sFromAll) + QStringLiteral(" WHERE ") + where.sql +
                         QStringLiteral(" ORDER BY trk.id"),
                  where.binds, &error))
    return Fail(error);
  QList<qint64> tracks;
  while (q.next()) tracks << q.value(0).toLongLong();
  const int added = AddPlaylistTracks(dmLIB(), id, tracks, &error);
  if (added < 0) return Fail(error);
  // The second count is the matches that were not added: with 10 matching tracks and 7 added it
  // prints "already in the playlist: 3".
  std::printf("tracks added: %d, already in the playlist: %d\n", added, int(tracks.size()) - added);
  return 0;
}

// The format comes from the text after the last dot; `dot > 0` means a name with no dot, or one
// such as ".m3u" whose only dot is first, gives efNone and is refused.
int RunPlsExport(const QStringList& args) {
  if (args.size() != 2) return UsageError(QStringLiteral("library playlist export takes NAME and OUT"), kPlaylistUsage);
  const QString out = args[1];
  const qsizetype dot = out.lastIndexOf(u'.');
  const TExportFormat format = dot > 0 ? ExportFormatFromName(out.mid(dot + 1)) : efNone;
  if (!IsPlaylistExport(format))
    return UsageError(QStringLiteral("OUT must end with .m3u8, .m3u or .pls"), kPlaylistUsage);
  if (!OpenCliLibrary()) return 1;
  const int id = ResolvePlaylist(args[0]);
  if (id < 0) return 1;
  QString written, error;
  // `written` receives the path actually written; a negative count is an error reported with that
  // path in front, and a count of 0 is refused as a playlist with nothing to export.
  const int n = ExportLibraryRows(out, format, PlaylistFileNames(dmLIB(), id), {}, &written, &error);
  if (n < 0) return Fail(written + QStringLiteral(": ") + error);
  if (n == 0) return Fail(QStringLiteral("playlist '%1' has no track to write").arg(args[0]));
  std::printf("%d entries written to %s\n", n, qPrintable(written));
  return 0;
}

// Writes one JSON object per line for each active playlist, with its parent's name and track
// count; a playlist that fails to load is skipped silently.
int RunPlsList(const QStringList& args) {
  if (!args.isEmpty()) return UsageError(QStringLiteral("library playlist list takes no arguments"), kPlaylistUsage);
  if (!OpenCliLibrary()) return 1;
  TJsonStream os(stdout);
  for (const TLibPlaylistItem& item : ActivePlaylistList(dmLIB())) {
    TLibPlaylist p;
    if (!LoadPlaylist(dmLIB(), item.id, &p)) continue;
    TCompactJson w(os);
    w.StartObject();
    w.Name("name");
    w.Text(p.name);
    w.Name("parent");
    if (p.parent_id) w.Text(NameOf(p.parent_id));
    else w.Null();
    w.Name("tracks");
    w.Int(PlaylistTrackCount(dmLIB(), p.id));
    w.EndObject();
    os.Put('\n');
    os.EndItem();
  }
  return 0;
}

int RunPlsDelete(const QStringList& args) {
  if (args.size() != 1) return UsageError(QStringLiteral("library playlist delete takes one NAME"), kPlaylistUsage);
  if (!OpenCliLibrary()) return 1;
  const int id = ResolvePlaylist(args[0]);
  if (id < 0) return 1;
  QString error;
  const int n = DeletePlaylist(dmLIB(), id, &error);
  if (n < 0) return Fail(error);
  // Prints the count DeletePlaylist returns, which can be more than one.
  std::printf("playlists deleted: %d\n", n);
  return 0;
}

}  // namespace

// The first argument picks the subcommand and the remaining ones are handed to it unchanged; an
// empty list or an unknown word prints the usage.
int RunLibraryPlaylist(const QStringList& args) {
  if (args.isEmpty())
    return UsageError(QStringLiteral("library playlist needs create, add, export, list or delete"), kPlaylistUsage);
  const QString sub = args.first();
  const QStringList rest = args.mid(1);
  if (sub == QLatin1String("create")) return RunPlsCreate(rest);
  if (sub == QLatin1String("add")) return RunPlsAdd(rest);
  if (sub == QLatin1String("export")) return RunPlsExport(rest);
  if (sub == QLatin1String("list")) return RunPlsList(rest);
  if (sub == QLatin1String("delete")) return RunPlsDelete(rest);
  return UsageError(QStringLiteral("unknown library playlist command '%1'").arg(sub), kPlaylistUsage);
}

}  // namespace zeb::cli
