// zebtagger-cli library job: the library's bulk jobs without a window. Each prints one line per row it
// changed (or, with --dry-run, would change), then a summary line; the exit status is 1 when a row
// failed, 2 for a wrong command line.
#include <QFileInfo>

#include <cstdio>

#include "cli/cli_commands.h"
#include "cli/cli_library.h"
#include "library/lib_db.h"
#include "library/lib_fields.h"
#include "library/lib_jobs.h"
#include "library/lib_query.h"

namespace zeb::cli {

namespace {

// Printed by UsageError under every usage error of the library jobs, which then return 2.
const char kJobUsage[] =
    "library job takes: clean [--dry-run] | maintain [--compact] | writetags --where CONDITION [--fields CODES] "
    "[--dry-run] | replace COLUMN FROM TO --where CONDITION [--no-tag] | parse\n"
    "  clean: rows whose file is missing, on volumes of the drive types chosen for the batch job (deleted or\n"
    "    flagged as chosen there); rows on volumes that are not mounted are left alone\n"
    "  writetags: library values into the files' tags; CODES such as R,A,T,L,G,Y (default: the items ticked\n"
    "    on the batch job's Update tag page, else R,A,T,L,G,Y)\n"
    "  replace: within CONDITION, rows whose COLUMN equals FROM (letter case ignored for text; an empty FROM\n"
    "    matches empty values) get TO; the file's tag too unless --no-tag or the batch job's Update tag is off";

// Writes the line and a newline to stdout as UTF-8.
void Print(const QString& line) { std::fputs((line + u'\n').toUtf8().constData(), stdout); }

// Reports a progress line on stderr every 500 rows of a long job.
TLibJobProgress Progress() {
  // Row 0 is never reported. The callback returns true each time, so the job is never asked to
  // stop.
  return [](int index, int count, const QString&) {
    if (index > 0 && index % 500 == 0) std::fprintf(stderr, "%d/%d\n", index, count);
    return true;
  };
}

// The rows of a job: one line per row done (what), the failures on stderr, the summary; exit status.
int Report(const char* job, const TLibJobResult& res, const QString& what, bool withMessage) {
  // A failed result with no rows means the job failed before reaching any row, so only its error
  // is printed.
  if (!res.ok && res.rows.empty()) {
    std::fprintf(stderr, "zebtagger-cli: library job %s: %s\n", job, qPrintable(res.error));
    return 1;
  }
  for (const TLibRowResult& r : res.rows) {
    // Done rows go to stdout and Failed rows to stderr; any other status prints nothing. The row's
    // message is added only when withMessage is set, which is writetags with --dry-run.
    if (r.status == TLibRowStatus::Done)
      Print(what + u'\t' + r.file + (withMessage && !r.message.isEmpty() ? u'\t' + r.message : QString()));
    else if (r.status == TLibRowStatus::Failed)
      std::fprintf(stderr, "failed\t%s\t%s\n", qPrintable(r.file), qPrintable(r.message));
  }
  Print(QLatin1String(job) + QStringLiteral(": ") + res.Summary());
  return res.ok && res.failed == 0 ? 0 : 1;
}

int RunClean(const QStringList& args) {
  bool dryRun = false;
  for (const QString& a : args) {
    if (a == QLatin1String("--dry-run")) dryRun = true;
    else return UsageError(QStringLiteral("library job clean: unknown argument '%1'").arg(a), kJobUsage);
  }
  if (!OpenCliLibrary()) return 1;
  TLibCleanJob job = TLibBatchSettings::Read().clean;
  job.dryRun = dryRun;
  QList<qint64> ids;
  QString error;
  if (!LibTrackIds(dmLIB(), TLibWhere(), &ids, &error)) {
    std::fprintf(stderr, "zebtagger-cli: %s\n", qPrintable(error));
    return 1;
  }
  TLibBatchRunner runner(dmLIB());
  runner.progress = Progress();
  const TLibJobResult res = runner.Clean(ids, job);
  // The verb follows both the flag setting and --dry-run; for example, a dry run that deletes
  // prints "would remove".
  const QString what = job.flag ? (dryRun ? QStringLiteral("would flag") : QStringLiteral("flagged"))
                                : (dryRun ? QStringLiteral("would remove") : QStringLiteral("removed"));
  return Report("clean", res, what, false);
}

// Albums, artists and volumes are always maintained; compacting happens only with --compact.
int RunMaintain(const QStringList& args) {
  TLibMaintenanceJob job;
  job.albums = job.artists = job.volumes = true;
  for (const QString& a : args) {
    if (a == QLatin1String("--compact")) job.compact = true;
    else return UsageError(QStringLiteral("library job maintain: unknown argument '%1'").arg(a), kJobUsage);
  }
  if (!OpenCliLibrary()) return 1;
  const TLibMaintenanceResult res = LibMaintenance(dmLIB(), job);
  for (const QString& line : res.log) Print(line);
  // A negative count prints as 0.
  QString summary = QStringLiteral("maintain: %1 albums, %2 artists, %3 volumes removed")
                        .arg(std::max(res.albums, 0))
                        .arg(std::max(res.artists, 0))
                        .arg(std::max(res.volumes, 0));
  // A sizeAfter of 0 or more means compacting ran.
  if (res.sizeAfter >= 0) summary += QStringLiteral(", compacted");
  if (!res.ok) summary += QStringLiteral(", failed: ") + res.error;
  Print(summary);
  return res.ok ? 0 : 1;
}

// --where CONDITION, required: the job never runs over the whole library by a forgotten option.
bool TakeWhere(const QString& arg, TLibWhere* where, int* rc) {
  // *rc is written only on failure, with the usage status 2.
  QString error;
  if (ReadLibraryWhere(arg, where, &error)) return true;
  *rc = UsageError(QStringLiteral("--where: ") + (error.isEmpty() ? QStringLiteral("not a condition") : error), kJobUsage);
  return false;
}

// --where is required. --fields overrides the ticked items of the batch settings. With --dry-run,
// each row's message is printed too.
int RunWriteTags(const QStringList& args) {
  bool dryRun = false, haveWhere = false;
  TLibWhere where;
  QString fields;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == QLatin1String("--dry-run")) {
      dryRun = true;
    } else if (a == QLatin1String("--where") || a == QLatin1String("--fields")) {
      if (i + 1 >= args.size()) return UsageError(QStringLiteral("option %1 needs a value").arg(a), kJobUsage);
      if (a == QLatin1String("--fields")) {
        fields = args[++i];
      } else {
        // Preset so that the value always holds 2 if TakeWhere were to leave it unset.
        int rc = 2;
        if (!TakeWhere(args[++i], &where, &rc)) return rc;
        haveWhere = true;
      }
    } else {
      return UsageError(QStringLiteral("library job writetags: unknown argument '%1'").arg(a), kJobUsage);
    }
  }
  if (!haveWhere) return UsageError(QStringLiteral("library job writetags needs --where CONDITION"), kJobUsage);
  TLibUpdateTagJob job = TLibBatchSettings::Read().tag;
  const auto& codes = LibTagItemCodes();
  // Clears every item, then ticks the item of each trimmed code. It returns the first unknown
  // code, or a null string when all were known. For example, "R, A" ticks R and A.
  auto tick = [&](const QStringList& list) -> QString {
    job.items.fill(false);
    for (const QString& c : list) {
      const auto it = std::find_if(codes.begin(), codes.end(), [&](const char* code) { return c.trimmed() == QLatin1String(code); });
      if (it == codes.end()) return c;
      job.items[std::size_t(it - codes.begin())] = true;
    }
    return QString();
  };
  if (!fields.isEmpty()) {
    // Empty parts are skipped, so "R,,A" is accepted. A blank part such as " " is returned
    // non-null and is reported as an unknown code.
    const QString bad = tick(fields.split(u',', Qt::SkipEmptyParts));
    if (!bad.isNull()) return UsageError(QStringLiteral("--fields: '%1' is not an item code").arg(bad), kJobUsage);
  } else if (std::none_of(job.items.begin(), job.items.end(), [](bool b) { return b; })) {
    tick({QStringLiteral("R"), QStringLiteral("A"), QStringLiteral("T"), QStringLiteral("L"), QStringLiteral("G"),
          QStringLiteral("Y")});
  }
  job.dryRun = dryRun;
  if (!OpenCliLibrary()) return 1;
  QList<qint64> ids;
  QString error;
  if (!LibTrackIds(dmLIB(), where, &ids, &error)) {
    std::fprintf(stderr, "zebtagger-cli: %s\n", qPrintable(error));
    return 1;
  }
  TLibBatchRunner runner(dmLIB());
  runner.progress = Progress();
  return Report("writetags", runner.UpdateTags(ids, job), dryRun ? QStringLiteral("would write") : QStringLiteral("written"),
                dryRun);
}

