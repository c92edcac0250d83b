#include "invoice/path_text.h"

#include <algorithm>
#include <system_error>

namespace tallybox::invoice {
namespace fs = std::filesystem;
namespace {

bool isSeparator(char c) {
  return c == '/' || (fs::path::preferred_separator == '\\' && c == '\\');
}

std::string cleaned(const fs::path& p) {
  if (p.empty()) return std::string();
  std::string out = pathToUTF8(p.lexically_normal());
  // lexically_normal keeps a trailing separator ("a/b/"); a root stays whole.
  while (out.size() > 1 && isSeparator(out.back()) &&
         !(out.size() == 3 && out[1] == ':' && fs::path::preferred_separator == '\\')) {
    out.pop_back();
  }
  return out;
}

// Whether `p` is an absolute POSIX path that cleaning leaves as it is: no
// empty, "." or ".." element and no trailing separator.
bool isCleanAbsolute(std::string_view p) {
  if (p.empty() || p.front() != '/') return false;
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

std::string joinClean(std::initializer_list<std::string_view> parts) {
  // Filing an invoice joins a clean archive root with plain names (month,
  // category, file name): a string join gives the cleaned path without the
  // cost of a lexical normalisation per call.
  if (fs::path::preferred_separator == '/' && parts.size() > 0 && isCleanAbsolute(*parts.begin()) &&
      std::all_of(parts.begin() + 1, parts.end(), isPlainName)) {
    std::string out(*parts.begin());
    for (auto it = parts.begin() + 1; it != parts.end(); ++it) {
      if (out.size() > 1) out += '/';
      out += *it;
    }
    return out;
  }
  fs::path joined;
  for (std::string_view part : parts) {
    if (!part.empty()) joined /= pathFromUTF8(part);
  }
  return cleaned(joined);
}

std::string absoluteClean(std::string_view path) {
  // Scans and the monitor pass paths that are absolute and clean already.
  if (fs::path::preferred_separator == '/' && isCleanAbsolute(path)) return std::string(path);
  std::error_code ec;
  const fs::path abs = path.empty() ? fs::current_path(ec) : fs::absolute(pathFromUTF8(path), ec);
  if (ec) return std::string();
  return cleaned(abs);
}

std::string baseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && isSeparator(path.back())) path.remove_suffix(1);
  if (path.size() == 1 && isSeparator(path[0])) return std::string(path);
  size_t i = path.size();
  while (i > 0 && !isSeparator(path[i - 1])) --i;
  return std::string(path.substr(i));
}

}  // namespace tallybox::invoice
