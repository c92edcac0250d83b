#include "xlsx/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace tallybox::xlsx {

namespace {

std::atomic<unsigned> tempCounter{0};

core::Status sysError(const char* step, const std::string& file) {
  return core::Status::Error(std::string(step) + ": " + file + ": " + std::strerror(errno));
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Opens a new file beside `path` that no other writer can be using.
int createTemp(const std::string& path, std::string* tempPath) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *tempPath = path + ".tmp-" + std::to_string(::getpid()) + "-" +
                std::to_string(tempCounter.fetch_add(1));
    // 0666 so the process's umask decides, as for any file it creates.
    const int fd = ::open(tempPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The rename is only durable once the folder's entry is on disk too. Some
// file systems refuse to sync a folder; the content is safe by then anyway.
void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

core::Status replaceFileDurably(const std::string& path, std::string_view bytes) {
  std::string temp;
  const int fd = createTemp(path, &temp);
  if (fd < 0) return sysError("cannot create temporary file", temp);
  const auto fail = [&](const char* step) {
    const int saved = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    errno = saved;
    return sysError(step, temp);
  };
  struct stat old;
  if (::stat(path.c_str(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0) {
    return fail("cannot set permissions");
  }
  if (!writeAll(fd, bytes)) return fail("cannot write");
  if (::fsync(fd) != 0) return fail("cannot flush");
  if (::close(fd) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return sysError("cannot write", temp);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return sysError("cannot replace", path);
  }
  syncFolder(folderOf(path));
  return core::Status::OK();
}

}  // namespace tallybox::xlsx
