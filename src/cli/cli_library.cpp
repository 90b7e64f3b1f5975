// zebtagger-cli library: adding files to the music library, listing its tracks, its totals.
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cstdio>

#include "cli/cli_commands.h"
#include "cli/cli_library.h"
#include "cli/json_out.h"
#include "library/lib_db.h"
#include "library/lib_fields.h"
#include "library/lib_jobs.h"
#include "library/lib_query.h"
#include "library/lib_scan.h"
#include "library/lib_schema.h"
#include "library/lib_updater.h"
#include "library/lib_volume.h"

namespace zeb::cli {

namespace {

// Printed by UsageError under each usage error of the library commands, which then return 2.
const char kLibraryUsage[] =
    "library takes: add PATH... [--subfolders] [--method insert|update|both] | list [--where CONDITION] "
    "[--limit N] | query NAME [--value FIELD=VALUE]... [--limit N] | stats | job clean|maintain|writetags|replace|parse ...\n"
    "  | playlist create|add|export|list|delete ...\n"
    "  CONDITION: COLUMN=VALUE, or saved-query lines such as \"art.name = 'Abba' AND year_ >= 1975\"";

// An already open library is reused; otherwise it is opened. On failure the file name and the last
// error go to stderr, and the caller returns 1.
bool OpenLibrary() {
  if (dmLIB().IsOpen() || dmLIB().Open()) return true;
  std::fprintf(stderr, "zebtagger-cli: cannot open the library %s: %s\n", qPrintable(dmLIB().FileName()),
               qPrintable(dmLIB().LastError()));
  return false;
}

int RunAdd(const QStringList& args) {
  QStringList paths;
  bool subfolders = false;
  int method = 2;
  for (qsizetype i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--subfolders")) {
      subfolders = true;
    } else if (args[i] == QLatin1String("--method")) {
      static const QStringList methods = {QStringLiteral("insert"), QStringLiteral("update"), QStringLiteral("both")};
      // A missing value or an unknown name gives -1, which is reported as a usage error.
      method = i + 1 < args.size() ? int(methods.indexOf(args[++i])) : -1;
      if (method < 0) return UsageError(QStringLiteral("--method takes insert, update or both"), kLibraryUsage);
    } else if (args[i].startsWith(QLatin1String("--"))) {
      return UsageError(QStringLiteral("unknown option '%1'").arg(args[i]), kLibraryUsage);
    } else {
      // Paths are made absolute before any scanning.
      paths << QFileInfo(args[i]).absoluteFilePath();
    }
  }
  if (paths.isEmpty()) return UsageError(QStringLiteral("library add needs at least one PATH"), kLibraryUsage);
  if (!OpenLibrary()) return 1;
  TLIBUpdater updater(dmLIB());
  updater.bAdd = method != 1;
  updater.bUpd = method != 0;
  // Init must succeed before any SetVolume or Add call; if it fails, nothing is scanned.
  if (!updater.Init()) {
    std::fprintf(stderr, "zebtagger-cli: cannot write the library %s: %s\n", qPrintable(dmLIB().FileName()),
                 qPrintable(updater.LastError()));
    return 1;
  }
  int files = 0, failed = 0;
  bool ok = true;
  for (const QString& path : paths) {
    const QFileInfo fi(path);
    // A missing path is reported and counts against the exit status, but the other paths are still
    // added.
    if (!fi.exists()) {
      std::fprintf(stderr, "zebtagger-cli: %s: no such file or folder\n", qPrintable(path));
      ok = false;
      continue;
    }
    // Each path's own volume: the one known by mount point and UUID, else a new one.
    const TLibDriveInfo drive = LibDriveInfo(path);
    // Each path's volume is set before its files are added. If that fails, the command ends with 1
    // before Commit.
    if (!updater.SetVolume(LibVolumeMatching(dmLIB(), drive.root, drive.serial), drive.root, drive.serial, QString(),
                           drive.label, drive.type, QString())) {
      std::fprintf(stderr, "zebtagger-cli: cannot add the volume of %s\n", qPrintable(path));
      return 1;
    }
    // Every file visited is counted, and only a Failed result counts as failed. A progress line
    // goes to stderr every 500 files. Returning true keeps the walk going.
    auto add = [&](const QString& file) {
      if (updater.Add(file) == TLibAddResult::Failed) ++failed;
      if (++files % 500 == 0) std::fprintf(stderr, "%d files\n", files);
      return true;
    };
    // A folder is walked for every library file type. A single file is added only when
    // LibFileTypeItem knows its type (index >= 0); otherwise it is skipped silently.
    if (fi.isDir())
      WalkLibFolder(path, subfolders, AllLibFileTypes(), add);
    else if (LibFileTypeItem(path) >= 0)
      add(path);
  }
  // Commit runs once, after every path has been added.
  if (!updater.Commit()) ok = false;
  // The value lists follow the new values, as after a scan in the window.
  if (LibParseAfterScan() && !DoParse(dmLIB())) ok = false;
  std::fprintf(stderr, "%d files\n", files);
  // The final file count goes to stderr, and the updater's totals go to stdout as one line.
  std::printf("files added: %d, files updated: %d, albums added: %d, albums updated: %d, artists added: %d, "
              "artists updated: %d\n",
              updater.AddedFiles(), updater.UpdatedFiles(), updater.AddedAlbums(), updater.UpdatedAlbums(),
              updater.AddedArtists(), updater.UpdatedArtists());
  return ok && failed == 0 ? 0 : 1;
}

// Writes a null as JSON null, Int and LongLong as integers, Double as a number, and every other
// type as text.
void PutValue(TCompactJson& w, const QVariant& v) {
  if (v.isNull()) {
    w.Null();
    return;
  }
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
      w.Int64(v.toLongLong());
      return;
    case QMetaType::Double:
      w.Double(v.toDouble());
      return;
    default:
      w.Text(v.toString());
  }
}

