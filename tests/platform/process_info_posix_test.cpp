#include "platform/process_info.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

namespace tallybox::platform {
namespace {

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
