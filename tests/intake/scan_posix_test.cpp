#include <gtest/gtest.h>

#include "intake/scan.h"
#include "intake_fixture.h"

namespace tallybox::intake {
namespace {

class ScanPosixTest : public IntakeTest {};

// New parents of the archive root are not left writable by everyone.
TEST_F(ScanPosixTest, ArchiveRootParentsAreNotWorldWritable) {
  {
    core::MutexLock lock(core::state.mu);
    core::state.WatchDir = watch();
    core::state.OutputDir = output() + "/deep/root";
  }
  scanWatchFolder();
  ASSERT_TRUE(fs::is_directory(output() + "/deep/root"));
  EXPECT_EQ(fs::status(output() + "/deep").permissions() & fs::perms::others_write,
            fs::perms::none);
}

TEST_F(ScanPosixTest, SymlinkLoopInTheTreeIsNotFollowed) {
  makeTree(watch(), {"a/x.pdf"});
  fs::create_directory_symlink(watch(), watched("a/loop"));
  fs::create_directory_symlink(watched("a"), watched("again"));
  {
    core::MutexLock lock(core::state.mu);
    core::state.WatchDir = watch();
    core::state.OutputDir = output();
  }
  scanWatchFolder(true);
  core::pipelineExecutor().waitIdle();
  EXPECT_EQ(runs(), (std::map<std::string, int>{{watched("a/x.pdf"), 1}}));
}

}  // namespace
}  // namespace tallybox::intake
