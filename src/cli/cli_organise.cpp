// zebtagger-cli restructure and duplicates: the Restructure and Duplicates pages without a window.
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

#include "app/base/settings.h"
#include "cli/cli_commands.h"
#include "formats/tag_uni.h"
#include "organise/duplicates_core.h"
#include "organise/fingerprint_fpcalc.h"
#include "organise/restructure_core.h"

namespace zeb::cli {

namespace {

// Besides the options listed here, the parser also accepts `--overwrite`, `--remove-empty` and
// `--script FILE`.
const char kRestructureUsage[] =
    "restructure takes ROOT --level TEMPLATE [--level TEMPLATE]... --mode copy|move|link [--include MASKS] "
    "[--process all|correct|na] [--case-sensitive] [--dry-run] PATH... [--subfolders]";
const char kDuplicatesUsage[] =
    "duplicates takes PATH... [--subfolders] --by name,tags,soundex,duration,md5,fingerprint [--max-diff SECONDS]";

// Writes the line to stdout as UTF-8 followed by a newline.
void Print(const QString& line) { std::fputs((line + u'\n').toUtf8().constData(), stdout); }

}  // namespace

// Starts from the default options but turns subfolders off and clears the levels, so only
// `--subfolders` and the `--level` options given here take effect. The first bare argument becomes
// ROOT and every later one a PATH; all are made absolute.
int RunRestructure(const QStringList& args) {
  TRestructureOptions o;
  o.subfolders = false;
  o.levels.clear();
  bool dryRun = false, modeGiven = false;
  QStringList paths;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& opt = args[i];
    if (opt == QLatin1String("--subfolders")) {
      o.subfolders = true;
    } else if (opt == QLatin1String("--dry-run")) {
      dryRun = true;
    } else if (opt == QLatin1String("--case-sensitive")) {
      o.caseSensitive = true;
    } else if (opt == QLatin1String("--overwrite")) {
      o.overwrite = true;
    } else if (opt == QLatin1String("--remove-empty")) {
      o.removeEmpty = true;
    } else if (opt.startsWith(QLatin1String("--"))) {
      // Any other `--` option takes the next argument as its value before its name is checked, so
      // an unknown option also consumes the argument that follows it.
      if (i + 1 >= args.size()) return UsageError(QStringLiteral("option %1 needs a value").arg(opt), kRestructureUsage);
      const QString value = args[++i];
      if (opt == QLatin1String("--level")) {
        o.levels << value;
      } else if (opt == QLatin1String("--mode")) {
        static const QStringList modes = {QStringLiteral("copy"), QStringLiteral("move"), QStringLiteral("link")};
        // The mode is stored as its list index: copy 0, move 1, link 2. An unknown word gives -1
        // and is refused; `--process` maps all, correct and na to 0, 1 and 2 the same way.
        o.method = int(modes.indexOf(value));
        if (o.method < 0) return UsageError(QStringLiteral("--mode takes copy, move or link"), kRestructureUsage);
        modeGiven = true;
      } else if (opt == QLatin1String("--include")) {
        o.include = value;
      } else if (opt == QLatin1String("--process")) {
        static const QStringList kinds = {QStringLiteral("all"), QStringLiteral("correct"), QStringLiteral("na")};
        o.process = int(kinds.indexOf(value));
        if (o.process < 0) return UsageError(QStringLiteral("--process takes all, correct or na"), kRestructureUsage);
      } else if (opt == QLatin1String("--script")) {
        o.useScript = true;
        o.scriptFile = value;
      } else {
        return UsageError(QStringLiteral("unknown option '%1'").arg(opt), kRestructureUsage);
      }
    } else if (o.root.isEmpty()) {
      o.root = QFileInfo(opt).absoluteFilePath();
    } else {
      paths << QFileInfo(opt).absoluteFilePath();
    }
  }
  if (o.root.isEmpty() || paths.isEmpty()) return UsageError(QStringLiteral("restructure needs ROOT and a PATH"), kRestructureUsage);
  if (o.levels.isEmpty()) return UsageError(QStringLiteral("restructure needs at least one --level"), kRestructureUsage);
  if (!modeGiven) return UsageError(QStringLiteral("restructure needs --mode"), kRestructureUsage);
  if (!QFileInfo(o.root).isDir()) {
    std::fprintf(stderr, "zebtagger-cli: INVALID output folder! %s\n", qPrintable(o.root));
    return 1;
  }

