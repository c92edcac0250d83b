#include "platform/file_ops.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/utf8.h"
#include "platform/os_error.h"
#include "platform/unique_handle.h"
#include "platform/wide_text.h"

namespace tallybox::platform {
namespace {

core::Status failure(std::string_view what, const std::string& path, DWORD err) {
  return osFailure(what, path, err);
}

bool isFolder(const std::wstring& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A name in the target's folder for the copy while it is written: short
// (the archive name may already be as long as a name can be), hidden, and
// not ending in ".pdf", so the registry rebuild never takes a copy cut short
// by a crash for an archived invoice.
std::string partialName(const std::string& dst) {
  static std::atomic<uint64_t> counter{0};
  const size_t sep = dst.find_last_of("\\/");
  const std::string folder = sep == std::string::npos ? std::string(".") : dst.substr(0, sep);
  return folder + "\\.tallybox-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(counter.fetch_add(1)) + ".part";
}

// Ends the write of a copy into `*out`, open at `wpart`, as `status` says
// it went: flushed, closed, and given the name `dst` unless something bears
// it. On any failure the partial file is removed.
core::Status publishPart(UniqueHandle* out, const std::wstring& wpart, const std::string& dst,
                         core::Status status) {
  if (status.ok() && !FlushFileBuffers(out->get())) {
    status = failure("flush target", dst, GetLastError());
  }
  const bool closed = out->close();
  if (status.ok() && !closed) status = failure("write target", dst, GetLastError());
  if (!status.ok()) {
    DeleteFileW(wpart.c_str());
    return status;
  }
  // Without MOVEFILE_REPLACE_EXISTING a file already at the target, someone's
  // data, stays untouched and the move fails.
  const std::wstring wdst = widePath(dst);
  if (!MoveFileExW(wpart.c_str(), wdst.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD err = GetLastError();
    DeleteFileW(wpart.c_str());
    return failure("create target", dst, err);
  }
  SetFileAttributesW(wdst.c_str(), FILE_ATTRIBUTE_NORMAL);
  return core::Status::OK();
}

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdentity{info.dwVolumeSerialNumber,
                      (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                      (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                      static_cast<int64_t>((uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                           info.ftLastWriteTime.dwLowDateTime)};
}

}  // namespace

core::Result<FileIdentity> fileIdentity(const std::string& path) {
  // Attributes only: no share mode of another program's open refuses it.
  UniqueHandle h(CreateFileW(widePath(path).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!h.valid() || !GetFileInformationByHandle(h.get(), &info)) {
    return failure("read file identity", path, GetLastError());
  }
  return identityOf(info);
}

size_t fileNameUnits(std::string_view name) {
  size_t units = 0;
  for (size_t i = 0, len; i < name.size(); i += len) {
    units += core::decodeUTF8(name, i, &len) > 0xFFFF ? 2 : 1;
  }
  return units;
}

std::string validFileName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  // Every trailing dot and space: Windows would drop them all.
  for (size_t end = out.size(); end > 0 && (out[end - 1] == '.' || out[end - 1] == ' '); --end) {
    out[end - 1] = '_';
  }
  // The device names count up to the first dot, trailing spaces ignored.
  std::string base = out.substr(0, out.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  const bool numbered = base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
                        base[3] >= '1' && base[3] <= '9';
  if (numbered || base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") {
    out.insert(out.begin(), '_');
  }
  return out;
}

core::Status createFolders(const std::string& path) {
  if (path.empty()) return core::Status::Error("create folder: empty path");
  size_t pos = 0;
  for (;;) {
    pos = path.find_first_of("\\/", pos + 1);
    const std::string prefix = path.substr(0, pos);
    const std::wstring wide = widePath(prefix);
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
  if (MoveFileExW(widePath(src).c_str(), widePath(dst).c_str(), MOVEFILE_WRITE_THROUGH)) {
    return core::Status::OK();
  }
  return failure("rename", src, GetLastError());
}

CopyResult copyThenDelete(const std::string& src, const std::string& dst,
                          const FileIdentity* expected) {
  const std::wstring wsrc = widePath(src);
  // Asking for delete access up front: a source another program holds open
  // without letting others delete it (a viewer, a browser still writing)
  // fails here, before any copy, rather than after the copy is published,
  // which would leave the invoice both archived and in the watch folder.
  UniqueHandle in(CreateFileW(wsrc.c_str(), GENERIC_READ | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in.valid()) return {failure("open source", src, GetLastError())};
  if (expected != nullptr) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(in.get(), &info)) {
      return {failure("open source", src, GetLastError())};
    }
    if (identityOf(info) != *expected) {
      return {core::Status::Error("open source: " + src + ": changed since it was read"), false,
              true};
    }
  }
  // The copy takes its archive name only once it is complete and on the
  // disk: a crash mid-copy leaves the source in place and no file under an
  // archive name, whose number the next rebuild would otherwise register,
  // blocking the source for good.
  const std::wstring wpart = widePath(partialName(dst));
  UniqueHandle out(CreateFileW(wpart.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_HIDDEN, nullptr));
  if (!out.valid()) return {failure("create target", dst, GetLastError())};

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
  if (core::Status published = publishPart(&out, wpart, dst, std::move(status)); !published.ok()) {
    return {published};
  }
  // Deleted through the handle: the file copied goes, never another file
  // saved under its name meanwhile.
  FILE_DISPOSITION_INFO dispose{TRUE};
  if (!SetFileInformationByHandle(in.get(), FileDispositionInfo, &dispose, sizeof(dispose))) {
    return {failure("delete source", src, GetLastError()), true};
  }
  (void)in.close();
  return {};
}

core::Status writeNewFile(const std::string& dst, std::string_view bytes) {
  const std::wstring wpart = widePath(partialName(dst));
  UniqueHandle out(CreateFileW(wpart.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_HIDDEN, nullptr));
  if (!out.valid()) return failure("create target", dst, GetLastError());
  core::Status status;
  while (status.ok() && !bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 30));
    DWORD put = 0;
    if (!WriteFile(out.get(), bytes.data(), chunk, &put, nullptr) || put == 0) {
      status = failure("write target", dst, GetLastError());
    }
    bytes.remove_prefix(put);
  }
  return publishPart(&out, wpart, dst, std::move(status));
}

core::Status deleteReadFile(const std::string& path, const FileIdentity& expected) {
  UniqueHandle h(CreateFileW(widePath(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return failure("delete source", path, GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h.get(), &info)) {
    return failure("delete source", path, GetLastError());
  }
  if (identityOf(info) != expected) {
    return core::Status::Error("delete source: " + path + ": changed since it was read");
  }
  // Through the handle: the file checked is the file deleted.
  FILE_DISPOSITION_INFO dispose{TRUE};
  if (!SetFileInformationByHandle(h.get(), FileDispositionInfo, &dispose, sizeof(dispose))) {
    return failure("delete source", path, GetLastError());
  }
  return core::Status::OK();
}

}  // namespace tallybox::platform
