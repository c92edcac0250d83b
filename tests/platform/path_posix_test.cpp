#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

#include "platform/default_folders.h"
#include "platform/path.h"

namespace tallybox::platform {
namespace {

namespace fs = std::filesystem;

TEST(AbsoluteCleanPosixTest, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"/w/a.pdf", "/w/a.pdf"},      {"/w//a.pdf", "/w/a.pdf"}, {"/w/./a.pdf", "/w/a.pdf"},
      {"/w/x/../a.pdf", "/w/a.pdf"}, {"/w/a.pdf/", "/w/a.pdf"}, {"/", "/"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(absoluteClean(in), want) << in;
}

// With the working folder gone, relative paths stay relative but distinct:
// they are the keys that keep two runs for one file apart. (Windows does
// not let the working folder be removed.)
TEST(AbsoluteCleanPosixTest, WorkingFolderGone) {
  const fs::path before = fs::current_path();
  const fs::path gone = fs::temp_directory_path() / ("tallybox-gone-" + std::to_string(::getpid()));
  fs::create_directories(gone);
  fs::current_path(gone);
  fs::remove(gone);
  const std::string a = absoluteClean("./x/../a.pdf");
  const std::string b = absoluteClean("b.pdf");
  fs::current_path(before);
  EXPECT_EQ(a, "a.pdf");
  EXPECT_EQ(b, "b.pdf");
  EXPECT_EQ(absoluteClean("/w//a.pdf"), "/w/a.pdf");
}

TEST(DefaultFoldersPosixTest, FromHome) {
  EXPECT_EQ(defaultWatchDir("/home/u"), "/home/u/Downloads");
  EXPECT_EQ(defaultWatchDir("/home/u/"), "/home/u/Downloads");
  EXPECT_EQ(defaultOutputDir("/home/u"), "/home/u/Documents/Tallybox-Archive");
  EXPECT_EQ(defaultWatchDir(""), "Downloads");
  EXPECT_EQ(defaultOutputDir(""), "Documents/Tallybox-Archive");
}

}  // namespace
}  // namespace tallybox::platform
