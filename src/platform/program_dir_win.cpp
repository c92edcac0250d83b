#include "platform/program_dir.h"

#include <windows.h>

#include <string>

#include "platform/wide_text.h"

namespace tallybox::platform {

std::string programFolder() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) return "";
  path.resize(n);
  const size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return "";
  return narrow(std::wstring_view(path).substr(0, slash));
}

std::string systemOCRModelFolder() { return ""; }

}  // namespace tallybox::platform
