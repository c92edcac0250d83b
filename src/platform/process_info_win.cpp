#include "platform/process_info.h"

#include <windows.h>

#include <cstdint>

namespace tallybox::platform {

uint64_t currentProcessId() { return GetCurrentProcessId(); }

bool processExists(uint64_t pid) {
  if (pid == 0 || pid > 0xFFFFFFFFull) return true;
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  // A process that has ended but whose handle someone still holds.
  const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return running;
}

}  // namespace tallybox::platform
