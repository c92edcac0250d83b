#include "platform/thread_priority.h"

#include <windows.h>

namespace tallybox::platform {

void lowerThisThreadPriority() {
  (void)SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace tallybox::platform
