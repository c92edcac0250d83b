#include "platform/home_dir.h"

#include <shlobj.h>
#include <windows.h>

#include <string>

#include "platform/wide_text.h"

namespace tallybox::platform {

std::string homeFolder() {
  PWSTR path = nullptr;
  std::string out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path)) && path != nullptr) {
    out = narrow(path);
  }
  CoTaskMemFree(path);
  return out;
}

}  // namespace tallybox::platform
