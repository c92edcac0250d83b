#include <cerrno>
#include <system_error>

#include "platform/os_error.h"

namespace tallybox::platform {

unsigned long lastOsError() { return static_cast<unsigned long>(errno); }

std::string osErrorText(unsigned long code) {
  std::string text = std::error_code(static_cast<int>(code), std::generic_category()).message();
  return text.empty() ? "error " + std::to_string(code) : text;
}

}  // namespace tallybox::platform
