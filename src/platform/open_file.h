// Opening a file for reading by its UTF-8 path, as a C stream or whole.
#ifndef TALLYBOX_PLATFORM_OPEN_FILE_H_
#define TALLYBOX_PLATFORM_OPEN_FILE_H_

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace tallybox::platform {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens the regular file at `path` (UTF-8) for reading in binary mode.
// Null with `*error` set to the system's words when it cannot be opened or
// is not a regular file (a folder, a device, a named pipe: opening a pipe
// would block until something writes to it).
FilePtr openForReading(const std::string& path, std::string* error);

// Reads the regular file at `path` (UTF-8) whole into `*bytes` when it holds
// at most `limit` bytes, in a handful of system calls. Returns true when
// read (a file that shrinks meanwhile gives what is left). Returns false
// with `*bytes` empty: with `*error` set as openForReading sets it, or when
// the file is larger than `limit`, with `*error` left empty.
bool readWholeFile(const std::string& path, size_t limit, std::string* bytes, std::string* error);

}  // namespace tallybox::platform

#endif  // TALLYBOX_PLATFORM_OPEN_FILE_H_
