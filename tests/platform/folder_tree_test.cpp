#include "platform/folder_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "watch_collector.h"

namespace tallybox::platform {
namespace {

// A messenger-like tree with every kind of folder a walk meets.
class FolderTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    makeTree(dir.path(), {"b.pdf", "a.pdf", "m1/c.pdf", "m1/deep/d.pdf", "m2/e.txt",
                          ".hidden/h.pdf", "archive/2024-05/filed.pdf", "empty/"});
  }

  struct Seen {
    std::vector<std::string> folders, files;
    TreeWalk walk;
  };
  Seen walk(const TreeRules& rules, const std::string& root = "") {
    Seen seen;
    auto w = walkTree(
        root.empty() ? dir.path() : root, rules,
        [&](const std::string& f) {
          seen.folders.push_back(f);
          return true;
        },
        [&](const std::string& f) {
          seen.files.push_back(f);
          return true;
        });
    EXPECT_TRUE(w.ok()) << w.error();
    if (w.ok()) seen.walk = w.value();
    return seen;
  }

  TempDir dir;
};

TEST_F(FolderTreeTest, WalksFilesThenSubfoldersInNameOrder) {
  const Seen s = walk(TreeRules{dir / "archive", kMaxTreeFolders});
  EXPECT_EQ(s.folders, (std::vector<std::string>{dir.path(), dir / "empty", dir / "m1",
                                                 dir / "m1/deep", dir / "m2"}));
  EXPECT_EQ(s.files, (std::vector<std::string>{dir / "a.pdf", dir / "b.pdf", dir / "m1/c.pdf",
                                               dir / "m1/deep/d.pdf", dir / "m2/e.txt"}));
  EXPECT_EQ(s.walk.folders, 5u);
  EXPECT_EQ(s.walk.leftOut, "");
}

TEST_F(FolderTreeTest, ArchiveRootIsLeftOutHoweverItIsSpelled) {
  for (const std::string& skip :
       {dir / "archive", dir.path() + "/./m2/../archive/", dir / "archive/2024-05/.."}) {
    const Seen s = walk(TreeRules{skip, kMaxTreeFolders});
    for (const std::string& f : s.files) {
      EXPECT_EQ(f.find("filed.pdf"), std::string::npos) << skip;
    }
    EXPECT_EQ(s.files.size(), 5u) << skip;
  }
  // Without one, the archive is just another folder.
  EXPECT_EQ(walk(TreeRules{}).files.size(), 6u);
}

TEST_F(FolderTreeTest, ArchiveRootAsTheRootKeepsToTheRootsOwnFiles) {
  const Seen s = walk(TreeRules{dir.path() + "/", kMaxTreeFolders});
  EXPECT_EQ(s.folders, std::vector<std::string>{dir.path()});
  EXPECT_EQ(s.files, (std::vector<std::string>{dir / "a.pdf", dir / "b.pdf"}));
}

TEST_F(FolderTreeTest, FolderCapNamesTheFirstFolderLeftOut) {
  const struct {
    size_t cap;
    std::string leftOut;
    size_t files;
  } cases[] = {
      {1, dir / "empty", 2},
      {3, dir / "m1/deep", 3},
      {5, "", 5},
  };
  for (const auto& c : cases) {
    const Seen s = walk(TreeRules{dir / "archive", c.cap});
    EXPECT_EQ(s.walk.folders, std::min<size_t>(c.cap, 5)) << c.cap;
    EXPECT_EQ(s.walk.leftOut, c.leftOut) << c.cap;
    EXPECT_EQ(s.files.size(), c.files) << c.cap;
  }
}

TEST_F(FolderTreeTest, RefusedFolderIsNotListedAndAStoppedWalkEnds) {
  std::vector<std::string> files;
  auto w = walkTree(
      dir.path(), TreeRules{dir / "archive", kMaxTreeFolders},
      [&](const std::string& f) { return f != dir / "m1"; },
      [&](const std::string& f) {
        files.push_back(f);
        return f != dir / "m2/e.txt";
      });
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_EQ(files, (std::vector<std::string>{dir / "a.pdf", dir / "b.pdf", dir / "m2/e.txt"}));
  EXPECT_EQ(w.value().folders, 3u);  // the root, empty, m2
}

TEST_F(FolderTreeTest, UnlistableRootFailsWithNothingVisited) {
  for (const std::string& root : {dir / "missing", dir / "a.pdf"}) {
    int visits = 0;
    auto w = walkTree(
        root, TreeRules{},
        [&](const std::string&) {
          ++visits;
          return true;
        },
        [&](const std::string&) {
          ++visits;
          return true;
        });
    ASSERT_FALSE(w.ok()) << root;
    EXPECT_EQ(w.error().rfind(root + ": ", 0), 0u) << w.error();
    EXPECT_EQ(visits, 1) << "only the root's enter";
  }
}

TEST_F(FolderTreeTest, ListingTellsFilesFoldersAndLeftOutFolders) {
  auto entries = listFolderEntries(dir.path());
  ASSERT_TRUE(entries.ok()) << entries.error();
  std::vector<std::string> seen;
  for (const FolderEntry& e : entries.value()) {
    seen.push_back(e.name + (e.kind == EntryKind::kFile     ? " file"
                             : e.kind == EntryKind::kFolder ? " folder"
                                                            : " left out"));
  }
  EXPECT_EQ(seen,
            (std::vector<std::string>{".hidden left out", "a.pdf file", "archive folder",
                                      "b.pdf file", "empty folder", "m1 folder", "m2 folder"}));
}

TEST_F(FolderTreeTest, EntersFolderTable) {
  const TreeRules rules{dir / "archive", kMaxTreeFolders};
  const struct {
    std::string path;
    bool enters;
  } cases[] = {
      {dir / "m1", true},
      {dir / "m1/deep", true},
      {dir / ".hidden", false},
      {dir / "archive", false},
      {dir / "a.pdf", false},
      {dir / "gone", false},
      {dir / "archive/2024-05", true},  // inside the archive: never reached by a walk
  };
  for (const auto& c : cases) EXPECT_EQ(entersFolder(c.path, rules), c.enters) << c.path;
}

}  // namespace
}  // namespace tallybox::platform
