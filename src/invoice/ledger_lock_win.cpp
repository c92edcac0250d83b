#include "invoice/ledger_lock.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

namespace tallybox::invoice {

namespace {

constexpr std::chrono::milliseconds kFirstPause{2};
constexpr std::chrono::milliseconds kLongestPause{50};

std::wstring widen(const std::string& s) {
  if (s.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  }
  return out;
}

}  // namespace

core::Result<LedgerFileLock> LedgerFileLock::open(const std::string& lockPath) {
  HANDLE h = CreateFileW(widen(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return core::Result<LedgerFileLock>::Error("cannot open lock file " + lockPath +
                                               ": system error " + std::to_string(GetLastError()));
  }
  return LedgerFileLock(lockPath, reinterpret_cast<intptr_t>(h));
}

core::Status LedgerFileLock::lock(std::chrono::milliseconds timeout) {
  const HANDLE h = reinterpret_cast<HANDLE>(handle_);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::chrono::milliseconds pause = kFirstPause;
  for (;;) {
    OVERLAPPED at = {};
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      return core::Status::OK();
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION) {
      return core::Status::Error("cannot lock " + path_ + ": system error " +
                                 std::to_string(GetLastError()));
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
  if (handle_ == -1) return;
  // Closing the handle drops the lock.
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

}  // namespace tallybox::invoice
