#include "platform/folder_lock.h"

#include <string>
#include <utility>

namespace tallybox::platform {

bool FolderLock::heldElsewhere(const core::Status& failure) {
  return !failure.ok() && failure.error().ends_with(" ms") &&
         failure.error().find(": still held after ") != std::string::npos;
}

FolderLock::FolderLock(FolderLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FolderLock::~FolderLock() { release(); }

}  // namespace tallybox::platform
