#include "control/sender_guard.h"

#include <string>

#include "core/ascii.h"

namespace tallybox::control {
namespace {

using core::equalsIgnoringASCIICase;

bool isOurHost(int port, std::string_view host) {
  std::string suffix = ":";  // appended, not "literal" + temporary: GCC 12 -Wrestrict
  suffix += std::to_string(port);
  return equalsIgnoringASCIICase(host, "127.0.0.1" + suffix) ||
         equalsIgnoringASCIICase(host, "localhost" + suffix);
}

}  // namespace

bool senderAllowed(int port, std::string_view host, bool hasOrigin, std::string_view origin) {
  if (!isOurHost(port, host)) return false;
  if (!hasOrigin) return true;
  constexpr std::string_view kScheme = "http://";
  return origin.size() > kScheme.size() &&
         equalsIgnoringASCIICase(origin.substr(0, kScheme.size()), kScheme) &&
         isOurHost(port, origin.substr(kScheme.size()));
}

}  // namespace tallybox::control
