#include "platform/dir_watcher.h"

#include "watch_collector.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tallybox::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

TEST(DirWatcherTest, CreateWriteRemoveOfAnEntry) {
  TempDir dir;
  Collector c(watching(dir.path()));
  const std::string pdf = dir / "a.pdf";
  writeFile(pdf, "%PDF-1.4");
  ASSERT_TRUE(c.waitEvent(pdf, kCreate));
  ASSERT_TRUE(c.waitEvent(pdf, kWrite));
  const size_t before = c.eventLines().size();
  writeFile(pdf, "more");
  ASSERT_TRUE(c.waitFor([&](const auto& items) { return items.size() > before; }));
  EXPECT_EQ(c.eventLines()[before], "2 " + pdf);
  fs::remove(pdf);
  ASSERT_TRUE(c.waitEvent(pdf, kRemove));
}

TEST(DirWatcherTest, RenameInsideGivesRenameThenCreate) {
  TempDir dir;
  writeFile(dir / "x.pdf.crdownload", "%PDF");
  Collector c(watching(dir.path()));
  fs::rename(dir / "x.pdf.crdownload", dir / "x.pdf");
  ASSERT_TRUE(c.waitEvent(dir / "x.pdf", kCreate));
  const auto lines = c.eventLines();
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "8 " + (dir / "x.pdf.crdownload"));
  EXPECT_EQ(lines[1], "1 " + (dir / "x.pdf"));
}

TEST(DirWatcherTest, MovesInAndOutAreCreateAndRemove) {
  TempDir dir, other;
  writeFile(other / "in.pdf", "%PDF");
  writeFile(dir / "out.pdf", "%PDF");
  Collector c(watching(dir.path()));
  fs::rename(other / "in.pdf", dir / "in.pdf");
  ASSERT_TRUE(c.waitEvent(dir / "in.pdf", kCreate));
  fs::rename(dir / "out.pdf", other / "out.pdf");
  ASSERT_TRUE(c.waitEvent(dir / "out.pdf", kRemove));
  const auto lines = c.eventLines();
  EXPECT_EQ(lines, (std::vector<std::string>{"1 " + (dir / "in.pdf"), "4 " + (dir / "out.pdf")}));
}

TEST(DirWatcherTest, SubfolderContentsAreNotReported) {
  TempDir dir;
  Collector c(watching(dir.path()));
  fs::create_directory(dir / "sub");
  ASSERT_TRUE(c.waitEvent(dir / "sub", kCreate));
  writeFile(dir / "sub/inner.pdf", "%PDF");
  // Changes arrive in order, so once the sentinel is seen, an event for the
  // inner file would have been seen before it.
  writeFile(dir / "sentinel", "");
  ASSERT_TRUE(c.waitEvent(dir / "sentinel", kCreate));
  for (const std::string& line : c.eventLines()) {
    EXPECT_EQ(line.find("inner.pdf"), std::string::npos) << line;
  }
}

TEST(DirWatcherTest, EventPathsUseTheCleanedFolder) {
  TempDir dir;
  Collector c(watching(dir.path() + "/./sub/../"));
  writeFile(dir / "a.pdf", "");
  EXPECT_TRUE(c.waitEvent(dir / "a.pdf", kCreate));
}

TEST(DirWatcherTest, AddRefusesMissingFolderAndFile) {
  TempDir dir;
  writeFile(dir / "file.pdf", "");
  auto w = DirWatcher::create();
  ASSERT_TRUE(w.ok()) << w.error();
  const core::Status missing = w.value()->add(dir.path() + "/nope/");
  EXPECT_EQ(missing.error(), dir / "nope" + ": No such file or directory");
  const core::Status file = w.value()->add(dir / "file.pdf");
  EXPECT_EQ(file.error(), dir / "file.pdf" + ": Not a directory");
  EXPECT_TRUE(w.value()->close().ok());
  EXPECT_FALSE(w.value()->add(dir.path()).ok());
}

