#include "platform/runtime_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace tallybox::platform {
namespace {

namespace fs = std::filesystem;

class RuntimeFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tallybox_runtime_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  static unsigned modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }
  fs::path root_;
};

TEST_F(RuntimeFilesTest, FolderUnderHomeIsPrivate) {
  EXPECT_EQ(runtimeFolder("/home/u"), "/home/u/.cache/tallybox");
  EXPECT_EQ(runtimeFolder("/"), "/.cache/tallybox");
  EXPECT_EQ(runtimeFolder(""), "");
  const std::string folder = runtimeFolder(root_.string());
  ASSERT_TRUE(createPrivateFolder(folder).ok());
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_TRUE(createPrivateFolder(folder).ok());  // already there
  const fs::path file = root_ / "plain";
  ASSERT_TRUE(writePrivateFile(file.string(), "x").ok());
  EXPECT_FALSE(createPrivateFolder((file / "sub").string()).ok());
}

TEST_F(RuntimeFilesTest, LockIsExclusiveUntilReleased) {
  const std::string path = (root_ / "instance.lock").string();
  core::Result<FileLock> first = FileLock::tryLock(path);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(first.value().held());
  EXPECT_EQ(modeOf(path), 0600u);
  {
    core::Result<FileLock> second = FileLock::tryLock(path);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_FALSE(second.value().held());
  }
  FileLock moved = std::move(first).value();
  EXPECT_TRUE(moved.held());
  moved = FileLock();
  core::Result<FileLock> third = FileLock::tryLock(path);
  ASSERT_TRUE(third.ok());
  EXPECT_TRUE(third.value().held());
  EXPECT_FALSE(FileLock::tryLock((root_ / "missing" / "x.lock").string()).ok());
}

TEST_F(RuntimeFilesTest, PrivateFileIsReplacedWholeAndRemoved) {
  const std::string path = (root_ / "instance.port").string();
  const mode_t old = ::umask(0);
  ASSERT_TRUE(writePrivateFile(path, "40123\n").ok());
  ::umask(old);
  EXPECT_EQ(modeOf(path), 0600u);
  ASSERT_TRUE(writePrivateFile(path, "21000\n").ok());
  core::Result<std::string> text = readSmallFile(path, 32);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value(), "21000\n");
  EXPECT_FALSE(readSmallFile(path, 3).ok());
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
  EXPECT_TRUE(removeFile(path).ok());
  EXPECT_TRUE(removeFile(path).ok());
  EXPECT_FALSE(readSmallFile(path, 32).ok());
  EXPECT_FALSE(writePrivateFile((root_ / "missing" / "f").string(), "x").ok());
}

}  // namespace
}  // namespace tallybox::platform
