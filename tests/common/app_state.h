// Shared by the test suites that touch the process-wide state: puts it back
// to what a fresh process holds, and runs the pipeline the way the product
// does.
#ifndef TALLYBOX_TESTS_COMMON_APP_STATE_H_
#define TALLYBOX_TESTS_COMMON_APP_STATE_H_

#include <string>

#include "core/state.h"

namespace tallybox::testutil {

// Language "zh", monitoring off with no watcher, the given folders, zero
// counters, empty logs, registry and in-flight set. Takes state.mu.
inline void resetAppState(const std::string& watchDir = "", const std::string& outputDir = "",
                          const std::string& lang = "zh") {
  core::MutexLock lock(core::state.mu);
  core::state.Lang = lang;
  core::state.Running = false;
  core::state.watcher.reset();
  core::state.WatchDir = watchDir;
  core::state.OutputDir = outputDir;
  core::state.IncludeSubfolders = false;
  core::state.Count = 0;
  core::state.DupCount = 0;
  core::state.TotalAmount = 0;
  core::state.Logs.clear();
  core::state.rawLogs.clear();
  core::state.SeenNos.clear();
  core::state.Processing.clear();
}

}  // namespace tallybox::testutil

#endif  // TALLYBOX_TESTS_COMMON_APP_STATE_H_
