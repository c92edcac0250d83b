// Another holder of a folder's lock, standing in for a second running copy
// of the program: a thread of its own takes the lock and keeps it until
// released. (A Windows mutex belongs to its thread, and the same thread may
// take it again, so the holder must not be the test's own thread.)
#ifndef TALLYBOX_TESTS_COMMON_FOLDER_LOCK_HOLDER_H_
#define TALLYBOX_TESTS_COMMON_FOLDER_LOCK_HOLDER_H_

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include "platform/folder_lock.h"

namespace tallybox::testutil {

class FolderLockHolder {
 public:
  explicit FolderLockHolder(const std::string& folder) {
    std::promise<bool> taken;
    std::future<bool> tookIt = taken.get_future();
    std::shared_future<void> letGo = release_.get_future().share();
    thread_ = std::thread([folder, taken = std::move(taken), letGo]() mutable {
      auto held = platform::FolderLock::acquire(folder, std::chrono::milliseconds(0));
      taken.set_value(held.ok());
      letGo.wait();
    });
    held_ = tookIt.get();
  }
  ~FolderLockHolder() { release(); }
  FolderLockHolder(const FolderLockHolder&) = delete;
  FolderLockHolder& operator=(const FolderLockHolder&) = delete;

  // Whether the lock was taken.
  bool held() const { return held_; }

  // Lets go of the lock and waits until it is released.
  void release() {
    if (!thread_.joinable()) return;
    release_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> release_;
  std::thread thread_;
  bool held_ = false;
};

}  // namespace tallybox::testutil

#endif  // TALLYBOX_TESTS_COMMON_FOLDER_LOCK_HOLDER_H_
