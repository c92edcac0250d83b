#include <unistd.h>

#include "platform/unique_handle.h"

namespace tallybox::platform {

bool UniqueHandle::valid() const { return h_ >= 0; }

bool UniqueHandle::close() {
  if (h_ < 0) return true;
  // Not retried on EINTR: Linux has released the descriptor by then.
  const bool ok = ::close(h_) == 0;
  h_ = kNoHandle;
  return ok;
}

}  // namespace tallybox::platform
