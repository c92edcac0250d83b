#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <string_view>

#include "platform/os_error.h"
#include "platform/unique_handle.h"

namespace tallybox::platform {

namespace {

std::atomic<unsigned> tempCounter{0};

core::Status sysError(const char* step, const std::string& file) {
  return osFailure(step, file, lastOsError());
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
  const UniqueHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
}

}  // namespace

core::Status replaceFileDurably(const std::string& path, std::string_view bytes) {
  std::string temp;
  UniqueHandle fd(createTemp(path, &temp));
  if (!fd.valid()) return sysError("cannot create temporary file", temp);
  const auto fail = [&](const char* step, const std::string& file) {
    const unsigned long err = lastOsError();
    (void)fd.close();
    ::unlink(temp.c_str());
    return osFailure(step, file, err);
  };
  struct stat old;
  if (::stat(path.c_str(), &old) == 0 && ::fchmod(fd.get(), old.st_mode & 07777) != 0) {
    return fail("cannot set permissions", temp);
  }
  if (!writeAll(fd.get(), bytes)) return fail("cannot write", temp);
  if (::fsync(fd.get()) != 0) return fail("cannot flush", temp);
  if (!fd.close()) return fail("cannot write", temp);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail("cannot replace", path);
  syncFolder(folderOf(path));
  return core::Status::OK();
}

}  // namespace tallybox::platform
