#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/open_file.h"
#include "platform/os_error.h"
#include "platform/unique_handle.h"

namespace tallybox::platform {

FilePtr openForReading(const std::string& path, std::string* error) {
  // O_NONBLOCK: a named pipe opens at once and is then refused below.
  UniqueHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    *error = osErrorText(lastOsError());
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    *error = osErrorText(lastOsError());
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = "not a regular file";
    return nullptr;
  }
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
