// Shared fixture of the intake tests: real temporary folders, a clean state
// record, and a recording stand-in for the pipeline.
#ifndef TALLYBOX_TESTS_INTAKE_INTAKE_FIXTURE_H_
#define TALLYBOX_TESTS_INTAKE_INTAKE_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/app_state.h"
#include "common/file_tree.h"
#include "common/temp_dir.h"
#include "core/executor.h"
#include "core/state.h"
#include "intake/monitor.h"
#include "intake/pipeline_runner.h"
#include "intake/subfolders.h"
#include "invoice/ledger_check.h"
#include "platform/path.h"

namespace tallybox::intake {

namespace fs = std::filesystem;
using testutil::makeTree;

// Polls `done` every 5 ms for up to `limit`.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline void writeFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary | std::ios::app) << data;
}

class IntakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testutil::makeTempDir("tallybox-intake-");
    ASSERT_FALSE(root_.empty());
    fs::create_directories(platform::pathFromUTF8(watch()));
    resetState();
    setPipelineRunnerForTesting([this](const std::string& path) {
      std::lock_guard<std::mutex> lock(runsMu_);
      ++runs_[path];
    });
  }

  void TearDown() override {
    stopMonitoring();
    EXPECT_TRUE(waitUntil([] { return activeWatchLoops() == 0; }));
    core::pipelineExecutor().waitIdle();
    // A start or scan also began a check of the archive on a thread of its
    // own; it must end before the state it logs to is reset or destroyed.
    invoice::waitForArchiveChecks();
    setPipelineRunnerForTesting(nullptr);
    setFolderCapForTesting(0);
    resetState();
    std::error_code ec;
    fs::remove_all(platform::pathFromUTF8(root_), ec);
  }

  static void resetState() { testutil::resetAppState(); }

  // In the platform's form, as the program reports paths.
  std::string watch() const { return platform::joinPath(root_, "watch"); }
  std::string output() const { return platform::joinPath(root_, "archive"); }
  std::string watched(const std::string& name) const { return platform::joinPath(watch(), name); }
  std::string beside(const std::string& name) const { return platform::joinPath(root_, name); }

  // Pipeline runs seen so far, by path.
  std::map<std::string, int> runs() {
    std::lock_guard<std::mutex> lock(runsMu_);
    return runs_;
  }
  int runsOf(const std::string& path) {
    std::lock_guard<std::mutex> lock(runsMu_);
    auto it = runs_.find(path);
    return it == runs_.end() ? 0 : it->second;
  }

  static std::vector<core::LogEntry> logs() {
    core::MutexLock lock(core::state.mu);
    return core::state.rawLogs;
  }

  std::string root_;

 private:
  std::mutex runsMu_;
  std::map<std::string, int> runs_;
};

}  // namespace tallybox::intake

#endif  // TALLYBOX_TESTS_INTAKE_INTAKE_FIXTURE_H_
