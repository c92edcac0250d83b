// Start-up: one running copy per user (a later start hands over to it), the
// default folders, the ready message, the loopback listener, the browser,
// then serving on this thread until the process is ended; a request to stop
// first saves the ledger rows that are still queued.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <memory>
#include <string>

#include "control/server.h"
#include "control/single_instance.h"
#include "core/state.h"
#include "invoice/ledger.h"
#include "invoice/ledger_check.h"
#include "invoice/scan_queue.h"
#include "platform/default_folders.h"
#include "platform/heap.h"
#include "platform/home_dir.h"
#include "platform/launch.h"
#include "platform/termination.h"

namespace {

using namespace tallybox;

// How long a start that hands over waits to learn whether the browser came
// up, so it can still print the address before it ends.
constexpr std::chrono::seconds kLauncherWait{3};

std::string pageAddress(int port) { return "http://127.0.0.1:" + std::to_string(port); }

// The one line a user without a browser gets: otherwise the address of the
// page would be nowhere to be seen.
void printAddress(const std::string& url) {
  std::fprintf(stderr,
               "Tallybox: no browser could be started; open %s in a browser to reach the "
               "control page.\n",
               url.c_str());
  std::fflush(stderr);
}

// Opens the running copy's page and returns the exit status.
int handOver(int port) {
  const std::string url = pageAddress(port);
  auto outcome = std::make_shared<std::promise<bool>>();
  std::future<bool> opened = outcome->get_future();
  platform::openBrowser(url, [outcome](bool ok) { outcome->set_value(ok); });
  // A launcher that stays with the browser it started is taken as success.
  if (opened.wait_for(kLauncherWait) == std::future_status::ready && !opened.get()) {
    printAddress(url);
  }
  return 0;
}

}  // namespace

int main() {
  platform::tuneHeap();
#ifdef SIGPIPE
  // A client that goes away mid-answer must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  const std::string home = platform::homeFolder();
  const control::InstanceClaim claim = control::InstanceClaim::decide(home);
  if (claim.runningPort() > 0) return handOver(claim.runningPort());

  // Before any other thread starts: ledger rows still waiting for their
  // batch's save are written when the user or the system stops the program,
  // and later starts no longer find this copy's port.
  auto ownPort = std::make_shared<std::atomic<int>>(0);
  platform::onTerminationRequest([portFile = claim.portFile(), ownPort] {
    control::forgetPort(portFile, ownPort->load());
    invoice::cancelScans();
    invoice::flushLedgers();
  });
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
  const core::Result<int> port = server.bindLoopback(control::preferredPort(home));
  if (!port.ok()) {
    std::fprintf(stderr, "%s\n", port.error().c_str());
    return 1;
  }
  ownPort->store(port.value());
  claim.recordPort(port.value());
  const std::string url = pageAddress(port.value());
  platform::openBrowser(url, [url](bool opened) {
    if (!opened) printAddress(url);
  });
  server.serve();
  control::forgetPort(claim.portFile(), port.value());
  // A check still running logs to the state that ends with the process.
  invoice::waitForArchiveChecks();
  return 0;
}
