#include "invoice/path_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

namespace tallybox::invoice {
namespace {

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

}  // namespace
}  // namespace tallybox::invoice
