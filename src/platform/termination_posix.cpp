#include "platform/termination.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>
#include <utility>

namespace tallybox::platform {
namespace {

sigset_t requestSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Ends the process by `sig` with its default action, as if it had never
// been caught.
[[noreturn]] void endBy(int sig) {
  ::signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(sig);
  std::_Exit(128 + sig);  // not reached: the default action of all three ends the process
}

void takeRequests(sigset_t set, std::function<void()> beforeExit) {
  int sig = 0;
  while (::sigwait(&set, &sig) != 0) {
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread([done, beforeExit = std::move(beforeExit)] {
    beforeExit();
    done->store(true);
  }).detach();
  // Poll rather than join, so that a second request or the time limit still
  // ends a process whose disk has stopped answering.
  const auto deadline = std::chrono::steady_clock::now() + kExitFlushLimit;
  while (!done->load() && std::chrono::steady_clock::now() < deadline) {
    const timespec step{0, 20 * 1000 * 1000};
    if (::sigtimedwait(&set, nullptr, &step) > 0) break;
  }
  endBy(sig);
}

}  // namespace

void onTerminationRequest(std::function<void()> beforeExit) {
  const sigset_t set = requestSignals();
  // Threads started later inherit the mask, so only takeRequests sees them.
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(takeRequests, set, std::move(beforeExit)).detach();
}

}  // namespace tallybox::platform
