#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tallybox::platform {

void lowerThisThreadPriority() {
  // On Linux a nice value belongs to one thread when set through its id.
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  (void)setpriority(PRIO_PROCESS, tid, 10);
}

}  // namespace tallybox::platform
