// A fresh, empty folder for one test under the build folder (never the
// working folder or the home folder), removed when the test ends.
#ifndef TALLYBOX_TESTS_INVOICE_SCRATCH_DIR_H_
#define TALLYBOX_TESTS_INVOICE_SCRATCH_DIR_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/native_path.h"
#include "platform/path.h"

namespace tallybox::invoice::testing {

using testutil::u8;

class ScratchDir {
 public:
  ScratchDir() : ScratchDir(std::filesystem::path(TALLYBOX_BINARY_DIR) / "invoice_test_files") {}
  explicit ScratchDir(const std::filesystem::path& base) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name() + "." +
                       std::to_string(::getpid());
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    path_ = base / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // In the platform's form, as the program reports paths.
  std::string operator/(const std::string& rel) const {
    return platform::joinPath(platform::pathToUTF8(path_), rel);
  }

 private:
  std::filesystem::path path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(u8(path).parent_path());
  std::ofstream(u8(path), std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(u8(path), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace tallybox::invoice::testing

#endif  // TALLYBOX_TESTS_INVOICE_SCRATCH_DIR_H_
