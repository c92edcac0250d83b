#include "control/path_clean.h"

#include "platform/path.h"

namespace tallybox::control {

std::string cleanURLPath(std::string_view p) {
  std::string rooted = "/";  // appended, not "literal" + temporary: GCC 12 -Wrestrict
  rooted += p;
  std::string out = platform::cleanSlashPath(rooted);
  // A trailing slash is kept, so /api/status/ stays apart from /api/status.
  if (out != "/" && !p.empty() && p.back() == '/') out += '/';
  return out;
}

std::string encodeURLPath(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace tallybox::control
