// Loads the module of the online commands from the program's folder and runs one of them.
#include "cli/cli_commands.h"

#include <QCoreApplication>
#include <QLibrary>

#include <cstdio>

namespace zeb::cli {

int RunOnlineCommand(const QString& command, const QStringList& args) {
  QLibrary module(QCoreApplication::applicationDirPath() + QStringLiteral("/zebtagger-cli-online"));
  // Every symbol bound at load time, so a module that does not fit the program fails here, cleanly.
  module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
  using TEntry = int (*)(const QString&, const QStringList&);
  const auto entry = reinterpret_cast<TEntry>(module.resolve("ZebCliOnline"));
  if (!entry) {
    std::fprintf(stderr, "zebtagger-cli: the online commands are not available: %s\n", qPrintable(module.errorString()));
    return 1;
  }
  return entry(command, args);
}

}  // namespace zeb::cli
