// Paths between the tests and the file system. Expected paths in the form
// the program gives them: tests write paths with "/" and compare through
// nativePath, which puts the platform's separator in (as cleanPath and
// joinPath do); nothing else changes. u8 reads UTF-8 path text as a file
// system path: a std::string alone is read in the ANSI code page on
// Windows, which breaks Chinese names.
#ifndef TALLYBOX_TESTS_COMMON_NATIVE_PATH_H_
#define TALLYBOX_TESTS_COMMON_NATIVE_PATH_H_

#include <algorithm>
#include <filesystem>
#include <string>

namespace tallybox::testutil {

inline std::string nativePath(std::string path) {
  std::replace(path.begin(), path.end(), '/',
               static_cast<char>(std::filesystem::path::preferred_separator));
  return path;
}

inline std::filesystem::path u8(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

}  // namespace tallybox::testutil

#endif  // TALLYBOX_TESTS_COMMON_NATIVE_PATH_H_
