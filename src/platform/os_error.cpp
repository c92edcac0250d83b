#include "platform/os_error.h"

namespace tallybox::platform {

core::Status osFailure(std::string_view what, std::string_view path, unsigned long code) {
  std::string msg(what);
  msg += ": ";
  msg += path;
  msg += ": ";
  msg += osErrorText(code);
  return core::Status::Error(std::move(msg));
}

}  // namespace tallybox::platform
