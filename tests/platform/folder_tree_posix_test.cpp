#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/folder_tree.h"
#include "watch_collector.h"

namespace tallybox::platform {
namespace {

// Links are never followed into folders, so a link back up the tree ends
// nothing but itself; a link to a file is that file.
TEST(FolderTreePosixTest, LinksToFoldersAreLeftOutSoLoopsEnd) {
  TempDir dir, outside;
  makeTree(dir.path(), {"a/x.pdf"});
  makeTree(outside.path(), {"y.pdf"});
  fs::create_directory_symlink(dir.path(), dir / "a/loop");
  fs::create_directory_symlink(outside.path(), dir / "elsewhere");
  fs::create_symlink(dir / "a/x.pdf", dir / "link.pdf");
  std::vector<std::string> folders, files;
  auto w = walkTree(
      dir.path(), TreeRules{},
      [&](const std::string& f) {
        folders.push_back(f);
        return true;
      },
      [&](const std::string& f) {
        files.push_back(f);
        return true;
      });
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_EQ(folders, (std::vector<std::string>{dir.path(), dir / "a"}));
  EXPECT_EQ(files, (std::vector<std::string>{dir / "link.pdf", dir / "a/x.pdf"}));
  EXPECT_FALSE(entersFolder(dir / "a/loop", TreeRules{}));
  // The root itself may be a link.
  auto viaLink = walkTree(
      dir / "elsewhere", TreeRules{}, [](const std::string&) { return true; },
      [&](const std::string&) { return true; });
  ASSERT_TRUE(viaLink.ok()) << viaLink.error();
  EXPECT_EQ(viaLink.value().folders, 1u);
}

}  // namespace
}  // namespace tallybox::platform
