#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/default_folders.h"
#include "platform/path.h"

namespace tallybox::platform {
namespace {

// Volumes ("C:", "\\host\share") are kept; "/" and "\" both separate.
TEST(PathWinTest, VolumesAndSeparators) {
  const std::pair<std::string, std::string> cleaned[] = {
      {"C:\\w\\a.pdf", "C:\\w\\a.pdf"},
      {"C:/w//x/../a.pdf", "C:\\w\\a.pdf"},
      {"C:\\..", "C:\\"},
      {"C:\\", "C:\\"},
      {"\\\\host\\share\\a\\..\\b\\", "\\\\host\\share\\b"},
      {"//host/share/../b", "\\\\host\\share\\b"},
      {"\\a/b\\", "\\a\\b"},
  };
  for (const auto& [in, want] : cleaned) EXPECT_EQ(cleanPath(in), want) << in;

  const std::pair<std::string, std::string> absolute[] = {
      {"C:\\w\\a.pdf", "C:\\w\\a.pdf"},
      {"C:\\w\\x\\..\\.\\a.pdf\\", "C:\\w\\a.pdf"},
      {"\\\\host\\share\\a.pdf", "\\\\host\\share\\a.pdf"},
  };
  for (const auto& [in, want] : absolute) EXPECT_EQ(absoluteClean(in), want) << in;

  // A root joined with names stays that root's path, never a network name.
  EXPECT_EQ(joinClean({"C:\\", "2024-05", "x.pdf"}), "C:\\2024-05\\x.pdf");
  EXPECT_EQ(joinClean({"\\", "2024-05", "x.pdf"}), "\\2024-05\\x.pdf");
  EXPECT_EQ(joinPath("\\", "2024-05\\x.pdf"), "\\2024-05\\x.pdf");
  EXPECT_EQ(joinClean({"\\\\host\\share", "a"}), "\\\\host\\share\\a");
  EXPECT_EQ(baseName("C:\\w\\a.pdf\\"), "a.pdf");
}

TEST(DefaultFoldersWinTest, FromHome) {
  EXPECT_EQ(defaultWatchDir("C:\\Users\\u"), "C:\\Users\\u\\Downloads");
  EXPECT_EQ(defaultWatchDir("C:\\Users\\u\\"), "C:\\Users\\u\\Downloads");
  EXPECT_EQ(defaultOutputDir("C:\\Users\\u"), "C:\\Users\\u\\Documents\\Tallybox-Archive");
  EXPECT_EQ(defaultOutputDir(""), "Documents\\Tallybox-Archive");
}

}  // namespace
}  // namespace tallybox::platform
