// Builds small folder trees for the tests that walk or watch them.
#ifndef TALLYBOX_TESTS_COMMON_FILE_TREE_H_
#define TALLYBOX_TESTS_COMMON_FILE_TREE_H_

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "platform/path.h"

namespace tallybox::testutil {

// Makes each of `names` (relative, "/"-separated) under the folder `base`
// (UTF-8): a folder for a name ending in "/", else a four-byte file, each
// with its missing parent folders.
inline void makeTree(const std::string& base, std::initializer_list<std::string> names) {
  for (const std::string& name : names) {
    const std::filesystem::path p = platform::pathFromUTF8(platform::joinPath(base, name));
    if (name.back() == '/') {
      std::filesystem::create_directories(p);
    } else {
      std::filesystem::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << "%PDF";
    }
  }
}

}  // namespace tallybox::testutil

#endif  // TALLYBOX_TESTS_COMMON_FILE_TREE_H_
