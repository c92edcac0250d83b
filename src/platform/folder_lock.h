// An advisory lock between running copies of the program, named by a folder
// (the archive root) and leaving nothing in it: on POSIX a flock on the
// folder itself, on Windows a named mutex derived from the folder's full
// path. It guards the read-modify-write of the ledgers kept in that folder,
// which are replaced by a rename on every save, so a lock on a ledger file
// itself would guard nothing.
#ifndef TALLYBOX_PLATFORM_FOLDER_LOCK_H_
#define TALLYBOX_PLATFORM_FOLDER_LOCK_H_

#include <chrono>
#include <cstdint>
#include <string>

#include "core/result.h"

namespace tallybox::platform {

class FolderLock {
 public:
  // Takes the lock for `folder` (UTF-8), waiting up to `timeout` for another
  // holder to let go; blocks the calling thread meanwhile. Fails with
  // "cannot lock <folder>: still held after <n> ms" when another holder kept
  // it, or "cannot lock <folder>: <why>" (a missing folder, say). Held until
  // the object is destroyed, which must happen on the thread that took it.
  static core::Result<FolderLock> acquire(const std::string& folder,
                                          std::chrono::milliseconds timeout);

  // Whether `failure`, an error of acquire, says another holder kept the
  // lock (rather than that the folder can't be locked at all).
  static bool heldElsewhere(const core::Status& failure);

  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // Releases the lock.
  ~FolderLock();

 private:
  explicit FolderLock(intptr_t handle) : handle_(handle) {}
  void release();

  intptr_t handle_;  // a file descriptor, or a Windows mutex HANDLE; -1 when none
};

}  // namespace tallybox::platform

#endif  // TALLYBOX_PLATFORM_FOLDER_LOCK_H_
