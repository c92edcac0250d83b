// The ReadDirectoryChangesW watcher reports what the inotify one does:
// create, write, rename (old name, then create of the new) and remove, with
// Chinese names whole, and an overflow of its change buffer as one error.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/dir_watcher.h"
#include "platform/wide_text.h"
#include "watch_collector.h"

namespace tallybox::platform {
namespace {

bool underWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(WinDirWatcherTest, CreateWriteRenameRemove) {
  TempDir dir;
  Collector c(watching(dir.path()));
  const std::string part = dir / "发票.pdf.crdownload";
  const std::string pdf = dir / "发票.pdf";
  EXPECT_EQ(pdf.find('/'), std::string::npos) << "event paths use the native separator";
  writeFile(part, "%PDF-1.4");
  ASSERT_TRUE(c.waitEvent(part, kCreate));
  ASSERT_TRUE(c.waitEvent(part, kWrite));
  ASSERT_TRUE(MoveFileExW(widePath(part).c_str(), widePath(pdf).c_str(), 0));
  ASSERT_TRUE(c.waitEvent(pdf, kCreate));
  ASSERT_TRUE(DeleteFileW(widePath(pdf).c_str()));
  ASSERT_TRUE(c.waitEvent(pdf, kRemove));
  std::vector<std::string> lines = c.eventLines();
  // Writes may come more than once; the rest comes exactly in this order.
  std::vector<std::string> kinds;
  for (const std::string& l : lines) {
    if (l.rfind("2 ", 0) != 0) kinds.push_back(l);
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"1 " + part, "8 " + part, "1 " + pdf, "4 " + pdf}));
}

TEST(WinDirWatcherTest, AddRefusesMissingFolder) {
  TempDir dir;
  auto w = DirWatcher::create();
  ASSERT_TRUE(w.ok()) << w.error();
  const core::Status missing = w.value()->add(dir / "不存在");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind(dir / "不存在" + ": ", 0), 0u) << missing.error();
  EXPECT_TRUE(w.value()->close().ok());
}

TEST(WinDirWatcherTest, BufferOverflowIsOneError) {
  TempDir dir;
  auto w = watching(dir.path());
  // Nobody reads yet: the watcher's own queue fills, its reader stops
  // asking the system, and the changes outgrow its 64 KiB buffer.
  const std::string longName(120, 'n');
  for (int i = 0; i < 1500; ++i) writeFile(dir / (longName + std::to_string(i)), "x");
  Collector c(w);
  const bool overflowed = c.waitFor([](const auto& items) {
    for (const WatchItem& i : items) {
      if (i.type == WatchItem::Type::kError) return true;
    }
    return false;
  });
  if (!overflowed && underWine()) {
    GTEST_SKIP() << "Wine keeps every change of an unread watch: no overflow to see";
  }
  ASSERT_TRUE(overflowed);
  writeFile(dir / "after.pdf", "");
  ASSERT_TRUE(c.waitEvent(dir / "after.pdf", kCreate));
  int errors = 0;
  for (const WatchItem& i : c.items()) errors += i.type == WatchItem::Type::kError;
  EXPECT_EQ(errors, 1);
}

// Windows names folders without regard to case and hides them by an
// attribute: a tree leaves out the archive root however it is cased, and
// hidden folders whatever their names.
TEST(WinDirWatcherTest, TreeLeavesOutHiddenFoldersAndTheArchiveRootInAnyCase) {
  TempDir dir;
  makeTree(dir.path(), {"Archive/", "Secret/"});
  // Wine keeps the attribute only where the file system takes extended
  // attributes.
  const std::wstring secret = widePath(dir / "Secret");
  const bool hidden = SetFileAttributesW(secret.c_str(), FILE_ATTRIBUTE_HIDDEN) &&
                      (GetFileAttributesW(secret.c_str()) & FILE_ATTRIBUTE_HIDDEN) != 0;
  Collector c(watchingTree(dir.path(), TreeRules{dir / "ARCHIVE", kMaxTreeFolders}));
  makeTree(dir.path(), {"Archive/2024-05/filed.pdf", "Secret/s.pdf", "2024-05/new.pdf"});
  ASSERT_TRUE(c.waitEvent(dir / "2024-05/new.pdf", kCreate));
  EXPECT_EQ(c.eventsInside(dir / "Archive"), std::vector<std::string>{});
  if (hidden) {
    EXPECT_EQ(c.eventsInside(dir / "Secret"), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace tallybox::platform
