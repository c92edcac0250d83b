#include "platform/path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "common/native_path.h"

namespace tallybox::platform {
namespace {

using testutil::nativePath;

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
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), nativePath(c.want)) << "input: " << c.in;
  EXPECT_EQ(joinPath("/w/./x/", "a.pdf"), nativePath("/w/x/a.pdf"));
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
    EXPECT_EQ(joinClean({c.a, c.b, c.c}), nativePath(c.want))
        << c.a << " + " << c.b << " + " << c.c;
  }
  EXPECT_EQ(joinPath("/", "a/b"), nativePath("/a/b"));
}

// The in-flight key of a run: the same text for every spelling of a path.
// Relative paths here; absolute ones are each system's own.
TEST(AbsoluteCleanTest, RelativeToTheWorkingFolder) {
  const std::string cwd = pathToUTF8(std::filesystem::current_path());
  EXPECT_EQ(absoluteClean("a.pdf"), nativePath(cwd + "/a.pdf"));
  EXPECT_EQ(absoluteClean("./x/../a.pdf"), nativePath(cwd + "/a.pdf"));
  EXPECT_EQ(absoluteClean(""), cwd);
}

}  // namespace
}  // namespace tallybox::platform
