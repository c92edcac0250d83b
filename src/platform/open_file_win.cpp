#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/open_file.h"
#include "platform/os_error.h"
#include "platform/wide_text.h"

namespace tallybox::platform {

FilePtr openForReading(const std::string& path, std::string* error) {
  const std::wstring wide = widePath(path);
  const DWORD attrs = GetFileAttributesW(wide.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    *error = osErrorText(GetLastError());
    return nullptr;
  }
  if ((attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *error = "not a regular file";
    return nullptr;
  }
  // The ...W open, so that any name works whatever the system's code page.
  FilePtr file(_wfopen(wide.c_str(), L"rb"));
  if (!file) {
    const unsigned long win = GetLastError();
    *error = win != 0 ? osErrorText(win) : std::string("cannot open the file");
    return nullptr;
  }
  return file;
}

}  // namespace tallybox::platform