// Prints the rows of the joined view meeting where as JSON lines, in track order (or the random draw).
int PrintRows(const TLibWhere& where, qint64 limit) {
  // where.sql is appended as it stands; its values reach the query only through the bound values
  // of its "?" placeholders.
  QString sql = QStringLiteral("SELECT ") + SelectList() + u' ' + QLatin1String(sFromAll);
  if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.sql;
  sql += QStringLiteral(" ORDER BY trk.id");
  // A limit of -1 adds no LIMIT. A limit of 0 gives "LIMIT 0", which prints no rows.
  if (limit >= 0) sql += QStringLiteral(" LIMIT ") + QString::number(limit);
  QSqlQuery q(dmLIB().Db());
  // Forward-only, because the rows are read once, in order.
  q.setForwardOnly(true);
  q.prepare(sql);
  // The values are bound in the order of the "?" placeholders in where.sql.
  for (const QVariant& v : where.binds) q.addBindValue(LibBindValue(v));
  if (!q.exec()) {
    std::fprintf(stderr, "zebtagger-cli: %s\n", qPrintable(q.lastError().text()));
    return 1;
  }
  const QSqlRecord rec = q.record();
  std::vector<QByteArray> names;
  // The column names are taken once from the record as UTF-8, so every row object uses the same
  // keys.
  for (int i = 0; i < rec.count(); ++i) names.push_back(rec.fieldName(i).toUtf8());
  TJsonStream os(stdout);
  while (q.next()) {
    // Each row becomes one compact object followed by a newline: JSON lines, not one array.
    TCompactJson w(os);
    w.StartObject();
    for (int i = 0; i < rec.count(); ++i) {
      w.Name(names[std::size_t(i)].constData());
      PutValue(w, q.value(i));
    }
    w.EndObject();
    os.Put('\n');
    os.EndItem();
  }
  os.Finish();
  return 0;
}

// Accepts only a whole number of 0 or more, so "-1" and "ten" are refused. *limit is written even
// when the text is refused.
bool ReadLimit(const QString& arg, qint64* limit) {
  bool ok = false;
  *limit = arg.toLongLong(&ok);
  return ok && *limit >= 0;
}

