#include <windows.h>

#include "platform/os_error.h"
#include "platform/wide_text.h"

namespace tallybox::platform {

unsigned long lastOsError() { return GetLastError(); }

std::string osErrorText(unsigned long code) {
  wchar_t buf[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, buf, 512, nullptr);
  while (n > 0 &&
         (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' ' || buf[n - 1] == L'.')) {
    --n;
  }
  if (n == 0) return "error " + std::to_string(code);
  return narrow(std::wstring_view(buf, n));
}

}  // namespace tallybox::platform
