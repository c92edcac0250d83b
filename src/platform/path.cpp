#include "platform/path.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace tallybox::platform {
namespace fs = std::filesystem;
namespace {

// Windows rules: "\" is a separator too, and paths may open with a volume.
constexpr bool kWindowsPaths = fs::path::preferred_separator == '\\';

struct Rules {
  char separator;
  bool backslashSeparates;
  bool volumes;
};
constexpr Rules kNative{kWindowsPaths ? '\\' : '/', kWindowsPaths, kWindowsPaths};
constexpr Rules kSlash{'/', false, false};

bool isSeparator(char c, const Rules& r) { return c == '/' || (r.backslashSeparates && c == '\\'); }

// Length of a leading volume name: "C:" or "\\host\share" where the rules
// have volumes, none elsewhere. The volume is kept as written, apart from
// its separators.
size_t volumeLength(std::string_view p, const Rules& r) {
  if (!r.volumes) return 0;
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) {
    return 2;
  }
  if (p.size() >= 3 && isSeparator(p[0], r) && isSeparator(p[1], r) && !isSeparator(p[2], r)) {
    size_t i = 2;
    while (i < p.size() && !isSeparator(p[i], r)) ++i;  // host
    if (i + 1 < p.size() && !isSeparator(p[i + 1], r)) {
      ++i;
      while (i < p.size() && !isSeparator(p[i], r)) ++i;  // share
      return i;
    }
  }
  return 0;
}

std::string clean(std::string_view path, const Rules& r) {
  const size_t volLen = volumeLength(path, r);
  std::string out(path.substr(0, volLen));
  for (char& c : out) {
    if (isSeparator(c, r)) c = r.separator;
  }
  const std::string_view rest = path.substr(volLen);
  const bool rooted = !rest.empty() && isSeparator(rest.front(), r);

  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = i;
    while (j < rest.size() && !isSeparator(rest[j], r)) ++j;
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

  if (rooted) out += r.separator;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += r.separator;
    out += parts[k];
  }
  if (parts.empty() && !rooted) out += '.';
  return out;
}

// Whether `p` is an absolute path that cleaning leaves as it is: no empty,
// "." or ".." element and no trailing separator. Only ever true on POSIX.
bool isCleanAbsolute(std::string_view p) {
  if (kWindowsPaths || p.empty() || p.front() != '/') return false;
  if (p.size() == 1) return true;
  if (p.back() == '/') return false;
  size_t start = 1;
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    const std::string_view element = p.substr(start, end - start);
    if (element.empty() || element == "." || element == "..") return false;
    start = end + 1;
  }
  return true;
}

// Whether `name` is one plain element: joining it adds exactly "/name".
bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

fs::path pathFromUTF8(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string pathToUTF8(const fs::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

std::string cleanPath(std::string_view path) { return clean(path, kNative); }

std::string cleanSlashPath(std::string_view path) { return clean(path, kSlash); }

std::string joinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return cleanPath(name);
  std::string joined(folder);
  // A root such as "/", "\" or "C:\" keeps its one separator: a doubled one
  // would open a network name on Windows.
  if (!isSeparator(joined.back(), kNative)) joined += kNative.separator;
  joined += name;
  return cleanPath(joined);
}

std::string joinClean(std::initializer_list<std::string_view> parts) {
  // Filing an invoice joins a clean archive root with plain names (month,
  // category, file name): a string join gives the cleaned path without a
  // clean per call.
  if (parts.size() > 0 && isCleanAbsolute(*parts.begin()) &&
      std::all_of(parts.begin() + 1, parts.end(), isPlainName)) {
    std::string out(*parts.begin());
    for (auto it = parts.begin() + 1; it != parts.end(); ++it) {
      if (out.size() > 1) out += '/';
      out += *it;
    }
    return out;
  }
  std::string joined;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    if (!joined.empty() && !isSeparator(joined.back(), kNative)) joined += kNative.separator;
    joined += part;
  }
  return joined.empty() ? std::string() : cleanPath(joined);
}

std::string absoluteClean(std::string_view path) {
  // Scans and the monitor pass paths that are absolute and clean already.
  if (isCleanAbsolute(path)) return std::string(path);
  // A path opening with a network volume or a drive and a separator is
  // absolute already; std::filesystem (libstdc++) takes "\\host\share" for
  // a root folder without a volume, and would put the working drive in front.
  const size_t volLen = volumeLength(path, kNative);
  if (volLen > 2 || (volLen == 2 && path.size() > 2 && isSeparator(path[2], kNative))) {
    return cleanPath(path);
  }
  std::error_code ec;
  const fs::path abs = path.empty() ? fs::current_path(ec) : fs::absolute(pathFromUTF8(path), ec);
  if (ec) return cleanPath(path);
  return cleanPath(pathToUTF8(abs));
}

std::string baseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && isSeparator(path.back(), kNative)) path.remove_suffix(1);
  if (path.size() == 1 && isSeparator(path[0], kNative)) return std::string(path);
  size_t i = path.size();
  while (i > 0 && !isSeparator(path[i - 1], kNative)) --i;
  return std::string(path.substr(i));
}

}  // namespace tallybox::platform
