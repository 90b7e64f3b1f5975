#include "gui/application.h"

#include "app/startup.h"
#include "gui/frm_main.h"
#include "library/lib_db.h"
#include "library/lib_hooks.h"
#include "script/host/script_host.h"
#include "script/ui/script_forms.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace zeb {
namespace {

int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] const auto n = ::write(gSignalPipe[1], &c, 1);
}

}  // namespace

void InstallShutdownSignals(std::function<void()> onSignal) {
  if (gSignalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [onSignal = std::move(onSignal)] {
    char buf[16];
    [[maybe_unused]] const auto n = ::read(gSignalPipe[0], buf, sizeof buf);
    onSignal();
  });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
}

int RunApplication(int argc, char** argv) {
  // The web view of the online panel shares OpenGL contexts with the windows; set before the
  // application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zebtagger"));
  QApplication::setOrganizationName(QStringLiteral("Zebtagger"));
  QApplication::setApplicationVersion(QStringLiteral(ZEB_VERSION));

  InstallScriptHost();  // before the settings: loading them compiles the user-variable scripts
  InstallScriptForms();  // the window classes scripts build their own dialogs with
  LoadSettings();
  // The library: created when missing, upgraded when old. A failure is logged and the program goes
  // on without it.
  dmLIB().Open();
  InstallLibraryHooks();

  const QStringList args = QApplication::arguments();
  const QString folderArg = args.size() > 1 && QFileInfo(args[1]).isDir() ? args[1] : QString();
  bool restart = false;
  int rc = 0;
  {
    TfrmMain main(folderArg);
    InstallShutdownSignals([&main] {
      main.iCurrentTask = 0;  // a logout does not wait for a running task
      QTimer::singleShot(0, &main, [&main] { main.close(); });
    });
    main.show();
    rc = app.exec();
    restart = main.bRestart;
  }
  UninstallLibraryHooks();
  dmLIB().Close();
  DeleteTemporaryFiles();
  FreeSettings();
  if (restart) QProcess::startDetached(QApplication::applicationFilePath(), args.mid(1));
  return rc;
}

}  // namespace zeb
