// Start-up: default folders, the ready message, the loopback listener, the
// browser, then serving on this thread until the process is ended; a
// request to stop first saves the ledger rows that are still queued.
#include <csignal>
#include <cstdio>
#include <string>

#include "control/server.h"
#include "core/state.h"
#include "invoice/ledger.h"
#include "platform/default_folders.h"
#include "platform/home_dir.h"
#include "platform/launch.h"
#include "platform/termination.h"

int main() {
  using namespace tallybox;
#ifdef SIGPIPE
  // A client that goes away mid-answer must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  // Before any other thread starts: ledger rows still waiting for their
  // batch's save are written when the user or the system stops the program.
  platform::onTerminationRequest([] { invoice::flushLedgers(); });
  const std::string home = platform::homeFolder();
  {
    // No other thread reads state yet; the lock costs nothing and keeps
    // the compiler's lock check whole.
    core::MutexLock lock(core::state.mu);
    core::state.WatchDir = platform::defaultWatchDir(home);
    core::state.OutputDir = platform::defaultOutputDir(home);
  }

  core::addDualLog("OK", "引擎已就绪，请确认目录后点击“启动实时监控”。",
                   "Engine ready. Confirm directories and click Start Monitoring.");

  control::Server server;
  const core::Result<int> port = server.bindLoopback();
  if (!port.ok()) {
    std::fprintf(stderr, "%s\n", port.error().c_str());
    return 1;
  }
  platform::openBrowser("http://127.0.0.1:" + std::to_string(port.value()));
  server.serve();
  return 0;
}
