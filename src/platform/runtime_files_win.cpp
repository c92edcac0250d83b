#include "platform/runtime_files.h"

// winsock2.h before windows.h, which would otherwise pull in the old winsock.
#include <winsock2.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <utility>

namespace tallybox::platform {
namespace {

std::wstring widen(const std::string& s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? static_cast<size_t>(n - 1) : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
  return w;
}

core::Status failure(std::string_view what, const std::string& path, DWORD err) {
  std::string msg(what);
  msg += ": " + path + ": error " + std::to_string(err);
  return core::Status::Error(std::move(msg));
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Closes a HANDLE on every way out.
class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  ~UniqueHandle() {
    if (valid()) CloseHandle(h_);
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE h_;
};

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
    if (!CreateDirectoryW(widen(part).c_str(), nullptr)) {
      const DWORD err = GetLastError();
      // A drive or a share root answers "access denied" rather than "exists".
      if (err != ERROR_ALREADY_EXISTS && err != ERROR_ACCESS_DENIED) {
        return failure("create folder", part, err);
      }
    }
  }
  const DWORD attrs = GetFileAttributesW(widen(folder).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return failure("create folder", folder, GetLastError());
  if ((attrs & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return failure("create folder", folder, ERROR_DIRECTORY);
  }
  return core::Status::OK();
}

core::Result<FileLock> FileLock::tryLock(const std::string& path) {
  // No sharing at all: a second open fails while this handle lives, and the
  // system closes it when the process ends. Not inheritable by default.
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) return FileLock(reinterpret_cast<intptr_t>(h));
  const DWORD err = GetLastError();
  if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION) return FileLock();
  return failure("lock", path, err);
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (handle_ != kNone) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNone;
}

core::Status writePrivateFile(const std::string& path, std::string_view content) {
  static std::atomic<unsigned> serial{0};
  const std::string temp = path + "." + std::to_string(GetCurrentProcessId()) + "." +
                           std::to_string(serial.fetch_add(1)) + ".tmp";
  const std::wstring wtemp = widen(temp);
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
  if (err == 0 && !MoveFileExW(wtemp.c_str(), widen(path).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    err = GetLastError();
  }
  if (err != 0) {
    DeleteFileW(wtemp.c_str());
    return failure("write", path, err);
  }
  return core::Status::OK();
}

core::Result<std::string> readSmallFile(const std::string& path, size_t limit) {
  UniqueHandle file(CreateFileW(widen(path).c_str(), GENERIC_READ,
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
  if (!DeleteFileW(widen(path).c_str())) {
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
