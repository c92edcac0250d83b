#include <windows.h>

#include "platform/unique_handle.h"

namespace tallybox::platform {

bool UniqueHandle::valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }

bool UniqueHandle::close() {
  if (!valid()) {
    h_ = kNoHandle;
    return true;
  }
  const bool ok = CloseHandle(h_) != 0;
  h_ = kNoHandle;
  return ok;
}

}  // namespace tallybox::platform
