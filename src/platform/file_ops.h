// File-system operations for filing invoices: folders with their missing
// parents, a rename that never replaces, and a durable copy that never
// replaces. Error texts read "what failed: which path: why", the why as the
// system words it. Thread-safe; none takes a lock of the program's.
#ifndef TALLYBOX_PLATFORM_FILE_OPS_H_
#define TALLYBOX_PLATFORM_FILE_OPS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tallybox::platform {

// Longest name of one folder entry, in the units fileNameUnits counts.
inline constexpr size_t kMaxFileNameUnits = 255;

// Length of the UTF-8 name `name` as the file system counts it: bytes on
// Linux, UTF-16 code units on Windows.
size_t fileNameUnits(std::string_view name);

// `name`, one folder entry (UTF-8), made valid as a name on this system.
// Linux takes any name free of "/" and NUL: unchanged. Windows refuses
// characters below U+0020, a trailing dot or space, and the device names
// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 (in any case, alone or before a
// dot): each such character becomes "_", and a device name gets "_" in
// front.
std::string validFileName(std::string_view name);

// Creates the folder `path` and every missing parent, each with permission
// bits 0755 (less the umask). Success when `path` already is a folder.
core::Status createFolders(const std::string& path);

// Renames `src` to `dst` when nothing exists at `dst`. Fails, leaving both
// untouched, when `dst` exists, when the two lie on different volumes, or
// when the file system cannot rename without replacing.
core::Status renameNoReplace(const std::string& src, const std::string& dst);

// Which file a path names and the state of its content at one moment: the
// file (device and inode, or volume serial and file index), its size and
// its last write time. A file rewritten in place or replaced under the same
// name gets another identity (short of a rewrite within the file system's
// time resolution that keeps the size).
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;
  uint64_t size = 0;
  int64_t modified = 0;  // in the system's own unit
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file at `path` (links followed). Fails with "read
// file identity: <path>: <why>" when it can't be had (the file is gone).
core::Result<FileIdentity> fileIdentity(const std::string& path);

// What copyThenDelete did.
struct CopyResult {
  // OK when the copy is at `dst`; with sourceKept, the source's delete
  // failed and this says why.
  core::Status status;
  // The complete copy is at `dst`, but the source could not be deleted.
  bool sourceKept = false;
  // Nothing was copied: `src` no longer had the expected identity.
  bool sourceChanged = false;
};

// Copies the bytes of `src` into a new file `dst` (permission bits 0666
// less the umask; an existing `dst` is never replaced), flushes it to the
// disk, then deletes `src`. The copy is written under a hidden temporary
// name in the folder of `dst` and takes the name `dst` only when complete,
// so a crash never leaves a partial file at `dst`. With `expected`, the
// source opened must have that identity, or nothing is copied
// (sourceChanged); and the delete only ever removes the file that was
// copied: when another file has taken the name meanwhile, it stays. Fails
// at the step that failed: opening the source, creating the target,
// copying or flushing (the partial target is removed), deleting the source
// (sourceKept: the complete copy stays at `dst`). `src` stays in place on
// every failure.
CopyResult copyThenDelete(const std::string& src, const std::string& dst,
                          const FileIdentity* expected = nullptr);

// Writes `bytes` as the new file `dst` (permission bits 0666 less the
// umask), as copyThenDelete writes its copy: under a hidden temporary name
// in the folder of `dst`, flushed to the disk, then given the name `dst`
// unless something already bears it. A crash never leaves a partial file
// at `dst`. Fails with "create target", "write target" or "flush target":
// `dst`: why; nothing is left behind then.
core::Status writeNewFile(const std::string& dst, std::string_view bytes);

// Deletes the file at `path` while it still has the identity `expected`;
// a file saved under its name since stays. Fails with "delete source":
// `path`: why (also "changed since it was read").
core::Status deleteReadFile(const std::string& path, const FileIdentity& expected);

}  // namespace tallybox::platform

#endif  // TALLYBOX_PLATFORM_FILE_OPS_H_
