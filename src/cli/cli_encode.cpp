// zebtagger-cli encode: the encode and decode jobs without the window.
#include <QDir>
#include <QFileInfo>

#include <cstdio>

#include "cli/cli_commands.h"
#include "encode/encode_job.h"
#include "encode/encode_presets.h"
#include "formats/tag_uni.h"

namespace zeb::cli {

namespace {

// Printed by UsageError under the error text for every command-line mistake of RunEncode, which
// then returns 2.
const char kEncodeUsage[] =
    "usage: zebtagger-cli encode --job lame|ogg|mpc|decode [--preset NAME] [--out DIR]\n"
    "                            [--source leave|delete|rename] PATH...";

// The result's newlines become " / ", so each file stays one "source<TAB>result" line on stdout.
// The flush lets a reader of the pipe see each result while the job goes on, between the progress
// lines on stderr.
void Line(const QString& source, const QString& result) {
  QString r = result;
  r.replace(u'\n', QStringLiteral(" / "));
  std::printf("%s\t%s\n", qPrintable(source), qPrintable(r));
  std::fflush(stdout);
}

// The files of PATHs: a file as given, a folder's audio files of a known kind (not its subfolders).
QStringList Sources(const QStringList& paths) {
  QStringList files;
  for (const QString& p : paths) {
    const QFileInfo fi(p);
    // A path that is not a folder is kept as given, even if it does not exist. The check in
    // RunEncode then refuses it with "no such file".
    if (!fi.isDir()) {
      files << fi.absoluteFilePath();
      continue;
    }
    // Only plain files, sorted by name, and no subfolders. Only folder entries pass the SourceKind
    // filter; files named directly are not filtered here.
    const QFileInfoList entries = QDir(p).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& e : entries)
      if (SourceKind(e.fileName()) != ftUnknown) files << e.absoluteFilePath();
  }
  return files;
}

}  // namespace

