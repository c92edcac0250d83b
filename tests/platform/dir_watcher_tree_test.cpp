// A watched tree reports what happens anywhere in it, on every platform:
// folders made, moved in, renamed and deleted while watched, and nothing
// from the folders the tree rules leave out.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/dir_watcher.h"
#include "watch_collector.h"

namespace tallybox::platform {
namespace {

TEST(DirWatcherTreeTest, FoldersMadeAfterTheStartAreWatched) {
  TempDir dir;
  Collector c(watchingTree(dir.path()));
  fs::create_directories(nativePath(dir / "2024-05/deep"));
  ASSERT_TRUE(c.waitEvent(dir / "2024-05", kCreate | kFolder));
  writeFile(dir / "2024-05/deep/a.pdf", "%PDF");
  EXPECT_TRUE(c.waitEvent(dir / "2024-05/deep/a.pdf", kCreate));
  // Filled the moment it is made, before its watch can begin: the file
  // comes from the new folder's listing if not from an event.
  fs::create_directory(nativePath(dir / "fresh"));
  writeFile(dir / "fresh/b.pdf", "%PDF");
  EXPECT_TRUE(c.waitEvent(dir / "fresh/b.pdf", kCreate));
}

TEST(DirWatcherTreeTest, TreeMovedInAtOnceReportsItsFilesAndIsWatched) {
  TempDir dir, other;
  makeTree(other.path(), {"t/m1/x.pdf", "t/m2/deep/y.pdf", "t/.hidden/z.pdf"});
  Collector c(watchingTree(dir.path()));
  fs::rename(nativePath(other / "t"), nativePath(dir / "t"));
  ASSERT_TRUE(c.waitEvent(dir / "t", kCreate | kFolder))
      << ::testing::PrintToString(c.eventLines());
  EXPECT_TRUE(c.waitEvent(dir / "t/m1/x.pdf", kCreate)) << ::testing::PrintToString(c.eventLines());
  EXPECT_TRUE(c.waitEvent(dir / "t/m2/deep/y.pdf", kCreate));
  // Wine starts watching the folders of a tree moved in a moment after it
  // reports their files (Windows itself watches the subtree at once): a
  // probe is written until one is seen, so the tree is watched from here on.
  bool watched = false;
  for (int i = 0; i < 40 && !watched; ++i) {
    const auto probe = dir / ("t/m2/deep/probe" + std::to_string(i) + ".pdf");
    writeFile(probe, "%PDF");
    watched = c.waitEvent(probe, kCreate, std::chrono::milliseconds(250));
  }
  writeFile(dir / "t/m2/deep/later.pdf", "%PDF");
  EXPECT_TRUE(c.waitEvent(dir / "t/m2/deep/later.pdf", kCreate));
  writeFile(dir / "t/.hidden/late.pdf", "%PDF");
  writeFile(dir / "sentinel", "");
  ASSERT_TRUE(c.waitEvent(dir / "sentinel", kCreate));
  EXPECT_EQ(c.eventsInside(dir / "t/.hidden"), std::vector<std::string>{});
}

TEST(DirWatcherTreeTest, RenamedFolderIsReportedUnderItsNewName) {
  TempDir dir;
  makeTree(dir.path(), {"a/sub/x.pdf"});
  Collector c(watchingTree(dir.path()));
  fs::rename(nativePath(dir / "a"), nativePath(dir / "b"));
  ASSERT_TRUE(c.waitEvent(dir / "a", kRename | kFolder))
      << ::testing::PrintToString(c.eventLines());
  // Its files now go by other names: reported again under them. (Later
  // changes in it are the POSIX test's: Wine goes on reporting them under
  // the old name, which names nothing and is dropped.)
  EXPECT_TRUE(c.waitEvent(dir / "b/sub/x.pdf", kCreate));
  writeFile(dir / "sentinel", "");
  ASSERT_TRUE(c.waitEvent(dir / "sentinel", kCreate));
  EXPECT_EQ(c.eventsInside(dir / "a"), std::vector<std::string>{});
}

TEST(DirWatcherTreeTest, FolderDeletedWhileWatchedCanComeBack) {
  TempDir dir;
  Collector c(watchingTree(dir.path()));
  fs::create_directories(nativePath(dir / "a/b"));
  writeFile(dir / "a/b/x.pdf", "%PDF");
  ASSERT_TRUE(c.waitEvent(dir / "a/b/x.pdf", kCreate));
  removeTree(dir / "a");
  ASSERT_TRUE(c.waitEventWith(dir / "a", kRemove)) << ::testing::PrintToString(c.eventLines());
  fs::create_directory(nativePath(dir / "a"));
  writeFile(dir / "a/y.pdf", "%PDF");
  EXPECT_TRUE(c.waitEvent(dir / "a/y.pdf", kCreate));
}

// The archive root inside the watched folder, there from the start or made
// later, and hidden folders: nothing inside them is reported.
TEST(DirWatcherTreeTest, LeftOutFoldersReportNothing) {
  for (const bool archiveFirst : {true, false}) {
    TempDir dir;
    makeTree(dir.path(), {".cache/"});
    if (archiveFirst) makeTree(dir.path(), {"Archive/"});
    Collector c(watchingTree(dir.path(), TreeRules{dir / "Archive", kMaxTreeFolders}));
    makeTree(dir.path(),
             {"Archive/2024-05/Dining/filed.pdf", "Archive/ledger.pdf", ".cache/inner/h.pdf"});
    writeFile(dir / "sentinel.pdf", "");
    ASSERT_TRUE(c.waitEvent(dir / "sentinel.pdf", kCreate)) << archiveFirst;
    EXPECT_EQ(c.eventsInside(dir / "Archive"), std::vector<std::string>{}) << archiveFirst;
    EXPECT_EQ(c.eventsInside(dir / ".cache"), std::vector<std::string>{}) << archiveFirst;
  }
}

TEST(DirWatcherTreeTest, ArchiveRootAsTheWatchedFolderKeepsToItsOwnEntries) {
  TempDir dir;
  Collector c(watchingTree(dir.path(), TreeRules{dir.path(), kMaxTreeFolders}));
  makeTree(dir.path(), {"2024-05/Dining/filed.pdf", "top.pdf"});
  ASSERT_TRUE(c.waitEvent(dir / "top.pdf", kCreate));
  EXPECT_EQ(c.eventsInside(dir / "2024-05"), std::vector<std::string>{});
}

TEST(DirWatcherTreeTest, OneTreePerWatcher) {
  TempDir dir, other;
  auto w = watchingTree(dir.path());
  const core::Status second = w->addTree(other.path(), TreeRules{});
  EXPECT_EQ(second.error(), other.path() + ": watcher holds a tree already");
  const core::Status missing = DirWatcher::create().value()->addTree(dir / "nope", TreeRules{});
  EXPECT_EQ(missing.error().rfind(dir / "nope" + ": ", 0), 0u) << missing.error();
  EXPECT_TRUE(w->close().ok());
}

}  // namespace
}  // namespace tallybox::platform
