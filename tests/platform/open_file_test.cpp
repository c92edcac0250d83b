#include "platform/open_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/native_path.h"
#include "common/temp_dir.h"

namespace tallybox::platform {
namespace {

TEST(ReadWholeFileTest, ReadsSmallFilesAndDeclinesLargerOnes) {
  const std::string dir = testutil::makeTempDir("tallybox_open_file_");
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/发票.pdf";
  const std::string content = std::string("%PDF-1.4\n\0\r\n", 12) + std::string(5000, 'x');
  {
    std::ofstream out(testutil::u8(path), std::ios::binary);
    out << content;
  }
  const std::string empty = dir + "/empty.pdf";
  std::ofstream(testutil::u8(empty)).close();

  std::string bytes = "stale";
  std::string error;
  EXPECT_TRUE(readWholeFile(path, content.size(), &bytes, &error));
  EXPECT_EQ(bytes, content);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(readWholeFile(empty, 10, &bytes, &error));
  EXPECT_EQ(bytes, "");

  // Larger than the limit: nothing read and no error; the caller reads it
  // another way.
  bytes = "stale";
  EXPECT_FALSE(readWholeFile(path, content.size() - 1, &bytes, &error));
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(error, "");

  EXPECT_FALSE(readWholeFile(dir, 1 << 20, &bytes, &error));
  EXPECT_EQ(error, "not a regular file");
  error.clear();
  EXPECT_FALSE(readWholeFile(dir + "/missing.pdf", 1 << 20, &bytes, &error));
  EXPECT_NE(error, "");  // the system's own words
  EXPECT_EQ(bytes, "");

  std::error_code ec;
  std::filesystem::remove_all(testutil::u8(dir), ec);
}

}  // namespace
}  // namespace tallybox::platform
