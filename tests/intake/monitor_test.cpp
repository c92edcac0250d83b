#include "intake/monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

#include "intake_fixture.h"

namespace tallybox::intake {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

class MonitorTest : public IntakeTest {
 protected:
  void start(const std::string& lang = "en") {
    startMonitoring(StartRequest{watch(), output(), lang});
    core::MutexLock lock(core::state.mu);
    ASSERT_TRUE(core::state.Running);
  }
  void startWithSubfolders(const std::string& archive) {
    startMonitoring(StartRequest{watch(), archive, "en", true});
    core::MutexLock lock(core::state.mu);
    ASSERT_TRUE(core::state.Running);
    EXPECT_TRUE(core::state.IncludeSubfolders);
  }
  // The paths run so far, each however often.
  std::vector<std::string> pathsRun() {
    std::vector<std::string> out;
    for (const auto& [path, n] : runs()) out.push_back(path);
    return out;
  }
  static bool running() {
    core::MutexLock lock(core::state.mu);
    return core::state.Running;
  }
  // Creates a PDF name as a marker and waits for its run. Events are handed
  // on in order and attempts fire in order, so every event before it has
  // been dealt with; then no timer may be left pending.
  void settle() {
    writeFile(watched("zz-marker.pdf"), "");
    ASSERT_TRUE(waitUntil([&] { return runsOf(watched("zz-marker.pdf")) > 0; }));
    core::pipelineExecutor().waitIdle();
  }
};

int threadCount() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

TEST_F(MonitorTest, StartWithMissingWatchFolderStoresFoldersAndStaysOff) {
  const std::string missing = platform::joinPath(root_, "nope");
  startMonitoring(StartRequest{missing, output() + "/a/b", "en"});
  const auto entries = logs();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Level, "ERR");
  // The reason is the system's own text.
  EXPECT_EQ(entries[0].En.rfind("Invalid watch directory: " + missing + ": ", 0), 0u)
      << entries[0].En;
  EXPECT_EQ(entries[0].Zh.rfind("监控目录不存在或无权限: " + missing + ": ", 0), 0u)
      << entries[0].Zh;
  EXPECT_TRUE(fs::is_directory(output() + "/a/b"));
  core::MutexLock lock(core::state.mu);
  EXPECT_FALSE(core::state.Running);
  EXPECT_EQ(core::state.watcher, nullptr);
  EXPECT_EQ(core::state.WatchDir, missing);
  EXPECT_EQ(core::state.OutputDir, output() + "/a/b");
  EXPECT_EQ(core::state.Lang, "en");
}

TEST_F(MonitorTest, StartTrimsFoldersRebuildsRegistryAndLogs) {
  fs::create_directories(output() + "/2024-06/Hotel");
  writeFile(output() + "/2024-06/Hotel/2024-06-18_Inn_58.50_99887766.pdf", "");
  startMonitoring(StartRequest{" \t" + watch() + "\u3000\n", "  " + output() + " ", "fr"});
  invoice::waitForArchiveChecks();
  // The start's line, then the archive check's: the invoice has no ledger row.
  const auto entries = logs();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].Level, "WARN");
  EXPECT_EQ(entries[0].Level, "OK");
  EXPECT_EQ(entries[0].En, "🚀 Real-time monitoring started on: " + watch());
  EXPECT_EQ(entries[0].Zh, "🚀 实时监控已启动！正在监听: " + watch());
  core::MutexLock lock(core::state.mu);
  EXPECT_TRUE(core::state.Running);
  EXPECT_NE(core::state.watcher, nullptr);
  EXPECT_EQ(core::state.WatchDir, watch());
  EXPECT_EQ(core::state.OutputDir, output());
  EXPECT_EQ(core::state.Lang, "fr");  // stored as sent; renders in Chinese
  EXPECT_NE(core::state.Logs[0].find("实时监控已启动"), std::string::npos);
  EXPECT_EQ(core::state.SeenNos.count("99887766"), 1u);
}

