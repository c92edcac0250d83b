#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/open_file.h"
#include "platform/os_error.h"
#include "platform/unique_handle.h"

namespace tallybox::platform {

namespace {

// Opens `path` if it is a regular file, with its status in `*st`.
// O_NONBLOCK: a named pipe opens at once and is then refused; reads of a
// regular file never block either way.
UniqueHandle openRegular(const std::string& path, struct stat* st, std::string* error) {
  UniqueHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    *error = osErrorText(lastOsError());
    return fd;
  }
  if (::fstat(fd.get(), st) != 0) {
    *error = osErrorText(lastOsError());
    return UniqueHandle();
  }
  if (!S_ISREG(st->st_mode)) {
    *error = "not a regular file";
    return UniqueHandle();
  }
  return fd;
}

}  // namespace

bool readWholeFile(const std::string& path, size_t limit, std::string* bytes, std::string* error) {
  bytes->clear();
  struct stat st;
  UniqueHandle fd = openRegular(path, &st, error);
  if (!fd.valid() || static_cast<uint64_t>(st.st_size) > limit) return false;
  bytes->resize(static_cast<size_t>(st.st_size));
  size_t n = 0;
  while (n < bytes->size()) {
    const ssize_t got = ::read(fd.get(), bytes->data() + n, bytes->size() - n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = osErrorText(lastOsError());
      bytes->clear();
      return false;
    }
    if (got == 0) break;  // the file shrank meanwhile
    n += static_cast<size_t>(got);
  }
  bytes->resize(n);
  return true;
}

FilePtr openForReading(const std::string& path, std::string* error) {
  struct stat st;
  UniqueHandle fd = openRegular(path, &st, error);
  if (!fd.valid()) return nullptr;
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  FilePtr file(::fdopen(fd.get(), "rb"));
  if (!file) {
    *error = osErrorText(lastOsError());
    return nullptr;
  }
  (void)fd.release();
  return file;
}

}  // namespace tallybox::platform
