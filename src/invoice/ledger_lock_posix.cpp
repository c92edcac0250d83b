#include "invoice/ledger_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

namespace tallybox::invoice {

namespace {

// flock rather than fcntl locks: those belong to the whole process and are
// dropped when any descriptor of the file is closed.
constexpr std::chrono::milliseconds kFirstPause{2};
constexpr std::chrono::milliseconds kLongestPause{50};

}  // namespace

core::Result<LedgerFileLock> LedgerFileLock::open(const std::string& lockPath) {
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    return core::Result<LedgerFileLock>::Error("cannot open lock file " + lockPath + ": " +
                                               std::strerror(errno));
  }
  return LedgerFileLock(lockPath, fd);
}

core::Status LedgerFileLock::lock(std::chrono::milliseconds timeout) {
  // Polled rather than blocking, so a copy of the program that hangs while
  // holding the lock costs a row here, not every later append.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::chrono::milliseconds pause = kFirstPause;
  for (;;) {
    if (::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB) == 0) return core::Status::OK();
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return core::Status::Error("cannot lock " + path_ + ": " + std::strerror(errno));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return core::Status::Error("cannot lock " + path_ + ": still held after " +
                                 std::to_string(timeout.count()) + " ms");
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kLongestPause);
  }
}

LedgerFileLock::LedgerFileLock(LedgerFileLock&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

LedgerFileLock& LedgerFileLock::operator=(LedgerFileLock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

LedgerFileLock::~LedgerFileLock() { release(); }

void LedgerFileLock::release() {
  if (handle_ < 0) return;
  // Closing the descriptor drops the lock.
  ::close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace tallybox::invoice