TEST_F(MonitorTest, StartWhileRunningOnlyChangesTheLanguage) {
  start("zh");
  startMonitoring(StartRequest{root_ + "/other", root_ + "/other-out", "en"});
  const auto entries = logs();
  EXPECT_EQ(entries.size(), 1u);
  EXPECT_FALSE(fs::exists(root_ + "/other-out"));
  core::MutexLock lock(core::state.mu);
  EXPECT_EQ(core::state.WatchDir, watch());
  EXPECT_EQ(core::state.OutputDir, output());
  EXPECT_EQ(core::state.Lang, "en");
  EXPECT_NE(core::state.Logs[0].find("Real-time monitoring started on"), std::string::npos);
}

TEST_F(MonitorTest, ConcurrentStartsOpenOneWatcher) {
  std::vector<std::thread> starts;
  for (int i = 0; i < 4; ++i) {
    starts.emplace_back([&] { startMonitoring(StartRequest{watch(), output(), ""}); });
  }
  for (auto& t : starts) t.join();
  EXPECT_EQ(logs().size(), 1u);
  EXPECT_TRUE(waitUntil([] { return activeWatchLoops() == 1; }));
}

TEST_F(MonitorTest, StopLogsOnlyWhenMonitoringWasOn) {
  stopMonitoring();
  EXPECT_TRUE(logs().empty());
  start();
  stopMonitoring();
  const auto entries = logs();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].Level, "WARN");
  EXPECT_EQ(entries[1].En, "⏹ Real-time monitoring stopped.");
  EXPECT_EQ(entries[1].Zh, "⏹ 实时监控已停止。");
  EXPECT_FALSE(running());
  EXPECT_TRUE(waitUntil([] { return activeWatchLoops() == 0; }));
  stopMonitoring();
  EXPECT_EQ(logs().size(), 2u);
}

TEST_F(MonitorTest, NewPDFRunsAfterTheDelay) {
  start();
  const auto created = steady_clock::now();
  writeFile(watched("Invoice.PDF"), "%PDF-1.4");
  ASSERT_TRUE(waitUntil([&] { return runsOf(watched("Invoice.PDF")) > 0; }));
  EXPECT_GE(steady_clock::now() - created, kAttemptDelay);
  settle();
  // One attempt for the create and one for the write.
  EXPECT_EQ(runsOf(watched("Invoice.PDF")), 2);
}

TEST_F(MonitorTest, OnlyPDFNamesDirectlyInTheFolderQualify) {
  makeTree(beside("prep"), {"2024-04/moved.pdf"});
  start();
  writeFile(watched("x.pdf.crdownload"), "%PDF-1.4 partial");
  writeFile(watched("scan.tmp"), "x");
  fs::create_directory(watched("sub"));
  writeFile(watched("sub/inner.pdf"), "%PDF");
  fs::rename(beside("prep"), watched("prep"));
  fs::rename(watched("x.pdf.crdownload"), watched("x.pdf"));
  settle();
  EXPECT_EQ(runs(),
            (std::map<std::string, int>{{watched("x.pdf"), 1}, {watched("zz-marker.pdf"), 1}}));
}

// A messenger keeps files in month folders: with subfolders on, PDFs at any
// depth run, in folders made after the start or moved in whole; what lay
// there before the start is the scan's, and folders never run themselves.
TEST_F(MonitorTest, WithSubfoldersPDFsAtAnyDepthRun) {
  makeTree(watch(), {"old/backlog.pdf"});
  makeTree(beside("prep"), {"2024-04/a.pdf", "2024-04/deep/b.PDF", "2024-04/.thumbs/c.pdf"});
  startWithSubfolders(output());
  makeTree(watch(), {"FileStorage/File/2024-05/c.pdf"});
  fs::rename(beside("prep"), watched("prep"));
  fs::create_directory(watched("folder.pdf"));
  settle();
  EXPECT_EQ(pathsRun(),
            (std::vector<std::string>{
                watched("FileStorage/File/2024-05/c.pdf"), watched("prep/2024-04/a.pdf"),
                watched("prep/2024-04/deep/b.PDF"), watched("zz-marker.pdf")}));
}