// --where: the saved-query line syntax, or the older COLUMN=VALUE (the whole rest is the value). The
// older form takes only a plain value: one that is quoted or holds a further comparison is a condition
// of the line syntax gone wrong, and the line syntax's error (where it stopped) is reported instead of
// searching for the text as one literal.
bool ReadWhere(const QString& arg, TLibWhere* where, QString* error) {
  // The line syntax is tried first. Once it parses, its result is final, including a condition
  // error copied from BuildQueryCondition.
  std::vector<TQueryLine> lines;
  if (ParseQueryText(arg, &lines, error)) {
    const TQueryFilter f = BuildQueryCondition(lines);
    if (!f.ok) *error = f.error;
    *where = f.where;
    return f.ok;
  }
  // For example, "year_=1975" gives eq 5 and the field "year_". eq must be above 0, so "=1975" is
  // refused.
  const qsizetype eq = arg.indexOf(u'=');
  const int field = eq > 0 ? GetFieldPosFromName(arg.left(eq).trimmed()) : -1;
  if (field < 0) return false;
  const QString value = arg.mid(eq + 1).trimmed();
  // For example, "art.name = 'Abba' AND year_ >= 1975" fails the line parse, and its value
  // contains '=', so false is returned with the line parser's error still in *error.
  if (value.startsWith(u'\'') || value.contains(u'=') || value.contains(u'<') || value.contains(u'>')) return false;
  where->sql = LibFieldSql(field) + QStringLiteral(" = ?");
  where->binds = {arg.mid(eq + 1)};
  return true;
}

// Options come in option-value pairs, and a bare word is read as an unknown option. A repeated
// --where replaces the earlier one.
int RunList(const QStringList& args) {
  TLibWhere where;
  qint64 limit = -1;
  for (qsizetype i = 0; i < args.size(); ++i) {
    // An option must have a value after it before that value is read.
    if (i + 1 >= args.size()) return UsageError(QStringLiteral("option %1 needs a value").arg(args[i]), kLibraryUsage);
    const QString& opt = args[i];
    const QString arg = args[++i];
    if (opt == QLatin1String("--where")) {
      QString error;
      if (!ReadWhere(arg, &where, &error))
        return UsageError(QStringLiteral("--where: ") + (error.isEmpty() ? QStringLiteral("not a condition") : error),
                          kLibraryUsage);
    } else if (opt == QLatin1String("--limit")) {
      if (!ReadLimit(arg, &limit)) return UsageError(QStringLiteral("--limit takes a number"), kLibraryUsage);
    } else {
      return UsageError(QStringLiteral("unknown option '%1'").arg(opt), kLibraryUsage);
    }
  }
  // The library is opened only after every argument has been checked, so a usage error never opens
  // it.
  if (!OpenLibrary()) return 1;
  return PrintRows(where, limit);
}

