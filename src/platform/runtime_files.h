// The few files a running copy keeps for its user while it runs: a folder
// under the home folder that only the user can read, a lock that lives as
// long as the process holding it (the system drops it when the process
// ends, however it ends), and small files written whole or not at all.
#ifndef TALLYBOX_PLATFORM_RUNTIME_FILES_H_
#define TALLYBOX_PLATFORM_RUNTIME_FILES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"
#include "platform/unique_handle.h"

namespace tallybox::platform {

// The runtime folder under `home`: Linux home/.cache/tallybox, Windows
// home\AppData\Local\Tallybox. Empty when `home` is empty (no folder is
// then used at all: a relative one would depend on the working folder).
std::string runtimeFolder(const std::string& home);

// Creates `folder` and its missing parents; the last element gets the bits
// 0700 (parents 0700 as well where they are new). Success when it exists.
core::Status createPrivateFolder(const std::string& folder);

// An exclusive lock on a lock file, held until the object goes (or the
// process ends). The handle is never inherited by launched programs, so a
// browser started by this process cannot keep the lock alive. Move-only.
class FileLock {
 public:
  // Creates `path` (bits 0600) if missing and tries to lock it without
  // waiting. The result is held() when this process now holds the lock and
  // not held() when another holds it; fails when the file cannot be opened
  // or locked for another reason.
  static core::Result<FileLock> tryLock(const std::string& path);

  FileLock() = default;

  bool held() const { return handle_.valid(); }

 private:
  explicit FileLock(UniqueHandle handle) : handle_(std::move(handle)) {}

  UniqueHandle handle_;  // closing it drops the lock
};

// Replaces `path` by a file holding exactly `content`, bits 0600: written
// under a temporary name in the same folder first, so a reader sees the old
// file or the new one, never a part. Fails with "write: PATH: why"; the
// temporary file is removed then.
core::Status writePrivateFile(const std::string& path, std::string_view content);

// The content of `path` when it is at most `limit` bytes long; fails when it
// cannot be read or is longer.
core::Result<std::string> readSmallFile(const std::string& path, size_t limit);

// Deletes `path`; a missing file is no failure.
core::Status removeFile(const std::string& path);

// Options for a listening socket: a port in use by another listener makes
// the bind fail, also one bound by another process of this user (no port
// sharing), while a port left in TIME_WAIT can be bound again at once.
void setExclusiveListenerOptions(uintptr_t socket);

}  // namespace tallybox::platform

#endif  // TALLYBOX_PLATFORM_RUNTIME_FILES_H_
