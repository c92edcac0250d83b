// The bytes of a committed fixture file, for the suites that read them.
#ifndef TALLYBOX_TESTS_COMMON_FIXTURE_FILE_H_
#define TALLYBOX_TESTS_COMMON_FIXTURE_FILE_H_

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tallybox::testutil {

// The file tests/fixtures/<folder>/<name> of the source tree, whole; empty
// when it cannot be read.
inline std::string fixtureBytes(const std::string& folder, const std::string& name) {
  std::ifstream in(
      std::filesystem::path(TALLYBOX_SOURCE_DIR) / "tests" / "fixtures" / folder / name,
      std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace tallybox::testutil

#endif  // TALLYBOX_TESTS_COMMON_FIXTURE_FILE_H_
