#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace tallybox::platform {

namespace {

// flock rather than fcntl locks: those belong to the whole process and are
// dropped when any descriptor of the file is closed, and they need a file
// open for writing, which a folder never is.
constexpr std::chrono::milliseconds kFirstPause{2};
constexpr std::chrono::milliseconds kLongestPause{50};

}  // namespace

core::Result<FolderLock> FolderLock::acquire(const std::string& folder,
                                             std::chrono::milliseconds timeout) {
  const auto fail = [&](const std::string& why) {
    return core::Result<FolderLock>::Error("cannot lock " + folder + ": " + why);
  };
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  FolderLock held(fd);
  // Polled rather than blocking, so a copy of the program that hangs while
  // holding the lock costs a wait here, not every later save.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::chrono::milliseconds pause = kFirstPause;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return held;
    if (errno != EWOULDBLOCK && errno != EINTR) return fail(std::strerror(errno));
    if (std::chrono::steady_clock::now() >= deadline) {
      return fail("still held after " + std::to_string(timeout.count()) + " ms");
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kLongestPause);
  }
}

void FolderLock::release() {
  if (handle_ < 0) return;
  // Closing the descriptor drops the lock.
  ::close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace tallybox::platform
