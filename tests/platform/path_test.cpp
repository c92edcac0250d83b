#include "platform/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

#include "platform/default_folders.h"

namespace tallybox::platform {
namespace {

namespace fs = std::filesystem;

TEST(CleanPathTest, Table) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"a/b/", "a/b"},
      {"a//b", "a/b"},
      {"./a/./b", "a/b"},
      {"a/../b", "b"},
      {"a/../..", ".."},
      {"../../a", "../../a"},
      {"/..", "/"},
      {"/a/b/../../..", "/"},
      {"/home/u/Downloads/", "/home/u/Downloads"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << "input: " << c.in;
  EXPECT_EQ(joinPath("/w/./x/", "a.pdf"), "/w/x/a.pdf");
  EXPECT_EQ(joinPath(".", "a.pdf"), "a.pdf");
  EXPECT_EQ(joinPath("", "a.pdf"), "a.pdf");
  // The "/"-only clean is the same on every platform: a backslash is part
  // of a name there.
  for (const auto& c : cases) EXPECT_EQ(cleanSlashPath(c.in), c.want) << "input: " << c.in;
  EXPECT_EQ(cleanSlashPath("/a\\..\\b/../c"), "/c");
}

// Archive paths are joined on every filing; the plain joins and the ones
// that need cleaning must agree with what a lexical normalisation gives.
TEST(JoinCleanTest, Table) {
  struct Case {
    std::string a, b, c, want;
  } cases[] = {
      {"/arc", "2024-05", "餐饮招待", "/arc/2024-05/餐饮招待"},
      {"/", "2024-05", "x.pdf", "/2024-05/x.pdf"},
      {"/arc/", "2024-05", "x.pdf", "/arc/2024-05/x.pdf"},
      {"/arc//sub", "2024-05", "x.pdf", "/arc/sub/2024-05/x.pdf"},
      {"/arc/./sub", "a", "", "/arc/sub/a"},
      {"/arc/sub/..", "a", "b", "/arc/a/b"},
      {"/arc", "..", "b", "/b"},
      {"/arc", "", "b", "/arc/b"},
      {"/arc", ".", "b", "/arc/b"},
      {"/arc/.hidden", "..x", "b", "/arc/.hidden/..x/b"},
      {"rel/arc", "2024-05", "x.pdf", "rel/arc/2024-05/x.pdf"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(joinClean({c.a, c.b, c.c}), c.want) << c.a << " + " << c.b << " + " << c.c;
  }
}

// The in-flight key of a run: the same text for every spelling of a path.
TEST(AbsoluteCleanTest, Table) {
  const std::string cwd = std::filesystem::current_path().string();
  const std::pair<std::string, std::string> cases[] = {
      {"/w/a.pdf", "/w/a.pdf"},      {"/w//a.pdf", "/w/a.pdf"},        {"/w/./a.pdf", "/w/a.pdf"},
      {"/w/x/../a.pdf", "/w/a.pdf"}, {"/w/a.pdf/", "/w/a.pdf"},        {"/", "/"},
      {"a.pdf", cwd + "/a.pdf"},     {"./x/../a.pdf", cwd + "/a.pdf"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(absoluteClean(in), want) << in;
}

// With the working folder gone, relative paths stay relative but distinct:
// they are the keys that keep two runs for one file apart.
TEST(AbsoluteCleanTest, WorkingFolderGone) {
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

TEST(DefaultFoldersTest, FromHome) {
  EXPECT_EQ(defaultWatchDir("/home/u"), "/home/u/Downloads");
  EXPECT_EQ(defaultWatchDir("/home/u/"), "/home/u/Downloads");
  EXPECT_EQ(defaultOutputDir("/home/u"), "/home/u/Documents/Tallybox-Archive");
  EXPECT_EQ(defaultWatchDir(""), "Downloads");
  EXPECT_EQ(defaultOutputDir(""), "Documents/Tallybox-Archive");
}

}  // namespace
}  // namespace tallybox::platform