// Options are read first, then the encoder switches are chosen, then each source is accepted or
// refused. The job runs to its end inside this call while its signals print results and progress.
// The exit status is 0 only when no file was refused or failed.
int RunEncode(const QStringList& args) {
  TEncodeOptions o;
  // Job kind 0 stands for "no --job given" and is tested after the loop.
  o.iJobKind = 0;
  o.iSource = shLeave;
  QString preset;
  QStringList paths;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    // Takes the next argument and moves i past it. It returns false when the option is the last
    // word, so a trailing "--out" is a usage error.
    auto value = [&](QString* out) {
      if (i + 1 >= args.size()) return false;
      *out = args[++i];
      return true;
    };
    QString v;
    if (a == QLatin1String("--job")) {
      if (!value(&v)) return UsageError(QStringLiteral("--job needs a value"), kEncodeUsage);
      // The lowered name's index in jobs picks the kind at the same index, so both lists must stay
      // in the same order. For example, "OGG" becomes "ogg", index 1, which gives jkOgg.
      const QStringList jobs{QStringLiteral("lame"), QStringLiteral("ogg"), QStringLiteral("mpc"), QStringLiteral("decode")};
      const int kinds[] = {jkLame, jkOgg, jkMpc, jkDecode};
      const auto at = jobs.indexOf(v.toLower());
      if (at < 0) return UsageError(QStringLiteral("unknown job '%1'").arg(v), kEncodeUsage);
      o.iJobKind = kinds[at];
    } else if (a == QLatin1String("--preset")) {
      if (!value(&preset)) return UsageError(QStringLiteral("--preset needs a value"), kEncodeUsage);
    } else if (a == QLatin1String("--out")) {
      if (!value(&o.sOutFolder)) return UsageError(QStringLiteral("--out needs a folder"), kEncodeUsage);
    } else if (a == QLatin1String("--source")) {
      if (!value(&v)) return UsageError(QStringLiteral("--source needs a value"), kEncodeUsage);
      if (v == QLatin1String("leave")) o.iSource = shLeave;
      else if (v == QLatin1String("delete")) o.iSource = shDelete;
      else if (v == QLatin1String("rename")) o.iSource = shRenameSuffix;
      else return UsageError(QStringLiteral("unknown source handling '%1'").arg(v), kEncodeUsage);
    } else if (a.startsWith(QLatin1String("--"))) {
      return UsageError(QStringLiteral("unknown option '%1'").arg(a), kEncodeUsage);
    } else {
      paths << a;
    }
  }
  if (o.iJobKind == 0) return UsageError(QStringLiteral("--job is required"), kEncodeUsage);
  if (paths.isEmpty()) return UsageError(QStringLiteral("no PATH given"), kEncodeUsage);
  // An empty --out is not checked; a given one must be an existing folder.
  if (!o.sOutFolder.isEmpty() && !QFileInfo(o.sOutFolder).isDir())
    return UsageError(QStringLiteral("INVALID output folder! %1").arg(o.sOutFolder), kEncodeUsage);

  // Decoding takes no preset. For an encoder, at stays 0 without --preset, so the first entry's
  // switches are used.
  if (o.iJobKind != jkDecode) {
    const std::vector<TConfigEntry> entries = ConfigEntries(o.iJobKind);
    int at = 0;
    if (!preset.isEmpty()) {
      at = FindConfigEntry(entries, preset);
      if (at < 0) {
        QStringList keys;
        for (const TConfigEntry& e : entries) keys << e.sKey;
        // The error lists every preset key of the chosen job, so the user sees the names that are
        // accepted.
        return UsageError(QStringLiteral("unknown preset '%1' (one of: %2)").arg(preset, keys.join(QStringLiteral(", "))),
                          kEncodeUsage);
      }
    }
    o.sSwitches = entries[std::size_t(at)].sSwitches;
  }

  TEncodeJob job;
  job.SetOptions(o);
  bool ok = true;
  QStringList accepted;
  // Sources are checked before the job starts. A missing file is refused, otherwise an empty
  // RefusalReason accepts it. A refusal prints "Refused: ..." and makes the exit status 1, but the
  // other files still run.
  for (const QString& f : Sources(paths)) {
    const QString why = QFileInfo(f).isFile() ? RefusalReason(o.iJobKind, SourceKind(f)) : QStringLiteral("no such file");
    if (why.isEmpty()) {
      accepted << f;
    } else {
      Line(f, QStringLiteral("Refused: ") + why);
      ok = false;
    }
  }
  // When nothing was accepted, the status is 0 only if no file was refused, for example for an
  // empty folder.
  if (accepted.isEmpty()) return ok ? 0 : 1;
  job.AddSources(accepted);
  // The connections are made before RunToEnd, so every signal of the run is seen. The lambdas may
  // hold ok by reference because the job ends inside this function.
  QObject::connect(&job, &TEncodeJob::FileStarted, [](int i, int n, const QString& s) {
    std::fprintf(stderr, "[%d/%d] %s\n", i, n, qPrintable(s));
  });
  QObject::connect(&job, &TEncodeJob::Progress, [](const TEncodeProgress& p) {
    std::fprintf(stderr, "[%d/%d] %5.1f%%  remaining %s\n", p.iFile, p.iFileCount, p.dFilePercent,
                 qPrintable(FormatSeconds(p.times.dRemainingTotal)));
  });
  // The line shows the new file name on success, else the error text, which also sets the exit
  // status to 1.
  QObject::connect(&job, &TEncodeJob::FileDone, [&ok](const QString& s, const QString& n, const QString& e) {
    Line(s, e.isEmpty() ? n : e);
    if (!e.isEmpty()) ok = false;
  });
  QObject::connect(&job, &TEncodeJob::LogLine, [](const QString& l) {
    // The per-file results are on stdout already; the rest of the job's log goes with the progress.
    std::fprintf(stderr, "%s\n", qPrintable(l));
  });
  if (!job.RunToEnd()) ok = false;
  // Only the encoders print size totals. The '\r' characters are removed so the text ends its
  // lines with '\n' alone.
  if (o.iJobKind != jkDecode) std::fprintf(stderr, "%s", qPrintable(QString(job.SizeTotalsText()).remove(u'\r')));
  return ok ? 0 : 1;
}

}  // namespace zeb::cli
