#include "control/sender_guard.h"

#include <string>

namespace tallybox::control {
namespace {

bool equalsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool isOurHost(int port, std::string_view host) {
  const std::string suffix = ":" + std::to_string(port);
  return equalsFolded(host, "127.0.0.1" + suffix) || equalsFolded(host, "localhost" + suffix);
}

}  // namespace

bool senderAllowed(int port, std::string_view host, bool hasOrigin, std::string_view origin) {
  if (!isOurHost(port, host)) return false;
  if (!hasOrigin) return true;
  constexpr std::string_view kScheme = "http://";
  return origin.size() > kScheme.size() &&
         equalsFolded(origin.substr(0, kScheme.size()), kScheme) &&
         isOurHost(port, origin.substr(kScheme.size()));
}

}  // namespace tallybox::control
