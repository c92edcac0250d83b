// Real-time monitoring of the watch folder. Starting opens one directory
// watcher (on the folder alone, or on its tree of subfolders) and a watch
// loop on a thread of its own; every create, write or rename event on a PDF
// name becomes a delayed attempt that, 800 ms later and only if monitoring
// is still on, runs the invoice pipeline on the executor. state.Running and
// state.watcher change together, under state.mu.
#ifndef TALLYBOX_INTAKE_MONITOR_H_
#define TALLYBOX_INTAKE_MONITOR_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/dir_watcher.h"

namespace tallybox::intake {

// Lets a file settle after its event before the pipeline looks at it.
inline constexpr std::chrono::milliseconds kAttemptDelay{800};

// Event kinds that lead to an attempt: create, write, rename (11).
inline constexpr uint32_t kAttemptKinds = platform::kCreate | platform::kWrite | platform::kRename;

struct StartRequest {
  std::string WatchDir;
  std::string OutputDir;
  std::string Lang;  // stored as sent when not empty, even while monitoring
  // Also watch the subfolders, at any depth, by the rules of subfolders.h.
  bool IncludeSubfolders = false;
};

// Starts monitoring. While monitoring is on, only a non-empty Lang is taken.
// Otherwise stores the folders (trimmed of white space) and the subfolder
// option, creates the archive root, extends the duplicate registry from it
// and opens a watcher on the watch folder, or on its tree. The archive and
// the tree are walked without state.mu (status polls go on; pipeline runs
// wait at the duplicate gate until the registry is complete),
// and starts and stops are serialised, so two starts never both open a
// watcher and a stop never lands inside a start. Failures are log entries
// ("Start failed: ...", "Invalid watch directory: ...") and leave monitoring
// off, with the folders, archive root and registry changes kept. Takes
// state.mu; never call with it held.
void startMonitoring(const StartRequest& req);

// Turns monitoring off and closes the watcher outside state.mu, which ends
// its watch loop. Logs the "stopped" warning only when monitoring was on.
// Waits for a start in progress to finish first. Takes state.mu; never call
// with it held.
void stopMonitoring();

// Reads `watcher` until it is closed, scheduling one delayed attempt per
// qualifying event on a PDF name (events of folders never qualify). Touches
// no state but the log, once, when a tree has more folders than are
// watched; never waits for an attempt, so the watcher's queue drains as
// fast as it fills.
void watchLoop(std::shared_ptr<platform::DirWatcher> watcher);

// Number of watch loops still running. For tests.
size_t activeWatchLoops();

// Number of delayed attempts scheduled since the process started. For tests.
uint64_t scheduledAttempts();

}  // namespace tallybox::intake

#endif  // TALLYBOX_INTAKE_MONITOR_H_