// Takes exactly three plain words, COLUMN FROM TO, and a required --where. Only rows inside the
// condition that currently hold FROM are changed.
int RunReplace(const QStringList& args) {
  QStringList plain;
  TLibWhere where;
  bool haveWhere = false, noTag = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == QLatin1String("--where")) {
      if (i + 1 >= args.size()) return UsageError(QStringLiteral("option --where needs a value"), kJobUsage);
      int rc = 2;
      if (!TakeWhere(args[++i], &where, &rc)) return rc;
      haveWhere = true;
    } else if (a == QLatin1String("--no-tag")) {
      noTag = true;
    } else if (a.startsWith(QLatin1String("--"))) {
      return UsageError(QStringLiteral("library job replace: unknown option '%1'").arg(a), kJobUsage);
    } else {
      plain << a;
    }
  }
  // An empty FROM or TO must be passed as an empty argument, so it still counts as one of the
  // three words.
  if (plain.size() != 3) return UsageError(QStringLiteral("library job replace takes COLUMN FROM TO"), kJobUsage);
  if (!haveWhere) return UsageError(QStringLiteral("library job replace needs --where CONDITION"), kJobUsage);
  const QString column = plain[0], from = plain[1], to = plain[2];
  const int pos = GetFieldPosFromName(column);
  const std::vector<int> replaceable = LibReplaceColumns();
  // The column must map to a field and be one of the replaceable columns. Otherwise the error
  // lists the catalogue names of all replaceable columns.
  if (pos < 0 || std::find(replaceable.begin(), replaceable.end(), pos) == replaceable.end()) {
    QStringList names;
    for (int p : replaceable) names << QLatin1String(LibFieldCatalogue()[std::size_t(p)].column);
    return UsageError(QStringLiteral("'%1' is not a column that can be replaced; these can: %2").arg(column, names.join(u' ')),
                      kJobUsage);
  }
  if (!OpenCliLibrary()) return 1;
  TLibWhere match;
  // An empty FROM matches both NULL and '' through coalesce. Any other FROM is compared through a
  // bound value.
  match.sql = from.isEmpty() ? QStringLiteral("coalesce(") + LibFieldSql(pos) + QStringLiteral(", '') = ''")
                             : LibFieldSql(pos) + QStringLiteral(" = ?");
  if (!from.isEmpty()) match.binds = {from};
  QList<qint64> ids;
  QString error;
  // For example, "replace genre Rock Pop --where year_=1975" selects rows of 1975 whose genre
  // equals Rock.
  if (!LibTrackIds(dmLIB(), TLibWhere::And(where, match), &ids, &error)) {
    std::fprintf(stderr, "zebtagger-cli: %s\n", qPrintable(error));
    return 1;
  }
  TLibReplaceJob job;
  job.assignments.push_back({column, to});
  // The tag is written only when --no-tag is absent and the batch settings' replUpdTags is on.
  job.updateTag = !noTag && TLibBatchSettings::Read().replUpdTags;
  TLibBatchRunner runner(dmLIB());
  runner.progress = Progress();
  return Report("replace", runner.Replace(ids, job), QStringLiteral("replaced"), false);
}

