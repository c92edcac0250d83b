#include "platform/file_ops.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os_error.h"
#include "platform/unique_handle.h"

namespace tallybox::platform {
namespace {

core::Status failure(std::string_view what, const std::string& path, int err) {
  return osFailure(what, path, static_cast<unsigned long>(err));
}

std::string parentFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Returns 0 or an errno value.
int writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

// Copies everything from `in` to `out`. Returns 0, or the errno value with
// `*reading` telling which side failed.
int copyBytes(int in, int out, bool* reading) {
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      *reading = true;
      return errno;
    }
    if (n == 0) return 0;
    if (const int err = writeAll(out, buf.data(), static_cast<size_t>(n)); err != 0) {
      *reading = false;
      return err;
    }
  }
}

// Makes the new folder entry durable too; some file systems cannot sync a
// folder, which is no reason to fail the move.
void syncFolder(const std::string& folder) {
  UniqueHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
}

// A name in the target's folder for the copy while it is written: short
// (the archive name may already be as long as a name can be), hidden, and
// not ending in ".pdf", so the registry rebuild never takes a copy cut short
// by a crash for an archived invoice.
std::string partialName(const std::string& dst) {
  static std::atomic<uint64_t> counter{0};
  return parentFolder(dst) + "/.tallybox-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + ".part";
}

// Gives the complete copy at `part` the name `dst` unless something already
// bears it. Returns 0 or an errno value; `part` is gone either way.
int publishNoReplace(const std::string& part, const std::string& dst) {
  int err = 0;
  if (::link(part.c_str(), dst.c_str()) != 0) {
    err = errno;
    // File systems without hard links may still rename without replacing.
    if (err != EEXIST &&
        ::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) {
      return 0;
    }
    if (err != EEXIST && errno == EEXIST) err = EEXIST;
  }
  ::unlink(part.c_str());
  return err;
}

FileIdentity identityOf(const struct stat& st) {
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                      static_cast<uint64_t>(st.st_size),
                      int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

// Whether `path` still names the file open as `fd`.
bool namesOpenFile(const std::string& path, int fd) {
  struct stat byName;
  struct stat open;
  return ::stat(path.c_str(), &byName) == 0 && ::fstat(fd, &open) == 0 &&
         byName.st_dev == open.st_dev && byName.st_ino == open.st_ino;
}

}  // namespace

core::Result<FileIdentity> fileIdentity(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return failure("read file identity", path, errno);
  return identityOf(st);
}

size_t fileNameUnits(std::string_view name) { return name.size(); }

std::string validFileName(std::string_view name) { return std::string(name); }

core::Status createFolders(const std::string& path) {
  if (path.empty()) return core::Status::Error("create folder: empty path");
  struct stat st;
  // Nearly every invoice of a month is filed into a folder that exists.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return core::Status::OK();
  // Create each missing element from the top down, so each gets 0755.
  size_t pos = 0;
  for (;;) {
    pos = path.find('/', pos + 1);
    const std::string prefix = path.substr(0, pos);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
      // Some systems report EACCES or EROFS before EEXIST for a folder that
      // is already there.
      const int err = errno;
      if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return failure("create folder", prefix, err);
      }
    }
    if (pos == std::string::npos) break;
  }
  if (::stat(path.c_str(), &st) != 0) return failure("create folder", path, errno);
  if (!S_ISDIR(st.st_mode)) return failure("create folder", path, ENOTDIR);
  return core::Status::OK();
}

core::Status renameNoReplace(const std::string& src, const std::string& dst) {
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) {
    return core::Status::OK();
  }
  const int err = errno;
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return failure("rename", src, err);
  // The file system has no exclusive rename: a hard link is exclusive too.
  if (::link(src.c_str(), dst.c_str()) != 0) return failure("rename", src, errno);
  if (::unlink(src.c_str()) != 0) {
    const int unlinkErr = errno;
    ::unlink(dst.c_str());
    return failure("rename", src, unlinkErr);
  }
  return core::Status::OK();
}

CopyResult copyThenDelete(const std::string& src, const std::string& dst,
                          const FileIdentity* expected) {
  UniqueHandle in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return {failure("open source", src, errno)};
  if (expected != nullptr) {
    struct stat st;
    if (::fstat(in.get(), &st) != 0) return {failure("open source", src, errno)};
    if (identityOf(st) != *expected) {
      return {core::Status::Error("open source: " + src + ": changed since it was read"), false,
              true};
    }
  }
  // The copy takes its archive name only once it is complete and on the
  // disk: a crash mid-copy leaves the source in place and no file under an
  // archive name, whose number the next rebuild would otherwise register,
  // blocking the source for good.
  const std::string part = partialName(dst);
  UniqueHandle out(::open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!out.valid()) return {failure("create target", dst, errno)};

  bool reading = false;
  int err = copyBytes(in.get(), out.get(), &reading);
  core::Status status;
  if (err != 0) {
    status = reading ? failure("read source", src, err) : failure("write target", dst, err);
  } else if (::fsync(out.get()) != 0) {
    // Deleting the source before the copy is on the disk could lose the
    // invoice in a crash.
    status = failure("flush target", dst, errno);
  }
  if (!out.close() && status.ok()) status = failure("write target", dst, errno);
  if (!status.ok()) {
    ::unlink(part.c_str());
    return {status};
  }
  // O_EXCL semantics at the final name: a file already at the target is
  // someone's data, never ours to overwrite.
  if (const int linkErr = publishNoReplace(part, dst); linkErr != 0) {
    return {failure("create target", dst, linkErr)};
  }
  syncFolder(parentFolder(dst));
  // A file saved under the source's name while it was copied is another
  // file: it is not ours to delete, and the one copied has lost its name.
  if (expected != nullptr && !namesOpenFile(src, in.get())) return {};
  (void)in.close();
  if (::unlink(src.c_str()) != 0) return {failure("delete source", src, errno), true};
  return {};
}

core::Status writeNewFile(const std::string& dst, std::string_view bytes) {
  const std::string part = partialName(dst);
  UniqueHandle out(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!out.valid()) return failure("create target", dst, errno);
  core::Status status;
  if (const int err = writeAll(out.get(), bytes.data(), bytes.size()); err != 0) {
    status = failure("write target", dst, err);
  } else if (::fsync(out.get()) != 0) {
    status = failure("flush target", dst, errno);
  }
  if (!out.close() && status.ok()) status = failure("write target", dst, errno);
  if (!status.ok()) {
    ::unlink(part.c_str());
    return status;
  }
  if (const int err = publishNoReplace(part, dst); err != 0) {
    return failure("create target", dst, err);
  }
  syncFolder(parentFolder(dst));
  return core::Status::OK();
}

core::Status deleteReadFile(const std::string& path, const FileIdentity& expected) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return failure("delete source", path, errno);
  if (identityOf(st) != expected) {
    return core::Status::Error("delete source: " + path + ": changed since it was read");
  }
  if (::unlink(path.c_str()) != 0) return failure("delete source", path, errno);
  return core::Status::OK();
}

}  // namespace tallybox::platform