TEST(DirWatcherTest, RemovalOfTheFolderItselfIsReportedAsRemove) {
  TempDir parent;
  const std::string folder = parent / "watched";
  fs::create_directory(folder);
  Collector c(watching(folder));
  fs::remove(folder);
  EXPECT_TRUE(c.waitEvent(folder, kRemove));
}

// More changes than the kernel's queue holds, made while nobody reads: the
// watcher's own queue fills, its reader stops draining the kernel, and the
// kernel's queue overflows. Alternating two files keeps the kernel from
// merging repeated identical events.
void overflowKernelQueue(const TempDir& dir) {
  long limit = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  std::ofstream a(dir / "a"), b(dir / "b");
  for (long i = 0; i < limit + 1000; ++i) {
    a << 'x' << std::flush;
    b << 'x' << std::flush;
  }
}

TEST(DirWatcherTest, KernelQueueOverflowIsOneError) {
  TempDir dir;
  auto w = watching(dir.path());
  overflowKernelQueue(dir);
  Collector c(w);
  ASSERT_TRUE(c.waitFor([](const auto& items) {
    for (const WatchItem& i : items) {
      if (i.type == WatchItem::Type::kError) return true;
    }
    return false;
  }));
  // Monitoring goes on after an overflow.
  writeFile(dir / "after.pdf", "");
  ASSERT_TRUE(c.waitEvent(dir / "after.pdf", kCreate));
  int errors = 0;
  for (const WatchItem& i : c.items()) errors += i.type == WatchItem::Type::kError;
  EXPECT_EQ(errors, 1);
}

TEST(DirWatcherTest, CloseEndsABlockedReaderAndIsIdempotent) {
  TempDir dir;
  auto w = watching(dir.path());
  auto reader = std::async(std::launch::async, [&] { return w->next().type; });
  EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_TRUE(w->close().ok());
  ASSERT_EQ(reader.wait_for(seconds(10)), std::future_status::ready);
  EXPECT_EQ(reader.get(), WatchItem::Type::kClosed);
  EXPECT_TRUE(w->close().ok());
  EXPECT_EQ(w->next().type, WatchItem::Type::kClosed);
}

TEST(DirWatcherTest, CloseDoesNotWaitForAnAbsentReader) {
  TempDir dir;
  auto w = watching(dir.path());
  // More events than the watcher's queue holds, and nobody reading: its
  // reader thread is blocked handing them over when close comes.
  for (int i = 0; i < 600; ++i) {
    const std::string n = std::to_string(i);  // "f" + temporary: GCC 12 -Wrestrict
    writeFile(dir / ("f" + n), "");
  }
  auto closing = std::async(std::launch::async, [&] { return w->close().ok(); });
  ASSERT_EQ(closing.wait_for(seconds(10)), std::future_status::ready);
  EXPECT_TRUE(closing.get());
}

TEST(DirWatcherTest, ConcurrentClosesAllReturn) {
  TempDir dir;
  auto w = watching(dir.path());
  std::vector<std::future<bool>> closes;
  for (int i = 0; i < 4; ++i) {
    closes.push_back(std::async(std::launch::async, [&] { return w->close().ok(); }));
  }
  for (auto& f : closes) {
    ASSERT_EQ(f.wait_for(seconds(10)), std::future_status::ready);
    EXPECT_TRUE(f.get());
  }
}

// Every folder of a tree is one inotify watch, up to the cap, there at the
// start as later: the first folder past it is named once, and a deleted
// folder gives its place back.
TEST(DirWatcherTreePosixTest, FolderCapIsReportedOnceAndDeletionFreesAPlace) {
  TempDir dir;
  makeTree(dir.path(), {"a/deep/", "b/"});
  Collector c(watchingTree(dir.path(), TreeRules{"", 3}));
  makeTree(dir.path(), {"b/unwatched.pdf", "a/deep/x.pdf"});
  ASSERT_TRUE(c.waitEvent(dir / "a/deep/x.pdf", kCreate));
  fs::remove_all(dir / "a/deep");
  makeTree(dir.path(), {"d/y.pdf"});
  ASSERT_TRUE(c.waitEvent(dir / "d/y.pdf", kCreate));
  makeTree(dir.path(), {"e/over.pdf"});
  writeFile(dir / "sentinel", "");
  ASSERT_TRUE(c.waitEvent(dir / "sentinel", kCreate));
  const auto limits = c.itemsOf(WatchItem::Type::kFolderLimit);
  ASSERT_EQ(limits.size(), 1u);
  EXPECT_EQ(limits[0].event.Path, dir / "b");
  EXPECT_EQ(limits[0].error, "limit of 3 folders");
  EXPECT_EQ(c.eventsInside(dir / "b"), std::vector<std::string>{});
  EXPECT_EQ(c.eventsInside(dir / "e"), std::vector<std::string>{});
}

