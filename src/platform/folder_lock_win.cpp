#include "platform/folder_lock.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/wide_text.h"

namespace tallybox::platform {

namespace {

std::wstring canonicalFolder(const std::string& folder) {
  const std::wstring wide = widen(folder.empty() ? std::string(".") : folder);
  std::wstring full(MAX_PATH, L'\0');
  DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.resize(n);
    n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  full.resize(n > 0 && n < full.size() ? n : 0);
  if (full.empty()) full = wide;
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  if (!full.empty()) CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
  return full;
}

// A mutex name may not hold a backslash and is limited to MAX_PATH, so the
// path is reduced to a 64-bit FNV-1a hash of its UTF-16 units.
std::wstring mutexName(const std::string& folder) {
  uint64_t hash = 1469598103934665603ull;
  for (wchar_t unit : canonicalFolder(folder)) {
    hash ^= static_cast<uint16_t>(unit);
    hash *= 1099511628211ull;
  }
  std::wstring name = L"Local\\Tallybox-archive-";
  for (int shift = 60; shift >= 0; shift -= 4) name += L"0123456789abcdef"[(hash >> shift) & 0xF];
  return name;
}

}  // namespace

core::Result<FolderLock> FolderLock::acquire(const std::string& folder,
                                             std::chrono::milliseconds timeout) {
  const auto fail = [&](const std::string& why) {
    return core::Result<FolderLock>::Error("cannot lock " + folder + ": " + why);
  };
  const DWORD attributes = GetFileAttributesW(widen(folder.empty() ? "." : folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return fail("no such folder");
  }
  HANDLE h = CreateMutexW(nullptr, FALSE, mutexName(folder).c_str());
  if (h == nullptr) return fail("system error " + std::to_string(GetLastError()));
  FolderLock held(reinterpret_cast<intptr_t>(h));
  switch (WaitForSingleObject(h, static_cast<DWORD>(timeout.count()))) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its holder ended without letting go; the ledger is whole
      return held;
    case WAIT_TIMEOUT:
      // Not owned: only close the handle.
      CloseHandle(h);
      held.handle_ = -1;
      return fail("still held after " + std::to_string(timeout.count()) + " ms");
    default:
      CloseHandle(h);
      held.handle_ = -1;
      return fail("system error " + std::to_string(GetLastError()));
  }
}

void FolderLock::release() {
  if (handle_ == -1) return;
  const HANDLE h = reinterpret_cast<HANDLE>(handle_);
  ReleaseMutex(h);
  CloseHandle(h);
  handle_ = -1;
}

}  // namespace tallybox::platform
