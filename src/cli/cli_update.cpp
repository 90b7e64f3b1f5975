// zebtagger-cli update: the Edit page's scan, Apply and Update without a window.
#include <QFileInfo>

#include <cstdio>

#include "app/base/settings.h"
#include "cli/cli_commands.h"
#include "cli/json_out.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "workbench/batch_jobs.h"
#include "workbench/file_mask.h"
#include "workbench/presets.h"
#include "workbench/workflow.h"
#include "workbench/working_list.h"

namespace zeb::cli {

namespace {

// The usage line UsageError prints for every update argument error.
const char kUpdateUsage[] =
    "update takes PATH... [--subfolders] [--mask MASK] [--template NAME=VALUE]... [--rename FORMAT] "
    "[--mode tags|filename|both] [--preset NAME] [--dry-run]";

void Print(const QString& line) { std::fputs((line + u'\n').toUtf8().constData(), stdout); }

struct TUpdateArgs {
  QStringList paths;
  TScanOptions scan;
  // The pairs are field index and value, in command-line order. A later pair for the same field
  // overwrites an earlier one.
  std::vector<std::pair<int, QString>> templates;
  bool rename = false;
  QString renameFormat;
  // The position of the --mode word in the list tags, filename, both.
  int mode = umTags;
  bool dryRun = false;
  QString preset;  // a template preset by name, applied before the --template options
};

// Parses args into *a; returns an error text, empty when all is well.
QString ParseUpdateArgs(const QStringList& args, TUpdateArgs* a) {
  // --subfolders and --dry-run stand alone. Every other "--" option consumes the next argument as
  // its value.
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& opt = args[i];
    if (opt == QLatin1String("--subfolders")) {
      a->scan.bSubFolders = true;
    } else if (opt == QLatin1String("--dry-run")) {
      a->dryRun = true;
    } else if (opt.startsWith(QLatin1String("--"))) {
      // For example, "--mask" as the last argument is an error rather than an empty mask.
      if (i + 1 >= args.size()) return QStringLiteral("option %1 needs a value").arg(opt);
      const QString value = args[++i];
      if (opt == QLatin1String("--mask")) {
        a->scan.sMask = value;
      } else if (opt == QLatin1String("--template")) {
        const qsizetype eq = value.indexOf(u'=');
        // eq <= 0 refuses both a missing '=' and an empty name such as "=x". An empty value, as in
        // "title=", is accepted.
        if (eq <= 0) return QStringLiteral("--template needs NAME=VALUE");
        const int field = FieldIndexByScriptName(value.left(eq));
        // A field index below 1 means the name is not a known script name.
        if (field < 1) return QStringLiteral("unknown field '%1'").arg(value.left(eq));
        a->templates.emplace_back(field, value.mid(eq + 1));
      } else if (opt == QLatin1String("--rename")) {
        a->rename = true;
        a->renameFormat = value;
      } else if (opt == QLatin1String("--preset")) {
        a->preset = value;
      } else if (opt == QLatin1String("--mode")) {
        static const QStringList modes = {QStringLiteral("tags"), QStringLiteral("filename"), QStringLiteral("both")};
        // indexOf gives -1 for an unknown word, which the next line rejects.
        a->mode = int(modes.indexOf(value));
        if (a->mode < 0) return QStringLiteral("--mode takes tags, filename or both");
      } else {
        return QStringLiteral("unknown option '%1'").arg(opt);
      }
    } else {
      // Paths are stored absolute, so the rows and the printed results show full paths.
      a->paths << QFileInfo(opt).absoluteFilePath();
    }
  }
  if (a->paths.isEmpty()) return QStringLiteral("update needs at least one PATH");
  return QString();
}

// One JSON line per row: the file, its new name and the pending values that differ from the file.
void PrintDryRun(TWorkingList& list) {
  // Each row's file is read afresh into this tag, so the comparison is with what is on disk, not
  // with the list's tag.
  TUNItag disk;
  TJsonStream out(stdout);
  TCompactJson w(out);
  for (int row = 1; row <= list.RowCount(); ++row) {
    const QString file = list.RowFile(row);
    // The writer is reset for each row, so every line is a complete top-level object.
    w.Reset(out);
    w.StartObject();
    w.Name("fields");
    w.StartObject();
    // A file that cannot be read gets an empty "fields" object but still a line.
    if (disk.ReadFromFile(file)) {
      for (const int field : FieldsByScriptName()) {
        const int column = ColumnOfField(field);
        // Fields without a list column have no pending value to compare.
        if (column < 0) continue;
        const QString& pending = list.Row(row).Cell(column);
        // Only values that would change the file are printed. For example, an unchanged title is
        // left out.
        if (pending == disk.FieldGet(field)) continue;
        // The key is the field's script name, the same name --template accepts.
        w.Name(FieldCatalogue()[std::size_t(field)].scriptName);
        w.Text(pending);
      }
    }
    w.EndObject();
    w.Name("file");
    w.Text(file);
    w.Name("newName");
    w.Text(list.Row(row).Cell(col::NewName));
    w.EndObject();
    // The newline ends the JSON line. EndItem then shows the line at once on a terminal.
    out.Put('\n');
    out.EndItem();
  }
  // Writes out whatever is still buffered.
  out.Finish();
}

}  // namespace