// A link back up the tree is not followed, there at the start or moved in
// with a tree.
TEST(DirWatcherTreePosixTest, SymlinkLoopIsNotFollowed) {
  TempDir dir, other;
  fs::create_directory(dir / "a");
  fs::create_directory_symlink(dir.path(), dir / "a/loop");
  fs::create_directories(other / "t/sub");
  fs::create_directory_symlink(other / "t", other / "t/sub/back");
  writeFile(other / "t/sub/x.pdf", "");
  Collector c(watchingTree(dir.path()));
  fs::rename(other / "t", dir / "t");
  ASSERT_TRUE(c.waitEvent(dir / "t/sub/x.pdf", kCreate));
  writeFile(dir / "a/y.pdf", "");
  ASSERT_TRUE(c.waitEvent(dir / "a/y.pdf", kCreate));
  for (const std::string& line : c.eventLines()) {
    EXPECT_EQ(line.find("/loop/"), std::string::npos) << line;
    EXPECT_EQ(line.find("/back/"), std::string::npos) << line;
  }
}

TEST(DirWatcherTreePosixTest, RenamedFolderIsWatchedUnderItsNewName) {
  TempDir dir;
  fs::create_directories(dir / "a/sub");
  Collector c(watchingTree(dir.path()));
  fs::rename(dir / "a", dir / "b");
  ASSERT_TRUE(c.waitEvent(dir / "b", kCreate | kFolder));
  writeFile(dir / "b/sub/y.pdf", "");
  ASSERT_TRUE(c.waitEvent(dir / "b/sub/y.pdf", kCreate));
  EXPECT_EQ(c.eventsInside(dir / "a"), std::vector<std::string>{});
}

TEST(DirWatcherTreePosixTest, FolderMovedOutIsWatchedNoMore) {
  TempDir dir, other;
  fs::create_directories(dir / "a/sub");
  Collector c(watchingTree(dir.path()));
  fs::rename(dir / "a", other / "a");
  ASSERT_TRUE(c.waitEvent(dir / "a", kRemove | kFolder));
  makeTree(other.path(), {"a/sub/z.pdf", "a/new/"});
  writeFile(dir / "sentinel", "");
  ASSERT_TRUE(c.waitEvent(dir / "sentinel", kCreate));
  EXPECT_EQ(c.eventsInside(dir / "a"), std::vector<std::string>{});
}

// After the kernel's queue overflowed, a tree's folders are watched again
// (also one made while changes were being lost) and its files reported.
TEST(DirWatcherTreePosixTest, OverflowRescansTheTree) {
  TempDir dir;
  makeTree(dir.path(), {"old/kept.pdf"});
  auto w = watchingTree(dir.path());
  overflowKernelQueue(dir);
  makeTree(dir.path(), {"late/lost.pdf"});
  Collector c(w);
  ASSERT_TRUE(c.waitEvent(dir / "old/kept.pdf", kCreate));
  ASSERT_TRUE(c.waitEvent(dir / "late/lost.pdf", kCreate));
  EXPECT_EQ(c.itemsOf(WatchItem::Type::kError).size(), 1u);
  writeFile(dir / "late/after.pdf", "");
  EXPECT_TRUE(c.waitEvent(dir / "late/after.pdf", kCreate));
}

}  // namespace
}  // namespace tallybox::platform
