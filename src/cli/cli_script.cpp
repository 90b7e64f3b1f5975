// zebtagger-cli script: runs a tag script over a working list made of files and folders.
#include <QFileInfo>

#include <cstdio>

#include "app/base/event_log.h"
#include "cli/cli_commands.h"
#include "formats/tag_uni.h"
#include "script/host/script_host.h"
#include "workbench/file_mask.h"
#include "workbench/working_list.h"

namespace zeb::cli {

namespace {

// Writes the line with a newline, as UTF-8, to the given stream.
void Out(FILE* f, const QString& line) { std::fputs((line + u'\n').toUtf8().constData(), f); }

// The script's log entries are part of its output.
class TStdoutLogSink : public ILogSink {
 public:
  // The last two arguments are ignored. An entry with no info prints as the event alone, otherwise
  // as "event: info".
  void logAdd(const QString& sEvent, const QString& sInfo, int, bool) override {
    Out(stdout, sInfo.isEmpty() ? sEvent : sEvent + QStringLiteral(": ") + sInfo);
  }
};

// Status 2 is the usage error, as for the other commands.
int ScriptUsage(const QString& error) {
  Out(stderr, QStringLiteral("zebtagger-cli script: ") + error);
  Out(stderr, QStringLiteral("usage: zebtagger-cli script FILE.sct PATH... [--subfolders]"));
  return 2;
}

}  // namespace

int RunScript(const QStringList& args) {
  QString scriptFile;
  QStringList paths;
  TScanOptions scan;
  scan.iFileType = kFileTypeAll;
  scan.bAppend = true;
  // The first argument that is not an option is the script, and every later one is a PATH.
  // --subfolders may stand anywhere.
  for (const QString& a : args) {
    if (a == QLatin1String("--subfolders")) scan.bSubFolders = true;
    else if (a.startsWith(QLatin1String("--"))) return ScriptUsage(QStringLiteral("unknown option ") + a);
    else if (scriptFile.isEmpty()) scriptFile = a;
    else paths << a;
  }
  if (scriptFile.isEmpty()) return ScriptUsage(QStringLiteral("no script given"));

  // The script host is installed and user variables are loaded before any script object is made.
  // UninstallScriptHost follows once the script has run.
  InstallScriptHost();
  LoadUserVariables();
  TUNItag tag;
  TWorkingList list(tag);
  // The host works on the same tag object that the list reads files into.
  TScriptHost host(skTag, &tag);
  if (!host.LoadFile(scriptFile)) {
    Out(stderr, QStringLiteral("zebtagger-cli: cannot read script: ") + scriptFile);
    return 1;
  }
  bool allOk = true;
  // Unlike the other commands, paths are not made absolute here. An existing file whose tag cannot
  // be read clears allOk without a message.
  for (const QString& path : paths) {
    const QFileInfo info(path);
    if (info.isDir()) {
      list.Scan(path, scan, nullptr);
    } else if (info.isFile() && tag.ReadFromFile(path)) {
      list.TagRow(path, list.FindFileRow(path));
    } else {
      if (!info.exists()) Out(stderr, QStringLiteral("zebtagger-cli: no such file or folder: ") + path);
      allOk = false;
    }
  }
  // AfterTagAdd runs once, after every row is in the list.
  list.AfterTagAdd();

  host.list = &list;
  host.bSilent = true;
  // Text the script writes goes to stdout as it comes.
  host.onOutput = [](const QString& text) { Out(stdout, text); };
  TStdoutLogSink sink;
  // The log goes to stdout only while the script compiles and runs. The previous sink is restored
  // afterwards, so later log texts reach stderr again.
  ILogSink* previous = LogSink();
  SetLogSink(&sink);
  const bool compiled = host.CompileScript(true);
  SetLogSink(previous);
  UninstallScriptHost();

  if (!compiled) {
    // On a failed compile, only the "Compiler: " lines are shown.
    for (const QString& line : host.Results())
      if (line.startsWith(QLatin1String("Compiler: "))) Out(stderr, line);
    return 1;
  }
  // A run succeeded only if the host's last result line equals this exact text. Any other last
  // line is printed to stderr as the reason.
  const QString last = host.Results().isEmpty() ? QString() : host.Results().last();
  if (last != QLatin1String("Succesfully executed")) {
    Out(stderr, last);
    return 1;
  }
  return allOk ? 0 : 1;
}

}  // namespace zeb::cli
