// The identity of a file on its volume, which a file replaced under the same
// name does not keep: the inode on POSIX, the file index on Windows. Zero
// when the file cannot be read.
#ifndef TALLYBOX_TESTS_COMMON_FILE_IDENTITY_H_
#define TALLYBOX_TESTS_COMMON_FILE_IDENTITY_H_

#include <cstdint>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "common/native_path.h"

namespace tallybox::testutil {

inline uint64_t fileIdentity(const std::string& path) {
#ifdef _WIN32
  HANDLE h =
      CreateFileW(u8(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  return ok ? (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow : 0;
#else
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
#endif
}

}  // namespace tallybox::testutil

#endif  // TALLYBOX_TESTS_COMMON_FILE_IDENTITY_H_
