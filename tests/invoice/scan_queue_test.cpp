#include "invoice/scan_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/state.h"

namespace tallybox::invoice {
namespace {

std::pair<int64_t, int64_t> counts() {
  core::ReaderMutexLock lock(core::state.mu);
  return {core::state.ScansQueued, core::state.ScansDone};
}

bool waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 1000 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

// A stop cancels the reading under way and every one waiting; the queue's
// counts show them until the worker runs dry; a run queued afterwards runs.
TEST(ScanQueueTest, CancelStopsTheRunningAndSkipsTheWaiting) {
  std::promise<void> started;
  std::atomic<bool> sawCancel{false};
  queueScan("/w/a.jpg", [&](const std::atomic<bool>& cancel) {
    started.set_value();
    while (!cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sawCancel = true;
  });
  std::atomic<int> ran{0};
  queueScan("/w/b.jpg", [&](const std::atomic<bool>&) { ++ran; });
  queueScan("/w/b.jpg", [&](const std::atomic<bool>&) { ++ran; });  // already waiting
  started.get_future().wait();
  EXPECT_EQ(counts(), std::make_pair(int64_t{2}, int64_t{0}));

  cancelScans();
  ASSERT_TRUE(waitFor([] { return counts().first == 0; }));
  EXPECT_TRUE(sawCancel);
  EXPECT_EQ(ran, 0);

  queueScan("/w/b.jpg", [&](const std::atomic<bool>& cancel) { ran += cancel ? 10 : 1; });
  ASSERT_TRUE(waitFor([&] { return ran.load() != 0; }));
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(waitFor([] { return counts() == std::make_pair(int64_t{0}, int64_t{0}); }));
}

}  // namespace
}  // namespace tallybox::invoice
