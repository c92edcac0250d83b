#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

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

bool readWholeFile(const std::string& path, size_t limit, std::string* bytes, std::string* error) {
  bytes->clear();
  FilePtr file = openForReading(path, error);
  if (!file) return false;
  errno = 0;
  const long long size = std::fseek(file.get(), 0, SEEK_END) == 0 ? _ftelli64(file.get()) : -1;
  if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
    *error = std::error_code(errno != 0 ? errno : EIO, std::generic_category()).message();
    return false;
  }
  if (static_cast<unsigned long long>(size) > limit) return false;
  bytes->resize(static_cast<size_t>(size));
  const size_t n = std::fread(bytes->data(), 1, bytes->size(), file.get());
  if (std::ferror(file.get())) {
    *error = std::error_code(errno != 0 ? errno : EIO, std::generic_category()).message();
    bytes->clear();
    return false;
  }
  bytes->resize(n);  // a file may shrink meanwhile
  return true;
}

}  // namespace tallybox::platform
