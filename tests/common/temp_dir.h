// A fresh, empty folder under the system's temporary folder.
#ifndef TALLYBOX_TESTS_COMMON_TEMP_DIR_H_
#define TALLYBOX_TESTS_COMMON_TEMP_DIR_H_

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace tallybox::testutil {

// Creates "<temp>/<prefix><random>" and returns it in UTF-8; empty when no
// such folder can be made.
inline std::string makeTempDir(const std::string& prefix) {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path p =
        std::filesystem::temp_directory_path() / (prefix + std::to_string(rd()));
    std::error_code ec;
    if (std::filesystem::create_directory(p, ec)) {
      const std::u8string s = p.u8string();
      return std::string(s.begin(), s.end());
    }
  }
  return {};
}

}  // namespace tallybox::testutil

#endif  // TALLYBOX_TESTS_COMMON_TEMP_DIR_H_