// Runs a saved query: the asking lines take the --value given for their field (else their stored
// value); the values are not stored back. A limited query keeps its first N or its N random rows.
int RunQuery(const QStringList& args) {
  // The query's name must come before any option.
  if (args.isEmpty() || args.first().startsWith(QLatin1String("--")))
    return UsageError(QStringLiteral("library query needs the query's NAME"), kLibraryUsage);
  const QString name = args.first();
  QList<QPair<QString, QString>> values;
  qint64 limit = -1;
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (i + 1 >= args.size()) return UsageError(QStringLiteral("option %1 needs a value").arg(args[i]), kLibraryUsage);
    const QString& opt = args[i];
    const QString arg = args[++i];
    if (opt == QLatin1String("--value")) {
      const qsizetype eq = arg.indexOf(u'=');
      if (eq <= 0) return UsageError(QStringLiteral("--value takes FIELD=VALUE"), kLibraryUsage);
      // The field name is trimmed but the value is kept as written. The pairs are applied only
      // after the query has loaded.
      values.append({arg.left(eq).trimmed(), arg.mid(eq + 1)});
    } else if (opt == QLatin1String("--limit")) {
      if (!ReadLimit(arg, &limit)) return UsageError(QStringLiteral("--limit takes a number"), kLibraryUsage);
    } else {
      return UsageError(QStringLiteral("unknown option '%1'").arg(opt), kLibraryUsage);
    }
  }
  if (!OpenLibrary()) return 1;
  TSavedQuery query;
  // An unknown name and a query that fails to load give the same message.
  const int id = FindSavedQuery(dmLIB(), name);
  if (id < 0 || !LoadSavedQuery(dmLIB(), id, &query)) {
    std::fprintf(stderr, "zebtagger-cli: no saved query named '%s'\n", qPrintable(name));
    return 1;
  }
  // Each --value must name a field the query asks for; one that matches no asking line ends the
  // command with 1.
  for (const auto& [field, value] : values)
    if (!SetAskedValue(query.lines, field, value)) {
      std::fprintf(stderr, "zebtagger-cli: query '%s' asks no value for %s\n", qPrintable(name), qPrintable(field));
      return 1;
    }
  const TQueryFilter f = BuildQueryCondition(query.lines);
  if (!f.ok) {
    std::fprintf(stderr, "zebtagger-cli: query '%s': %s\n", qPrintable(name), qPrintable(f.error));
    return 1;
  }
  TLibWhere where = f.where;
  // A random query gets a restriction added to its condition, and any --limit still applies
  // alongside it. Otherwise the smaller limit wins: --limit 50 with a query limit of 20 gives 20,
  // and no --limit also gives 20.
  if (query.is_limit && query.topn > 0) {
    if (query.is_random) where = AddRandomRestriction(dmLIB(), where, query.topn);
    else limit = limit < 0 ? query.topn : std::min<qint64>(limit, query.topn);
  }
  return PrintRows(where, limit);
}

int RunStats() {
  if (!OpenLibrary()) return 1;
  QSqlQuery q(dmLIB().Db());
  // A failed count or one with no row gives -1, so one unreadable table shows -1 without stopping
  // the others.
  auto count = [&](const char* table) {
    return q.exec(QStringLiteral("SELECT count(*) FROM ") + QLatin1String(table)) && q.next() ? q.value(0).toLongLong()
                                                                                             : -1;
  };
  TJsonStream os(stdout);
  TCompactJson w(os);
  w.StartObject();
  w.Name("tracks");
  w.Int64(count("trk"));
  w.Name("artists");
  w.Int64(count("art"));
  w.Name("albums");
  w.Int64(count("alb"));
  w.Name("volumes");
  w.Int64(count("vol"));
  w.Name("schemaVersion");
  w.Int(dmLIB().SchemaVersion());
  w.EndObject();
  os.Put('\n');
  os.Finish();
  return 0;
}

}  // namespace

// Exposes the file-local OpenLibrary to the other library command files.
bool OpenCliLibrary() { return OpenLibrary(); }

// Exposes ReadWhere to the job commands, which share this --where syntax.
bool ReadLibraryWhere(const QString& arg, TLibWhere* where, QString* error) { return ReadWhere(arg, where, error); }

// Each subcommand receives the arguments after its own word.
int RunLibrary(const QStringList& args) {
  if (args.isEmpty()) return UsageError(QStringLiteral("library needs add, list, query, stats, job or playlist"), kLibraryUsage);
  const QString sub = args.first();
  if (sub == QLatin1String("job")) return RunLibraryJob(args.mid(1));
  if (sub == QLatin1String("playlist")) return RunLibraryPlaylist(args.mid(1));
  if (sub == QLatin1String("add")) return RunAdd(args.mid(1));
  if (sub == QLatin1String("list")) return RunList(args.mid(1));
  if (sub == QLatin1String("query")) return RunQuery(args.mid(1));
  if (sub == QLatin1String("stats")) {
    if (args.size() > 1) return UsageError(QStringLiteral("library stats takes no arguments"), kLibraryUsage);
    return RunStats();
  }
  return UsageError(QStringLiteral("unknown library command '%1'").arg(sub), kLibraryUsage);
}

}  // namespace zeb::cli
