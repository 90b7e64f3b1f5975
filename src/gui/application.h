#pragma once
#include <functional>

namespace zeb {

// The whole life of the GUI program: settings, main window, event loop, orderly shutdown (also on
// SIGTERM and SIGINT, as a desktop logout sends them), temporary-file clean-up and restart.
int RunApplication(int argc, char** argv);

// Turns SIGTERM and SIGINT into a call of onSignal on the interface thread (installed once).
void InstallShutdownSignals(std::function<void()> onSignal);

}  // namespace zeb
