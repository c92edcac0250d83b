#include "platform/folder_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "common/folder_lock_holder.h"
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

TEST_F(FolderLockTest, ExcludesAnotherHolderAndLeavesNothingInTheFolder) {
  testutil::FolderLockHolder other(dir_);
  ASSERT_TRUE(other.held());
  const auto busy = FolderLock::acquire(dir_, std::chrono::milliseconds(30));
  EXPECT_EQ(busy.error(), "cannot lock " + dir_ + ": still held after 30 ms");
  EXPECT_TRUE(FolderLock::heldElsewhere(busy.status()));
  other.release();
  EXPECT_TRUE(FolderLock::acquire(dir_, std::chrono::milliseconds(0)).ok());
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  const auto missing = FolderLock::acquire(dir_ + "/missing", std::chrono::milliseconds(0));
  // The reason is the system's own text.
  EXPECT_EQ(missing.error().rfind("cannot lock " + dir_ + "/missing: ", 0), 0u) << missing.error();
  EXPECT_FALSE(FolderLock::heldElsewhere(missing.status()));
}

}  // namespace
}  // namespace tallybox::platform
