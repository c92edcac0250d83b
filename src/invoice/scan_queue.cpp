#include "invoice/scan_queue.h"

#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "core/executor.h"
#include "core/no_destructor.h"
#include "core/state.h"
#include "platform/thread_priority.h"

namespace tallybox::invoice {
namespace {

using Flag = std::shared_ptr<std::atomic<bool>>;

// Never torn down, like the pipeline's: exit does not wait for an OCR.
core::Executor& scanExecutor() {
  static core::NoDestructor<core::Executor> executor(1);
  return *executor;
}

// The flags of runs not finished, and the keys of runs not started. A
// lock of its own, never held with state.mu.
struct Pending {
  std::mutex mu;
  std::set<Flag> flags;
  std::set<std::string> waiting;
};

Pending& pending() {
  static core::NoDestructor<Pending> p;
  return *p;
}

void countQueued() {
  core::MutexLock lock(core::state.mu);
  ++core::state.ScansQueued;
}

void countDone() {
  core::MutexLock lock(core::state.mu);
  ++core::state.ScansDone;
  if (core::state.ScansDone >= core::state.ScansQueued) {
    core::state.ScansDone = 0;
    core::state.ScansQueued = 0;
  }
}

void runOne(const std::string& key, const Flag& flag,
            const std::function<void(const std::atomic<bool>&)>& run) {
  // The worker is the executor's only thread: lowered once, it stays so.
  thread_local const bool lowered = (platform::lowerThisThreadPriority(), true);
  (void)lowered;
  {
    std::lock_guard<std::mutex> lock(pending().mu);
    pending().waiting.erase(key);
  }
  if (!flag->load()) {
    try {
      run(*flag);
    } catch (...) {
      // One picture's failure (out of memory, a library's exception) ends
      // its run only.
    }
  }
  {
    std::lock_guard<std::mutex> lock(pending().mu);
    pending().flags.erase(flag);
  }
  countDone();
}

}  // namespace

void queueScan(const std::string& key, std::function<void(const std::atomic<bool>&)> run) {
  Flag flag = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard<std::mutex> lock(pending().mu);
    if (!pending().waiting.insert(key).second) return;
    pending().flags.insert(flag);
  }
  countQueued();
  scanExecutor().post([key, flag, run = std::move(run)] { runOne(key, flag, run); });
}

void cancelScans() {
  std::lock_guard<std::mutex> lock(pending().mu);
  for (const Flag& flag : pending().flags) flag->store(true);
  pending().flags.clear();
  // The cancelled runs still in the queue must not stand in for a file
  // queued again after this (a start's scan right after a stop).
  pending().waiting.clear();
}

}  // namespace tallybox::invoice
