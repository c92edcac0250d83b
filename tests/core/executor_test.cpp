#include "core/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

namespace tallybox::core {
namespace {

TEST(ExecutorTest, RunsEveryTaskOnceOnFewThreads) {
  Executor ex(3);
  std::atomic<int> ran{0};
  std::mutex m;
  std::set<std::thread::id> threads;
  for (int i = 0; i < 5000; ++i) {
    ex.post([&] {
      ran++;
      std::lock_guard<std::mutex> lock(m);
      threads.insert(std::this_thread::get_id());
    });
  }
  ex.waitIdle();
  EXPECT_EQ(ran.load(), 5000);
  EXPECT_LE(threads.size(), 3u);
}

TEST(ExecutorTest, DelayedTasksWaitTheirTurn) {
  Executor ex(2);
  const auto start = std::chrono::steady_clock::now();
  std::atomic<int> ran{0};
  std::vector<std::chrono::steady_clock::time_point> at(2000);
  for (int i = 0; i < 2000; ++i) {
    ex.postAfter(std::chrono::milliseconds(50 + (i % 3) * 10), [&, i] {
      at[i] = std::chrono::steady_clock::now();
      ran++;
    });
  }
  ex.waitIdle();
  EXPECT_EQ(ran.load(), 2000);
  for (int i = 0; i < 2000; ++i) {
    EXPECT_GE(at[i] - start, std::chrono::milliseconds(50 + (i % 3) * 10)) << i;
  }
}

TEST(ExecutorTest, DestructorRunsWhatIsScheduled) {
  std::atomic<int> ran{0};
  {
    Executor ex(1);
    ex.postAfter(std::chrono::milliseconds(20), [&] { ran++; });
    ex.post([&] {
      ran++;
      throw std::runtime_error("a failing task ends only itself");
    });
  }
  EXPECT_EQ(ran.load(), 2);
}

}  // namespace
}  // namespace tallybox::core
