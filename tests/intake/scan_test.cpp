#include "intake/scan.h"

#include <gtest/gtest.h>

#include "intake_fixture.h"
#include "invoice/ledger_check.h"

namespace tallybox::intake {
namespace {

class ScanTest : public IntakeTest {
 protected:
  void storeFolders(const std::string& watchDir, const std::string& outputDir) {
    core::MutexLock lock(core::state.mu);
    core::state.WatchDir = watchDir;
    core::state.OutputDir = outputDir;
  }
};

TEST_F(ScanTest, RunsEachPDFDirectlyInTheFolderOnce) {
  writeFile(watched("A.PDF"), "x");
  writeFile(watched("b.pdf"), "x");
  writeFile(watched("d.pdf.bak"), "x");
  writeFile(watched("notes.txt"), "x");
  fs::create_directory(watched("c.pdf"));
  fs::create_directory(watched("sub"));
  writeFile(watched("sub/e.pdf"), "x");
  // Windows may refuse links (they need a privilege there); the rest holds.
  std::error_code linkError;
  fs::create_directory_symlink(watched("sub"), watched("link.pdf"), linkError);
  // An archived invoice from an earlier run, in a tree that does not exist yet.
  const std::string archived = output() + "/2024-05/Dining/2024-05-03_Shop_1.00_24110000123.pdf";
  storeFolders(watch() + "/", output());
  fs::create_directories(fs::path(archived).parent_path());
  writeFile(archived, "x");

  scanWatchFolder();
  core::pipelineExecutor().waitIdle();
  invoice::waitForArchiveChecks();

  EXPECT_EQ(runs(), (std::map<std::string, int>{{watched("A.PDF"), 1}, {watched("b.pdf"), 1}}));
  // The scan's own line, then the ledger check's finding: the archived
  // invoice has no ledger row.
  const auto entries = logs();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Level, "OK");
  EXPECT_EQ(entries[0].En, "⚡ Scanning existing PDFs in watch folder...");
  EXPECT_EQ(entries[0].Zh, "⚡ 开始扫描目录中的存量 PDF...");
  EXPECT_EQ(entries[1].Level, "WARN");
  EXPECT_EQ(entries[1].En.rfind("⚠️ Ledger check: 1 archived invoice(s)", 0), 0u)
      << entries[1].En;
  core::MutexLock lock(core::state.mu);
  EXPECT_EQ(core::state.SeenNos.count("24110000123"), 1u);
}

TEST_F(ScanTest, WithSubfoldersRunsEveryPDFOfTheTree) {
  makeTree(watch(),
           {"A.PDF", "2024-05/b.pdf", "2024-05/deep/c.pdf", "2024-05/notes.txt", "folder.pdf/d.pdf",
            ".hidden/h.pdf", "Archive/2024-05/Dining/2024-05-03_Shop_1.00_24110000123.pdf"});
  storeFolders(watch(), watched("Archive"));
  scanWatchFolder(true);
  core::pipelineExecutor().waitIdle();
  EXPECT_EQ(runs(), (std::map<std::string, int>{{watched("2024-05/b.pdf"), 1},
                                                {watched("2024-05/deep/c.pdf"), 1},
                                                {watched("A.PDF"), 1},
                                                {watched("folder.pdf/d.pdf"), 1}}));
}

TEST_F(ScanTest, TooManySubfoldersScansPartAndWarns) {
  setFolderCapForTesting(2);
  makeTree(watch(), {"a/x.pdf", "b/y.pdf", "top.pdf"});
  storeFolders(watch(), output());
  scanWatchFolder(true);
  core::pipelineExecutor().waitIdle();
  EXPECT_EQ(runs(), (std::map<std::string, int>{{watched("a/x.pdf"), 1}, {watched("top.pdf"), 1}}));
  const auto entries = logs();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].Level, "WARN");
  EXPECT_EQ(entries[1].En,
            "⚠️ Too many subfolders to scan them all (limit of 2 folders): "
            "folders from " +
                watched("b") + " on were not scanned");
  EXPECT_EQ(entries[1].Zh,
            "⚠️ 子文件夹过多，未能全部扫描（limit of 2 folders）：自 " +
                watched("b") + " 起的文件夹未扫描");
}

TEST_F(ScanTest, CreatesTheArchiveRootWithItsParents) {
  storeFolders(watch(), output() + "/deep/root");
  scanWatchFolder();
  EXPECT_TRUE(fs::is_directory(output() + "/deep/root"));
}

TEST_F(ScanTest, NoWatchFolderStoredDoesNothing) {
  storeFolders("", output());
  writeFile("b.pdf", "");  // nothing in the working folder is looked at either
  scanWatchFolder();
  fs::remove("b.pdf");
  core::pipelineExecutor().waitIdle();
  EXPECT_TRUE(runs().empty());
  EXPECT_TRUE(logs().empty());
  EXPECT_FALSE(fs::exists(output()));
}

TEST_F(ScanTest, UnreadableFolderIsLoggedAndStartsNothing) {
  writeFile(root_ + "/plain.pdf", "x");
  const struct {
    std::string folder;
    std::string reason;
  } cases[] = {
      {root_ + "/missing", "No such file or directory"},
      {root_ + "/plain.pdf", "Not a directory"},
  };
  for (const auto& c : cases) {
    resetState();
    storeFolders(c.folder, output());
    scanWatchFolder();
    const auto entries = logs();
    ASSERT_EQ(entries.size(), 2u) << c.folder;
    EXPECT_EQ(entries[0].En, "⚡ Scanning existing PDFs in watch folder...");
    EXPECT_EQ(entries[1].Level, "ERR");
    EXPECT_EQ(entries[1].En, "Failed to read directory: " + c.folder + ": " + c.reason);
    EXPECT_EQ(entries[1].Zh, "读取目录失败: " + c.folder + ": " + c.reason);
    EXPECT_TRUE(fs::is_directory(output()));
  }
  core::pipelineExecutor().waitIdle();
  EXPECT_TRUE(runs().empty());
}

TEST_F(ScanTest, TwoScansEachRunEveryPDF) {
  for (int i = 0; i < 20; ++i) {
    const std::string n = std::to_string(i);  // "f" + temporary: GCC 12 -Wrestrict
    writeFile(watched("f" + n + ".pdf"), "x");
  }
  storeFolders(watch(), output());
  std::thread other([] { scanWatchFolder(); });
  scanWatchFolder();
  other.join();
  core::pipelineExecutor().waitIdle();
  const auto seen = runs();
  ASSERT_EQ(seen.size(), 20u);
  for (const auto& [path, n] : seen) EXPECT_EQ(n, 2) << path;
}

TEST_F(ScanTest, WorksWithMonitoringOffAndLeavesItAlone) {
  writeFile(watched("a.pdf"), "x");
  storeFolders(watch(), output());
  scanWatchFolder();
  core::pipelineExecutor().waitIdle();
  EXPECT_EQ(runsOf(watched("a.pdf")), 1);
  core::MutexLock lock(core::state.mu);
  EXPECT_FALSE(core::state.Running);
  EXPECT_EQ(core::state.watcher, nullptr);
}

}  // namespace
}  // namespace tallybox::intake
