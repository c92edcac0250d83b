#include "platform/runtime_files.h"

// winsock2.h before windows.h, which would otherwise pull in the old winsock.
#include <winsock2.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <utility>

#include "platform/os_error.h"
#include "platform/unique_handle.h"
#include "platform/wide_text.h"

namespace tallybox::platform {
namespace {

core::Status failure(std::string_view what, const std::string& path, DWORD err) {
  return osFailure(what, path, err);
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string runtimeFolder(const std::string& home) {
  if (home.empty()) return "";
  std::string folder = home;
  if (!isSeparator(folder.back())) folder += '\\';
  return folder + "AppData\\Local\\Tallybox";
}

core::Status createPrivateFolder(const std::string& folder) {
  if (folder.empty()) return core::Status::Error("create folder: empty path");
  // The folders under the profile inherit the user's own access rights.
  for (size_t pos = 0; pos <= folder.size(); ++pos) {
    if (pos != folder.size() && !isSeparator(folder[pos])) continue;
    const std::string part = folder.substr(0, pos);
    if (part.empty() || part.back() == ':' || isSeparator(part.back())) continue;
    if (!CreateDirectoryW(widePath(part).c_str(), nullptr)) {
      const DWORD err = GetLastError();
      // A drive or a share root answers "access denied" rather than "exists".
      if (err != ERROR_ALREADY_EXISTS && err != ERROR_ACCESS_DENIED) {
        return failure("create folder", part, err);
      }
    }
  }
  const DWORD attrs = GetFileAttributesW(widePath(folder).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return failure("create folder", folder, GetLastError());
  if ((attrs & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return failure("create folder", folder, ERROR_DIRECTORY);
  }
  return core::Status::OK();
}

core::Result<FileLock> FileLock::tryLock(const std::string& path) {
  // No sharing at all: a second open fails while this handle lives, and the
  // system closes it when the process ends. Not inheritable by default.
  HANDLE h = CreateFileW(widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) return FileLock(UniqueHandle(h));
  const DWORD err = GetLastError();
  if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION) return FileLock();
  return failure("lock", path, err);
}

core::Status writePrivateFile(const std::string& path, std::string_view content) {
  static std::atomic<unsigned> serial{0};
  const std::string temp = path + "." + std::to_string(GetCurrentProcessId()) + "." +
                           std::to_string(serial.fetch_add(1)) + ".tmp";
  const std::wstring wtemp = widePath(temp);
  DWORD err = 0;
  {
    UniqueHandle file(CreateFileW(wtemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return failure("write", path, GetLastError());
    DWORD written = 0;
    if (!WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written,
                   nullptr) ||
        written != content.size()) {
      err = GetLastError();
      if (err == 0) err = ERROR_WRITE_FAULT;
    }
  }
  if (err == 0 && !MoveFileExW(wtemp.c_str(), widePath(path).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    err = GetLastError();
  }
  if (err != 0) {
    DeleteFileW(wtemp.c_str());
    return failure("write", path, err);
  }
  return core::Status::OK();
}

core::Result<std::string> readSmallFile(const std::string& path, size_t limit) {
  UniqueHandle file(CreateFileW(widePath(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return failure("read", path, GetLastError());
  std::string out;
  char buf[512];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) {
      return failure("read", path, GetLastError());
    }
    if (n == 0) break;
    out.append(buf, n);
    if (out.size() > limit) return failure("read", path, ERROR_FILE_TOO_LARGE);
  }
  return out;
}

core::Status removeFile(const std::string& path) {
  if (!DeleteFileW(widePath(path).c_str())) {
    const DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) {
      return failure("remove", path, err);
    }
  }
  return core::Status::OK();
}

void setExclusiveListenerOptions(uintptr_t socket) {
  BOOL yes = TRUE;
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
             reinterpret_cast<const char*>(&yes), sizeof yes);
}

}  // namespace tallybox::platform
