// The POSIX side of the tree rules: a link is told by lstat, and paths are
// the same place only byte for byte.
#include "platform/folder_tree.h"

#include <sys/stat.h>

#include "platform/path.h"

namespace tallybox::platform {

bool isPlainFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool samePlace(std::string_view a, std::string_view b) {
  return absoluteClean(a) == absoluteClean(b);
}

}  // namespace tallybox::platform
