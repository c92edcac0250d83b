// The platform-neutral part of the directory watcher: path cleaning, shared
// by both back-ends so that event paths have one form everywhere.
#include "platform/dir_watcher.h"

#include <string>
#include <vector>

namespace tallybox::platform {
namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
bool isSeparator(char c) { return c == '\\' || c == '/'; }
#else
constexpr char kSeparator = '/';
bool isSeparator(char c) { return c == '/'; }
#endif

// Length of a leading volume name: "C:" or "\\host\share" on Windows, none
// elsewhere. The volume is kept as written, apart from its separators.
size_t volumeLength(std::string_view p) {
#ifdef _WIN32
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) {
    return 2;
  }
  if (p.size() >= 3 && isSeparator(p[0]) && isSeparator(p[1]) && !isSeparator(p[2])) {
    size_t i = 2;
    while (i < p.size() && !isSeparator(p[i])) ++i;  // host
    if (i + 1 < p.size() && !isSeparator(p[i + 1])) {
      ++i;
      while (i < p.size() && !isSeparator(p[i])) ++i;  // share
      return i;
    }
  }
#else
  (void)p;
#endif
  return 0;
}

}  // namespace

std::string cleanPath(std::string_view path) {
  const size_t volLen = volumeLength(path);
  std::string out(path.substr(0, volLen));
  for (char& c : out) {
    if (isSeparator(c)) c = kSeparator;
  }
  const std::string_view rest = path.substr(volLen);
  const bool rooted = !rest.empty() && isSeparator(rest.front());

  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = i;
    while (j < rest.size() && !isSeparator(rest[j])) ++j;
    const std::string_view part = rest.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);  // a relative path may climb above its start
      }
      continue;
    }
    parts.push_back(part);
  }

  if (rooted) out += kSeparator;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += kSeparator;
    out += parts[k];
  }
  if (parts.empty() && !rooted) out += '.';
  return out;
}

std::string joinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return cleanPath(name);
  std::string joined(folder);
  joined += kSeparator;
  joined += name;
  return cleanPath(joined);
}

}  // namespace tallybox::platform
