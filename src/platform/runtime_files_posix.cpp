#include "platform/runtime_files.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <utility>

namespace tallybox::platform {
namespace {

core::Status failure(std::string_view what, const std::string& path, int err) {
  char buf[256];
  std::string msg(what);
  msg += ": " + path + ": ";
  msg += ::strerror_r(err, buf, sizeof buf);
  return core::Status::Error(std::move(msg));
}

std::string tempNameFor(const std::string& path) {
  static std::atomic<unsigned> serial{0};
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + name + "." + std::to_string(::getpid()) + "." +
         std::to_string(serial.fetch_add(1)) + ".tmp";
}

}  // namespace

std::string runtimeFolder(const std::string& home) {
  if (home.empty()) return "";
  std::string folder = home;
  if (folder.back() != '/') folder += '/';
  return folder + ".cache/tallybox";
}

core::Status createPrivateFolder(const std::string& folder) {
  if (folder.empty()) return core::Status::Error("create folder: empty path");
  for (size_t pos = folder.find('/', 1);; pos = folder.find('/', pos + 1)) {
    const std::string part = pos == std::string::npos ? folder : folder.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return failure("create folder", part, errno);
    }
    if (pos == std::string::npos) break;
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return failure("create folder", folder, errno);
  if (!S_ISDIR(st.st_mode)) return failure("create folder", folder, ENOTDIR);
  return core::Status::OK();
}

core::Result<FileLock> FileLock::tryLock(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return failure("lock", path, errno);
  int rc;
  while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc == 0) return FileLock(UniqueHandle(fd));
  const int err = errno;
  ::close(fd);
  if (err == EWOULDBLOCK) return FileLock();
  return failure("lock", path, err);
}

core::Status writePrivateFile(const std::string& path, std::string_view content) {
  const std::string temp = tempNameFor(path);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return failure("write", path, errno);
  size_t done = 0;
  int err = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return failure("write", path, err);
  }
  return core::Status::OK();
}

core::Result<std::string> readSmallFile(const std::string& path, size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure("read", path, errno);
  std::string out;
  char buf[512];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return failure("read", path, err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > limit) {
      ::close(fd);
      return failure("read", path, EFBIG);
    }
  }
  ::close(fd);
  return out;
}

core::Status removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return failure("remove", path, errno);
  return core::Status::OK();
}

void setExclusiveListenerOptions(uintptr_t socket) {
  // SO_REUSEADDR alone: a listener left in TIME_WAIT is no obstacle, but
  // unlike SO_REUSEPORT a live listener of any process keeps its port.
  int yes = 1;
  ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace tallybox::platform
