#include "intake/monitor.h"

#include <atomic>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "core/executor.h"
#include "core/state.h"
#include "core/utf8.h"
#include "intake/pdf_name.h"
#include "intake/pipeline_runner.h"
#include "intake/subfolders.h"
#include "invoice/archive.h"
#include "invoice/ledger_check.h"
#include "invoice/scan_queue.h"
#include "platform/file_ops.h"

namespace tallybox::intake {
namespace {

// Serialises starts and stops, so that a start, which walks the archive
// between its two holds of state.mu, is never interleaved with another start
// or a stop. Taken before state.mu, never after it.
core::Mutex startStopMu;

std::atomic<size_t> liveLoops{0};
std::atomic<uint64_t> attemptsScheduled{0};

// Unicode White_Space, as pasted folder paths may carry (an IME's U+3000).
bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string trimSpace(std::string_view s) {
  size_t begin = 0;
  size_t end = 0;  // one past the last non-space character
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    const char32_t c = core::decodeUTF8(s, i, &len);
    if (!isWhiteSpace(c)) {
      if (end == 0) begin = i;
      end = i + len;
    }
    i += len;
  }
  return end == 0 ? std::string() : std::string(s.substr(begin, end - begin));
}

void runDelayedAttempt(const std::string& path) {
  bool active = false;
  {
    core::ReaderMutexLock lock(core::state.mu);
    active = core::state.Running;
  }
  if (active) runPipeline(path);
}

struct OpenResult {
  std::shared_ptr<platform::DirWatcher> watcher;  // set on success
  std::string errorZh, errorEn;                   // set on failure
};

// Opens a watcher on `watchDir`, or on its tree. Blocks while the tree is
// walked; takes no lock of the program's.
OpenResult openWatcher(const std::string& watchDir, const std::string& outputDir, bool subfolders) {
  auto created = platform::DirWatcher::create();
  if (!created.ok())
    return {nullptr, "启动失败: " + created.error(), "Start failed: " + created.error()};
  std::shared_ptr<platform::DirWatcher> w = std::move(created).value();
  const core::Status added =
      subfolders ? w->addTree(watchDir, subfolderRules(outputDir)) : w->add(watchDir);
  if (!added.ok()) {
    (void)w->close();
    return {nullptr, "监控目录不存在或无权限: " + added.error(),
            "Invalid watch directory: " + added.error()};
  }
  return {std::move(w), {}, {}};
}

// Starts the watch loop. On failure (no thread left) monitoring is taken
// back down, if no stop has already done so, and the error is returned.
core::Status launchWatchLoop(const std::shared_ptr<platform::DirWatcher>& w) {
  ++liveLoops;
  try {
    std::thread([w] {
      watchLoop(w);
      --liveLoops;
    }).detach();
    return core::Status::OK();
  } catch (const std::system_error& e) {
    --liveLoops;
    {
      core::MutexLock lock(core::state.mu);
      if (core::state.watcher == w) {
        core::state.watcher.reset();
        core::state.Running = false;
      }
    }
    (void)w->close();
    return core::Status::Error(std::string("start watch loop: ") + e.what());
  }
}

}  // namespace

void startMonitoring(const StartRequest& req) {
  core::MutexLock startStop(startStopMu);
  std::string watchDir, outputDir;
  {
    core::MutexLock lock(core::state.mu);
    if (!req.Lang.empty()) {
      core::state.Lang = req.Lang;
      core::rebuildRenderedLogsLocked();
    }
    if (core::state.Running) return;
    core::state.WatchDir = trimSpace(req.WatchDir);
    core::state.OutputDir = trimSpace(req.OutputDir);
    core::state.IncludeSubfolders = req.IncludeSubfolders;
    watchDir = core::state.WatchDir;
    outputDir = core::state.OutputDir;
    // From here the duplicate gate waits until the registry holds this
    // archive's numbers.
    invoice::beginRegistryRebuildLocked();
  }
  (void)platform::createFolders(outputDir);  // a failure shows at filing
  invoice::loadExistingRecords(outputDir);
  // The folders stay as stored above: only a start changes them, and
  // startStopMu keeps any other start and every stop out until this one is
  // done.
  const OpenResult opened = openWatcher(watchDir, outputDir, req.IncludeSubfolders);
  if (opened.watcher) {
    core::MutexLock lock(core::state.mu);
    core::state.watcher = opened.watcher;
    core::state.Running = true;
  }
  if (!opened.watcher) {
    core::addDualLog("ERR", opened.errorZh, opened.errorEn);
  } else {
    // Logged before the loop runs, so that what the loop logs (a tree too
    // large to watch whole) comes after it.
    core::addDualLog("OK", "🚀 实时监控已启动！正在监听: " + watchDir,
                     "🚀 Real-time monitoring started on: " + watchDir);
    if (const core::Status launched = launchWatchLoop(opened.watcher); !launched.ok()) {
      core::addDualLog("ERR", "启动失败: " + launched.error(), "Start failed: " + launched.error());
    }
  }
  // Its findings follow the start's own line in the log.
  invoice::startArchiveCheck(outputDir);
}

void stopMonitoring() {
  core::MutexLock startStop(startStopMu);
  std::shared_ptr<platform::DirWatcher> wPtr;
  bool wasRunning = false;
  {
    core::MutexLock lock(core::state.mu);
    wPtr = std::move(core::state.watcher);
    core::state.watcher.reset();
    wasRunning = core::state.Running;
    core::state.Running = false;
  }
  if (wPtr) (void)wPtr->close();
  // A photo being read is not waited for: it stays in the folder.
  invoice::cancelScans();
  if (wasRunning)
    core::addDualLog("WARN", "⏹ 实时监控已停止。", "⏹ Real-time monitoring stopped.");
}

void watchLoop(std::shared_ptr<platform::DirWatcher> watcher) {
  for (;;) {
    platform::WatchItem item = watcher->next();
    if (item.type == platform::WatchItem::Type::kClosed) return;
    if (item.type == platform::WatchItem::Type::kFolderLimit) {
      const std::string& from = item.event.Path;
      core::addDualLog("WARN",
                       "⚠️ 子文件夹过多，未能全部监控（" + item.error +
                           "）：自 " + from + " 起的文件夹不再监控",
                       "⚠️ Too many subfolders to watch them all (" + item.error +
                           "): folders from " + from + " on are not watched");
      continue;
    }
    // Errors (a lost burst) need no answer: a later change or a scan picks
    // the files up, and a watched tree reports its files again.
    if (item.type != platform::WatchItem::Type::kEvent) continue;
    if ((item.event.Kinds & kAttemptKinds) == 0 || (item.event.Kinds & platform::kFolder) != 0 ||
        !isInvoiceFileName(item.event.Path)) {
      continue;
    }
    // A timer, not a sleeping thread: a burst of events costs queue entries.
    core::pipelineExecutor().postAfter(
        kAttemptDelay, [path = std::move(item.event.Path)] { runDelayedAttempt(path); });
    ++attemptsScheduled;
  }
}

size_t activeWatchLoops() { return liveLoops.load(); }

uint64_t scheduledAttempts() { return attemptsScheduled.load(); }

}  // namespace tallybox::intake