  TUNItag tag;
  // Progress goes to stderr at every 500th file read, and the carriage return overwrites the same
  // line.
  const TRestructureScan scan = ScanRestructure(paths, o, tag, [](int, int read, const QString&) {
    if (read % 500 == 0) std::fprintf(stderr, "\r%d files read", read);
    return true;
  });
  if (!scan.refusedMasks.isEmpty())
    std::fprintf(stderr, "Invalid masks removed!\n%s\n", qPrintable(scan.refusedMasks.join(u'\n')));
  for (const QString& e : scan.scriptErrors) std::fprintf(stderr, "%s\n", qPrintable(e));
  TRestructureTree tree;
  tree.Clear(o.root);
  // The third argument is true only when the include masks leave at least one valid mask after
  // checking.
  tree.Build(scan.lines, o.caseSensitive, !CheckMasks(o.include).isEmpty());
  const std::vector<TReItem> plan = PlanRestructure(tree, o);
  // A dry run prints source and target separated by a tab, or "Skipped!" with the reason for
  // refused items, then exits 0 without touching any file.
  if (dryRun) {
    for (const TReItem& it : plan)
      Print(it.source + u'\t' + (it.state == riRefused ? QStringLiteral("Skipped! ") + it.note : it.target));
    return 0;
  }
  const TRestructureResult r = SaveRestructure(plan, o, paths);
  if (!r.rootError.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(r.rootError));
    return 1;
  }
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const TReItem& it = plan[i];
    QString result;
    // itemResult is indexed in step with the plan: 1 means done, 3 means already in place, and 2
    // means skipped or failed depending on whether planning refused the item; any other value
    // means not done.
    switch (r.itemResult[i]) {
      case 1: result = QStringLiteral("OK"); break;
      case 3: result = QStringLiteral("OK (same place)"); break;
      case 2: result = it.state == riRefused ? QStringLiteral("Skipped! ") + it.note : QStringLiteral("Error(s)!"); break;
      default: result = QStringLiteral("Not done"); break;
    }
    Print(it.source + u'\t' + it.target + u'\t' + result);
  }
  // Only log lines marked with a leading '!' are shown.
  for (const QString& line : r.log)
    if (line.startsWith(u'!')) Print(line);
  // Newlines inside an error are replaced by spaces, so each error takes exactly one stderr line.
  for (const QString& e : r.errors) std::fprintf(stderr, "%s\n", qPrintable(QString(e).replace(u'\n', u' ')));
  // Exits 1 if any item failed or was skipped, even when the rest succeeded.
  return r.failed == 0 && r.skipped == 0 ? 0 : 1;
}

int RunDuplicates(const QStringList& args) {
  // Options start from the saved settings, so `--max-diff` overrides only the saved duration
  // difference.
  TDupOptions o = LoadDupOptions();
  bool subfolders = false, byGiven = false;
  QStringList paths;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& opt = args[i];
    if (opt == QLatin1String("--subfolders")) {
      subfolders = true;
    } else if (opt.startsWith(QLatin1String("--"))) {
      if (i + 1 >= args.size()) return UsageError(QStringLiteral("option %1 needs a value").arg(opt), kDuplicatesUsage);
      const QString value = args[++i];
      if (opt == QLatin1String("--by")) {
        byGiven = true;
        // `--by` first clears every comparison and then sets only those listed. Names are trimmed
        // and matched case-insensitively, so "--by Name, md5" enables name and md5; soundex turns
        // on both file-name and tag sounds-like.
        o.files = o.tags = o.filesSoundsLike = o.tagsSoundsLike = o.md5 = o.durationCheck = o.fingerprint = false;
        for (const QString& by : value.split(u',', Qt::SkipEmptyParts)) {
          const QString b = by.trimmed().toLower();
          if (b == QLatin1String("name")) o.files = true;
          else if (b == QLatin1String("tags")) o.tags = true;
          else if (b == QLatin1String("soundex")) o.filesSoundsLike = o.tagsSoundsLike = true;
          else if (b == QLatin1String("duration")) o.durationCheck = true;
          else if (b == QLatin1String("md5")) o.md5 = true;
          else if (b == QLatin1String("fingerprint")) o.fingerprint = true;
          else return UsageError(QStringLiteral("unknown comparison '%1'").arg(by), kDuplicatesUsage);
        }
      } else if (opt == QLatin1String("--max-diff")) {
        bool ok = false;
        o.durationDiff = value.toInt(&ok);
        if (!ok || o.durationDiff < 0) return UsageError(QStringLiteral("--max-diff takes seconds"), kDuplicatesUsage);
      } else {
        return UsageError(QStringLiteral("unknown option '%1'").arg(opt), kDuplicatesUsage);
      }
    } else {
      paths << QFileInfo(opt).absoluteFilePath();
    }
  }
  if (paths.isEmpty()) return UsageError(QStringLiteral("duplicates needs at least one PATH"), kDuplicatesUsage);
  if (!byGiven) return UsageError(QStringLiteral("duplicates needs --by"), kDuplicatesUsage);
  TUNItag tag;
  const std::vector<TDuplicates> entries = ScanDuplicates(paths, subfolders, tag);
  TDuplicateFinder finder(entries, o);
  TFingerprintCache cache;
  if (o.fingerprint) {
    // Fingerprint comparison needs the fpcalc program; if it cannot be found, the command exits 1
    // after scanning but before any group is printed.
    if (FpcalcProgram().isEmpty()) {
      std::fprintf(stderr, "zebtagger-cli: fpcalc (libchromaprint-tools) is needed for --by fingerprint\n");
      return 1;
    }
    // Fingerprints are fetched through the cache, which lives alongside the finder for the rest of
    // this function and is captured by reference.
    finder.SetFingerprints([&](const QString& f) { return cache.Get(f); });
  }
  // Each group holds indices into the scanned entries and is printed as one compact JSON line,
  // such as {"files":["a.mp3","b.mp3"]}.
  for (const std::vector<int>& g : finder.Groups()) {
    QJsonArray files;
    for (int m : g) files.append(entries[std::size_t(m)].filename);
    Print(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("files"), files}}).toJson(QJsonDocument::Compact)));
  }
  return 0;
}

}  // namespace zeb::cli
