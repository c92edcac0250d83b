#include "platform/termination.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace tallybox::platform {
namespace {

std::mutex exitMu;
std::function<void()> exitWork;  // Guarded by exitMu; taken by the first request.

BOOL WINAPI onConsoleEvent(DWORD) {
  std::function<void()> work;
  {
    std::lock_guard<std::mutex> lock(exitMu);
    work = std::move(exitWork);
    exitWork = nullptr;
  }
  if (work) {
    // Bounded: the system itself ends the process a few seconds after a
    // console close, and a stuck disk must not hold a Ctrl+C.
    auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto done = std::make_shared<bool>(false);
    std::thread([state, done, work = std::move(work)] {
      work();
      std::lock_guard<std::mutex> lock(state->first);
      *done = true;
      state->second.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(state->first);
    state->second.wait_for(lock, kExitFlushLimit, [&] { return *done; });
  }
  return FALSE;  // the default handler then ends the process
}

}  // namespace

void onTerminationRequest(std::function<void()> beforeExit) {
  {
    std::lock_guard<std::mutex> lock(exitMu);
    exitWork = std::move(beforeExit);
  }
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

}  // namespace tallybox::platform
