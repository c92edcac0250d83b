// One scratch file per fuzzing process, rewritten with each input, for APIs
// that read a path. Lives in /dev/shm when there is one, so runs stay off the
// disk; removed when the process exits normally.
#ifndef TALLYBOX_TESTS_FUZZ_FUZZ_FILE_H_
#define TALLYBOX_TESTS_FUZZ_FUZZ_FILE_H_

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tallybox::fuzz {

class FuzzFile {
 public:
  explicit FuzzFile(const char* suffix) {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string tmpl = std::string(dir) + "/tallybox-fuzz-XXXXXX" + suffix;
    int fd = mkstemps(tmpl.data(), static_cast<int>(std::string(suffix).size()));
    if (fd < 0) {
      std::perror("mkstemps");
      std::abort();
    }
    close(fd);
    path_ = tmpl;
  }
  ~FuzzFile() { unlink(path_.c_str()); }
  FuzzFile(const FuzzFile&) = delete;
  FuzzFile& operator=(const FuzzFile&) = delete;

  const std::string& path() const { return path_; }

  // Replaces the file's content with `data`; returns its path.
  const std::string& write(const uint8_t* data, size_t size) {
    int fd = open(path_.c_str(), O_WRONLY | O_TRUNC | O_CREAT, 0600);
    if (fd < 0) {
      std::perror("open");
      std::abort();
    }
    size_t done = 0;
    while (done < size) {
      ssize_t n = ::write(fd, data + done, size - done);
      if (n <= 0) {
        std::perror("write");
        std::abort();
      }
      done += static_cast<size_t>(n);
    }
    close(fd);
    return path_;
  }

 private:
  std::string path_;
};

}  // namespace tallybox::fuzz

#endif  // TALLYBOX_TESTS_FUZZ_FUZZ_FILE_H_
