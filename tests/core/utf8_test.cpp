#include "core/utf8.h"

#include <gtest/gtest.h>

namespace tallybox::core {
namespace {

TEST(UTF8Test, InvalidBytesCountAsOneReplacementEach) {
  struct Case {
    std::string in;
    std::string valid;
    size_t chars;
  } cases[] = {
      {"abc", "abc", 3},
      {"发票", "发票", 2},
      {"\xff", "\xef\xbf\xbd", 1},
      {"\xe5\x8f", "\xef\xbf\xbd\xef\xbf\xbd", 2},                  // truncated
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd", 2},                  // overlong
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 3},  // surrogate
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 4},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", 1},
      {"a\xe5"
       "b",
       "a\xef\xbf\xbd"
       "b",
       3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toValidUTF8(c.in), c.valid);
    EXPECT_EQ(countUTF8Chars(c.in), c.chars);
  }
}

}  // namespace
}  // namespace tallybox::core
