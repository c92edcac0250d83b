#include "platform/file_ops.h"

#include <windows.h>

#include <string>
#include <vector>

#include "core/utf8.h"

namespace tallybox::platform {
namespace {

std::wstring widen(const std::string& s) {
  if (s.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string errorText(DWORD err) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, err, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string out;
  if (n > 0 && buf != nullptr) {
    const int len =
        WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<size_t>(len));
    WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), out.data(), len, nullptr, nullptr);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) {
      out.pop_back();
    }
  }
  LocalFree(buf);
  if (out.empty()) out = "error " + std::to_string(err);
  return out;
}

core::Status failure(std::string_view what, const std::string& path, DWORD err) {
  std::string msg(what);
  msg += ": ";
  msg += path;
  msg += ": ";
  msg += errorText(err);
  return core::Status::Error(std::move(msg));
}

// Owns one file handle.
class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  void reset() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};

bool isFolder(const std::wstring& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

size_t fileNameUnits(std::string_view name) {
  size_t units = 0;
  for (size_t i = 0, len; i < name.size(); i += len) {
    units += core::decodeUTF8(name, i, &len) > 0xFFFF ? 2 : 1;
  }
  return units;
}

core::Status createFolders(const std::string& path) {
  if (path.empty()) return core::Status::Error("create folder: empty path");
  size_t pos = 0;
  for (;;) {
    pos = path.find_first_of("\\/", pos + 1);
    const std::string prefix = path.substr(0, pos);
    const std::wstring wide = widen(prefix);
    // Drive roots ("C:") and existing folders need no creating.
    if (!(prefix.size() == 2 && prefix[1] == ':') && !isFolder(wide) &&
        !CreateDirectoryW(wide.c_str(), nullptr)) {
      const DWORD err = GetLastError();
      if (err != ERROR_ALREADY_EXISTS || !isFolder(wide)) {
        return failure("create folder", prefix, err);
      }
    }
    if (pos == std::string::npos) break;
  }
  return core::Status::OK();
}

core::Status renameNoReplace(const std::string& src, const std::string& dst) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when dst exists, and
  // without MOVEFILE_COPY_ALLOWED it fails across volumes.
  if (MoveFileExW(widen(src).c_str(), widen(dst).c_str(), MOVEFILE_WRITE_THROUGH)) {
    return core::Status::OK();
  }
  return failure("rename", src, GetLastError());
}

core::Status copyThenDelete(const std::string& src, const std::string& dst) {
  const std::wstring wsrc = widen(src);
  const std::wstring wdst = widen(dst);
  UniqueHandle in(CreateFileW(wsrc.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in.valid()) return failure("open source", src, GetLastError());
  UniqueHandle out(CreateFileW(wdst.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.valid()) return failure("create target", dst, GetLastError());

  std::vector<char> buf(1 << 20);
  core::Status status;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in.get(), buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr)) {
      status = failure("read source", src, GetLastError());
      break;
    }
    if (got == 0) break;
    DWORD put = 0;
    if (!WriteFile(out.get(), buf.data(), got, &put, nullptr) || put != got) {
      status = failure("write target", dst, GetLastError());
      break;
    }
  }
  if (status.ok() && !FlushFileBuffers(out.get())) {
    status = failure("flush target", dst, GetLastError());
  }
  if (!status.ok()) {
    out.reset();
    DeleteFileW(wdst.c_str());
    return status;
  }
  in.reset();
  if (!DeleteFileW(wsrc.c_str())) return failure("delete source", src, GetLastError());
  return core::Status::OK();
}

}  // namespace tallybox::platform
