#include "platform/folder_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/process_info.h"

namespace tallybox::platform {
namespace {

class FolderLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tallybox-lock-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

// flock locks of two open descriptions exclude each other within one
// process too, so one process stands in for two copies of the program.
TEST_F(FolderLockTest, ExcludesAnotherHolderAndLeavesNothingInTheFolder) {
  auto held = FolderLock::acquire(dir_, std::chrono::milliseconds(0));
  ASSERT_TRUE(held.ok()) << held.error();
  const auto busy = FolderLock::acquire(dir_, std::chrono::milliseconds(30));
  EXPECT_EQ(busy.error(), "cannot lock " + dir_ + ": still held after 30 ms");
  EXPECT_TRUE(FolderLock::heldElsewhere(busy.status()));
  { FolderLock released = std::move(held).value(); }
  EXPECT_TRUE(FolderLock::acquire(dir_, std::chrono::milliseconds(0)).ok());
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  const auto missing = FolderLock::acquire(dir_ + "/missing", std::chrono::milliseconds(0));
  EXPECT_EQ(missing.error(), "cannot lock " + dir_ + "/missing: No such file or directory");
  EXPECT_FALSE(FolderLock::heldElsewhere(missing.status()));
}

TEST(ProcessInfoTest, KnowsThisProcessAndAnEndedOne) {
  EXPECT_EQ(currentProcessId(), static_cast<uint64_t>(getpid()));
  EXPECT_TRUE(processExists(currentProcessId()));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(processExists(static_cast<uint64_t>(child)));
}

}  // namespace
}  // namespace tallybox::platform
