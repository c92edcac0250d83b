// Expected paths in the form the program gives them: tests write paths with
// "/" and compare through nativePath, which puts the platform's separator
// in (as cleanPath and joinPath do); nothing else changes.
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

}  // namespace tallybox::testutil

#endif  // TALLYBOX_TESTS_COMMON_NATIVE_PATH_H_
