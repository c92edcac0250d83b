#include "platform/replace_file.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <string_view>

#include "platform/os_error.h"
#include "platform/unique_handle.h"
#include "platform/wide_text.h"

namespace tallybox::platform {

namespace {

std::atomic<unsigned> tempCounter{0};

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
  const std::wstring wideTemp = widePath(temp);
  UniqueHandle h(CreateFileW(wideTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return osFailure("cannot create temporary file", temp, GetLastError());
  const auto fail = [&](const char* step, const std::string& file) {
    const DWORD err = GetLastError();
    (void)h.close();
    DeleteFileW(wideTemp.c_str());
    return osFailure(step, file, err);
  };
  if (!writeAll(h.get(), bytes)) return fail("cannot write", temp);
  if (!FlushFileBuffers(h.get())) return fail("cannot flush", temp);
  if (!h.close()) return fail("cannot write", temp);
  // Fails while another program holds the file open without sharing it for
  // deletion (as a spreadsheet program does with its open workbooks): a
  // sharing violation. The old file then stays as it was.
  if (!MoveFileExW(wideTemp.c_str(), widePath(path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail("cannot replace", path);
  }
  return core::Status::OK();
}

}  // namespace tallybox::platform