int RunUpdate(const QStringList& args) {
  TUpdateArgs a;
  const QString error = ParseUpdateArgs(args, &a);
  if (!error.isEmpty()) return UsageError(error, kUpdateUsage);

  // The rename format of this run only: the settings are never saved by this command.
  gVars().ren_use_format = a.rename;
  if (a.rename) gVars().ren_format_text = a.renameFormat;

  TUNItag tag;
  TWorkingList list(tag);
  TWorkflow workflow;
  // The preset is applied first, so --template values for the same field win over it.
  if (!a.preset.isEmpty()) {
    TPresets presets(pmTemplates);
    presets.Read();
    const int index = presets.IndexOf(a.preset);
    TTemplatesTarget target(workflow.templates);
    // An unknown name and a preset that fails to apply give the same message.
    if (index < 0 || !presets.ApplyPreset(index, target))
      return UsageError(QStringLiteral("no template preset named '%1'").arg(a.preset), kUpdateUsage);
  }
  for (const auto& [field, value] : a.templates) {
    // use = true switches the template line on. A value alone would not be applied.
    workflow.templates.lines[std::size_t(field)].value = value;
    workflow.templates.lines[std::size_t(field)].use = true;
  }
  list.SetWorkflow(&workflow);
  list.iUpdMode = a.mode;

  bool allOk = true;
  // All file types are scanned, and each scan appends to the rows already there.
  a.scan.iFileType = kFileTypeAll;
  a.scan.bAppend = true;
  for (const QString& path : a.paths) {
    const QFileInfo info(path);
    if (info.isDir()) {
      list.Scan(path, a.scan, nullptr);
    } else if (info.isFile() && tag.ReadFromFile(path)) {
      list.TagRow(path, list.FindFileRow(path));
    } else {
      // A path that exists but is neither a folder nor a readable audio file clears allOk without
      // a message.
      if (!info.exists()) std::fprintf(stderr, "zebtagger-cli: no such file or folder: %s\n", qPrintable(path));
      allOk = false;
    }
  }
  // ApplyRows runs before the dry-run branch, so the dry run shows exactly the pending values that
  // the update would write.
  ApplyRows(list, nullptr);

  if (a.dryRun) {
    PrintDryRun(list);
    return allOk ? 0 : 1;
  }
  TBatchJobs jobs(list);
  jobs.workflow = &workflow;
  // The template's picture goes with the jobs, next to the workflow.
  jobs.templatePicture = &workflow.templates.picture;
  // The update job runs only when there is at least one row.
  if (list.RowCount() > 0) jobs.Run(bjUpdate);
  for (int row = 1; row <= list.RowCount(); ++row)
    Print(list.RowFile(row) + u'\t' + list.Cell(row, col::Result));
  // The status is 1 if any path was rejected or any row failed to update.
  return allOk && jobs.FailedRows().empty() ? 0 : 1;
}

}  // namespace zeb::cli
