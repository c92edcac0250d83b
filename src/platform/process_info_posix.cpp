#include "platform/process_info.h"

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

namespace tallybox::platform {

uint64_t currentProcessId() { return static_cast<uint64_t>(::getpid()); }

bool processExists(uint64_t pid) {
  if (pid == 0 || pid > static_cast<uint64_t>(std::numeric_limits<pid_t>::max())) return true;
  // Signal 0 checks only; EPERM means it exists under another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace tallybox::platform
