// Opening a file for reading by its UTF-8 path, as a C stream.
#ifndef TALLYBOX_PLATFORM_OPEN_FILE_H_
#define TALLYBOX_PLATFORM_OPEN_FILE_H_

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

}  // namespace tallybox::platform

#endif  // TALLYBOX_PLATFORM_OPEN_FILE_H_