TEST_F(MonitorTest, WithSubfoldersTheArchiveRootInsideIsLeftAlone) {
  const std::string archive = watched("Archive");
  startWithSubfolders(archive);
  makeTree(archive, {"2024-05/Dining/2024-05-03_Shop_1.00_24110000123.pdf", "stray.pdf"});
  settle();
  EXPECT_EQ(pathsRun(), std::vector<std::string>{watched("zz-marker.pdf")});
}

TEST_F(MonitorTest, TooManySubfoldersIsLoggedOnce) {
  setFolderCapForTesting(2);
  makeTree(beside("one"), {"t/a/", "t/b/"});
  makeTree(beside("two"), {"u/a/", "u/b/"});
  startWithSubfolders(output());
  fs::rename(beside("one/t"), watched("t"));
  fs::rename(beside("two/u"), watched("u"));
  settle();
  std::vector<core::LogEntry> warnings;
  for (const core::LogEntry& e : logs()) {
    if (e.Level == "WARN") warnings.push_back(e);
  }
  ASSERT_EQ(warnings.size(), 1u);
  // Which folder is the first left out depends on how the system watches.
  const std::string en =
      "⚠️ Too many subfolders to watch them all (limit of 2 folders): folders from ";
  EXPECT_EQ(warnings[0].En.rfind(en + watched("t"), 0), 0u) << warnings[0].En;
  EXPECT_EQ(warnings[0].Zh.rfind(
                "⚠️ 子文件夹过多，未能全部监控（limit of 2 folders）：自 " +
                    watched("t"),
                0),
            0u)
      << warnings[0].Zh;
}

TEST_F(MonitorTest, RenameAwayFromPDFNameRunsForTheOldPath) {
  writeFile(watched("keep.pdf"), "x");
  start();
  fs::rename(watched("keep.pdf"), watched("keep.txt"));
  fs::remove(watched("keep.txt"));  // a remove alone starts nothing
  settle();
  EXPECT_EQ(runsOf(watched("keep.pdf")), 1);
  EXPECT_EQ(runs().size(), 2u);
}

TEST_F(MonitorTest, StopDuringTheDelayRunsNothing) {
  start();
  const uint64_t before = scheduledAttempts();
  const auto created = steady_clock::now();
  writeFile(watched("late.pdf"), "");
  ASSERT_TRUE(waitUntil([&] { return scheduledAttempts() > before; }));
  stopMonitoring();
  ASSERT_LT(steady_clock::now() - created, kAttemptDelay) << "machine too slow for this test";
  core::pipelineExecutor().waitIdle();
  EXPECT_TRUE(runs().empty());
}

TEST_F(MonitorTest, StopAndStartWithinTheDelayStillRuns) {
  start();
  const uint64_t before = scheduledAttempts();
  writeFile(watched("again.pdf"), "");
  ASSERT_TRUE(waitUntil([&] { return scheduledAttempts() > before; }));
  stopMonitoring();
  start();
  core::pipelineExecutor().waitIdle();
  EXPECT_GE(runsOf(watched("again.pdf")), 1);
}

TEST_F(MonitorTest, BurstOfPDFsRunsEachWithBoundedThreads) {
  start();
  const int baseline = threadCount();
  std::atomic<int> peak{baseline};
  std::atomic<bool> sampling{true};
  std::thread sampler([&] {
    while (sampling) {
      peak = std::max(peak.load(), threadCount());
      std::this_thread::sleep_for(milliseconds(2));
    }
  });
  // Two events per file, well inside the kernel's queue even if nobody read.
  constexpr int kFiles = 5000;
  for (int i = 0; i < kFiles; ++i) writeFile(watched("burst-" + std::to_string(i) + ".pdf"), "x");
  const bool allRan = waitUntil([&] { return runs().size() == size_t{kFiles}; });
  sampling = false;
  sampler.join();
  ASSERT_TRUE(allRan) << runs().size();
  // Workers and the timer may start on first use; nothing grows per event.
  const int workers = static_cast<int>(core::pipelineExecutor().workerCount());
  EXPECT_LE(peak.load(), baseline + workers + 2) << "baseline " << baseline;
}

}  // namespace
}  // namespace tallybox::intake