int RunParse(const QStringList& args) {
  if (!args.isEmpty()) return UsageError(QStringLiteral("library job parse takes no arguments"), kJobUsage);
  if (!OpenCliLibrary()) return 1;
  const TLibParseSettings settings = TLibParseSettings::Read();
  int fields = 0, values = 0;
  // Each checked field adds 1, so fields counts the ticked fields of the parse settings.
  for (const TLibParseField& f : settings.fields) fields += f.checked;
  QString error;
  if (!LibParseLists(dmLIB(), settings, {}, &error, &values)) {
    Print(QStringLiteral("parse: failed: ") + error);
    return 1;
  }
  Print(QStringLiteral("parse: %1 field(s), %2 value(s) listed").arg(fields).arg(values));
  return 0;
}

}  // namespace

// Each job receives the arguments after its own word.
int RunLibraryJob(const QStringList& args) {
  if (args.isEmpty())
    return UsageError(QStringLiteral("library job needs clean, maintain, writetags, replace or parse"), kJobUsage);
  const QString job = args.first();
  const QStringList rest = args.mid(1);
  if (job == QLatin1String("clean")) return RunClean(rest);
  if (job == QLatin1String("maintain")) return RunMaintain(rest);
  if (job == QLatin1String("writetags")) return RunWriteTags(rest);
  if (job == QLatin1String("replace")) return RunReplace(rest);
  if (job == QLatin1String("parse")) return RunParse(rest);
  return UsageError(QStringLiteral("unknown library job '%1'").arg(job), kJobUsage);
}

}  // namespace zeb::cli
