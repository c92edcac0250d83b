// Makes the entries of a folder impossible to delete for the life of the
// guard: by removing write permission, or for root (whom permissions do not
// stop) by the immutable attribute. ok() is false where neither works.
#ifndef TALLYBOX_TESTS_INVOICE_FILE_GUARD_H_
#define TALLYBOX_TESTS_INVOICE_FILE_GUARD_H_

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace tallybox::invoice::testing {

class UndeletableEntries {
 public:
  explicit UndeletableEntries(const std::string& folder) : folder_(folder) {
    if (::geteuid() != 0) {
      ok_ = ::chmod(folder.c_str(), 0555) == 0;
      chmodded_ = ok_;
      return;
    }
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd_ < 0) return;
    int flags = 0;
    if (::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return;
    flags |= FS_IMMUTABLE_FL;
    ok_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ~UndeletableEntries() {
    if (chmodded_) ::chmod(folder_.c_str(), 0755);
    if (fd_ >= 0) {
      int flags = 0;
      if (ok_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
      }
      ::close(fd_);
    }
  }
  UndeletableEntries(const UndeletableEntries&) = delete;
  UndeletableEntries& operator=(const UndeletableEntries&) = delete;

  bool ok() const { return ok_; }

 private:
  std::string folder_;
  int fd_ = -1;
  bool ok_ = false;
  bool chmodded_ = false;
};

}  // namespace tallybox::invoice::testing

#endif  // TALLYBOX_TESTS_INVOICE_FILE_GUARD_H_
