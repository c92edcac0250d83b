// ASCII letter case, for protocol and file-format names (host names, JSON
// member names, XML part names, file extensions) where only A-Z and a-z
// fold into each other and every other byte, UTF-8 included, stays as it is.
#ifndef TALLYBOX_CORE_ASCII_H_
#define TALLYBOX_CORE_ASCII_H_

#include <cstddef>
#include <string_view>

namespace tallybox::core {

constexpr char toLowerASCII(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when `a` and `b` are equal once A-Z are folded to a-z.
constexpr bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (toLowerASCII(a[i]) != toLowerASCII(b[i])) return false;
  }
  return true;
}

}  // namespace tallybox::core

#endif  // TALLYBOX_CORE_ASCII_H_
