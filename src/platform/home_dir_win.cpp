#include "platform/home_dir.h"

#include <shlobj.h>
#include <windows.h>

#include <string>

namespace tallybox::platform {

std::string homeFolder() {
  PWSTR path = nullptr;
  std::string out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path)) && path != nullptr) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
    if (n > 1) {
      out.resize(static_cast<size_t>(n - 1));
      WideCharToMultiByte(CP_UTF8, 0, path, -1, out.data(), n, nullptr, nullptr);
    }
  }
  CoTaskMemFree(path);
  return out;
}

}  // namespace tallybox::platform
