#include "xlsx/replace_file.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <string_view>

namespace tallybox::xlsx {

namespace {

std::atomic<unsigned> tempCounter{0};

std::wstring widen(const std::string& s) {
  if (s.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  }
  return out;
}

core::Status sysError(const char* step, const std::string& file) {
  return core::Status::Error(std::string(step) + ": " + file + ": system error " +
                             std::to_string(GetLastError()));
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  bool close() {
    if (!valid()) return true;
    const bool ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

bool writeAll(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

core::Status replaceFileDurably(const std::string& path, std::string_view bytes) {
  const std::string temp = path + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(tempCounter.fetch_add(1));
  const std::wstring wideTemp = widen(temp);
  Handle h(CreateFileW(wideTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return sysError("cannot create temporary file", temp);
  const auto fail = [&](const char* step, const std::string& file) {
    core::Status st = sysError(step, file);
    h.close();
    DeleteFileW(wideTemp.c_str());
    return st;
  };
  if (!writeAll(h.get(), bytes)) return fail("cannot write", temp);
  if (!FlushFileBuffers(h.get())) return fail("cannot flush", temp);
  if (!h.close()) return fail("cannot write", temp);
  // Fails while another program holds the ledger open without sharing it
  // for deletion (as a spreadsheet program does); the old file then stays.
  if (!MoveFileExW(wideTemp.c_str(), widen(path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail("cannot replace", path);
  }
  return core::Status::OK();
}

}  // namespace tallybox::xlsx
