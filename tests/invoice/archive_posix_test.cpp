// Archive moves and registry walks that rest on POSIX: a second file
// system at /dev/shm, links, folder modes and dropped privileges.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "file_guard.h"
#include "invoice/archive.h"
#include "registry_testing.h"
#include "scratch_dir.h"

namespace tallybox::invoice {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::RegistryTest;
using testing::ScratchDir;
using testing::writeFile;

class PosixMoveFileTest : public ::testing::Test {
 protected:
  ScratchDir disk_;
};

// Across volumes the rename fails and the move copies, flushes and deletes.
TEST_F(PosixMoveFileTest, AcrossFileSystemsCopiesAndDeletes) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  ScratchDir shm("/dev/shm");
  struct stat a, b;
  ASSERT_EQ(::stat(shm.path().c_str(), &a), 0);
  ASSERT_EQ(::stat(disk_.path().c_str(), &b), 0);
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the same volume";

  std::string big(3 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7919 % 251);
  const std::string onShm = shm / "a.pdf";
  const std::string onDisk = disk_ / "a.pdf";
  writeFile(onShm, big);
  ASSERT_TRUE(moveFile(onShm, onDisk).ok());
  EXPECT_FALSE(fs::exists(onShm));
  EXPECT_EQ(readFile(onDisk), big);

  ASSERT_TRUE(moveFile(onDisk, onShm).ok());
  EXPECT_FALSE(fs::exists(onDisk));
  EXPECT_EQ(readFile(onShm), big);

  // An existing target on the other volume stays untouched too.
  writeFile(onDisk, "old");
  EXPECT_EQ(moveFile(onShm, onDisk).error(), "create target: " + onDisk + ": File exists");
  EXPECT_EQ(readFile(onDisk), "old");
  EXPECT_EQ(readFile(onShm), big);
}

// When the source cannot be deleted the copy stays complete and the source
// stays in place.
TEST_F(PosixMoveFileTest, UndeletableSourceLeavesFullCopy) {
  const std::string src = disk_ / "in/a.pdf";
  const std::string dst = disk_ / "out/a.pdf";
  writeFile(src, "invoice bytes");
  fs::create_directories(disk_.path() / "out");
  testing::UndeletableEntries guard(disk_ / "in");
  if (!guard.ok()) GTEST_SKIP() << "cannot protect a folder here";
  const core::Status s = moveFile(src, dst);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().rfind("delete source: " + src + ": ", 0), 0u) << s.error();
  EXPECT_EQ(readFile(src), "invoice bytes");
  EXPECT_EQ(readFile(dst), "invoice bytes");
}

TEST_F(RegistryTest, LinksAreNotFollowedAndMissingRootsAreNoError) {
  const std::string root = dir_ / "archive";
  const std::string elsewhere = dir_ / "elsewhere";
  writeFile(elsewhere + "/2024-05-03_S_1.00_12345678.pdf", "x");
  fs::create_directories(root);
  fs::create_directory_symlink(elsewhere, root + "/linked-folder");
  // A link is not a folder: a link bearing an archive name counts by name.
  fs::create_symlink(elsewhere + "/2024-05-03_S_1.00_12345678.pdf",
                     root + "/2024-05-03_S_1.00_22345678.pdf");
  EXPECT_EQ(rebuild(root), (std::set<std::string>{"22345678"}));
  // An archive root that is itself a link to a folder is walked: the
  // pipeline files into it through the link.
  fs::create_directory_symlink(elsewhere, dir_ / "root-link");
  EXPECT_EQ(rebuild(dir_ / "root-link"), (std::set<std::string>{"12345678", "22345678"}));

  EXPECT_EQ(rebuild(dir_ / "missing").size(), 2u);
  EXPECT_EQ(rebuild("").size(), 2u);
}

// Root reads every folder, so as root the walk runs in a child process
// that has given up its privileges.
TEST_F(RegistryTest, UnreadableFolderIsSkippedAndTheWalkGoesOn) {
  const std::string root = dir_ / "archive";
  writeFile(root + "/a/2024-05-03_S_1.00_12345678.pdf", "x");
  writeFile(root + "/b/2024-05-03_S_1.00_22345678.pdf", "x");
  writeFile(root + "/c/d/2024-05-03_S_1.00_32345678.pdf", "x");
  ASSERT_EQ(::chmod((root + "/b").c_str(), 0), 0);
  const std::set<std::string> want = {"12345678", "32345678"};
  if (::geteuid() != 0) {
    const std::set<std::string> got = rebuild(root);
    ::chmod((root + "/b").c_str(), 0755);
    EXPECT_EQ(got, want);
    return;
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    ::_exit(rebuild(root) == want ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod((root + "/b").c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "the walk did not register exactly " << *want.begin() << " and " << *want.rbegin();
}

}  // namespace
}  // namespace tallybox::invoice
