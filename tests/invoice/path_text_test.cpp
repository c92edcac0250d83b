#include "invoice/path_text.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace tallybox::invoice
