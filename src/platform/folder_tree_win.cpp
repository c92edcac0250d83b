// The Windows side of the tree rules: the attributes tell hidden folders
// and reparse points (symbolic links, junctions, mount points), and paths
// compare without regard to letter case, as the file system names them.
#include "platform/folder_tree.h"

#include <windows.h>

#include "platform/path.h"
#include "platform/wide_text.h"

namespace tallybox::platform {

bool isPlainFolder(const std::string& path) {
  const DWORD attrs = GetFileAttributesW(widePath(cleanPath(path)).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return false;
  return (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attrs & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

bool samePlace(std::string_view a, std::string_view b) {
  const std::wstring wa = widen(absoluteClean(a));
  const std::wstring wb = widen(absoluteClean(b));
  return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(),
                              static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace tallybox::platform
