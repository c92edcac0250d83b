#include "platform/folder_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "common/temp_dir.h"

namespace tallybox::platform {
namespace {

class FolderLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testutil::makeTempDir("tallybox-lock-");
    ASSERT_FALSE(dir_.empty());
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

}  // namespace
}  // namespace tallybox::platform
