#include "control/request.h"

#include <string>

#include <gtest/gtest.h>

namespace tallybox::control {
namespace {

struct LangCase {
  const char* name;
  std::string body;
  std::string want;
};

TEST(DecodeFieldsTest, LangTable) {
  const LangCase cases[] = {
      {"plain", R"({"lang":"en"})", "en"},
      {"other code kept as sent", R"({"lang":"EN"})", "EN"},
      {"upper-case member", R"({"LANG":"en"})", "en"},
      {"mixed-case member", R"({"Lang":"zh"})", "zh"},
      {"exact member wins over folded", R"({"LANG":"zh","lang":"en","Lang":"zh"})", "en"},
      {"exact member not a string", R"({"lang":5,"LANG":"en"})", ""},
      {"number", R"({"lang":1})", ""},
      {"null", R"({"lang":null})", ""},
      {"bool", R"({"lang":true})", ""},
      {"object", R"({"lang":{"lang":"en"}})", ""},
      {"array value", R"({"lang":["en"]})", ""},
      {"empty body", "", ""},
      {"blank body", " \r\n\t", ""},
      {"not JSON", "lang=en", ""},
      {"truncated", R"({"lang":"en")", ""},
      {"array", R"([{"lang":"en"}])", ""},
      {"string", R"("en")", ""},
      {"member absent", R"({"language":"en"})", ""},
      {"trailing garbage ignored", "{\"lang\":\"en\"}}}garbage\xff\xfe", "en"},
      {"second value ignored", R"({"lang":"en"} {"lang":"zh"})", "en"},
      {"leading white space", "\r\n  {\"lang\" : \"en\"}", "en"},
      {"byte order mark", "\xef\xbb\xbf{\"lang\":\"en\"}", "en"},
      {"escapes decoded", R"({"lang":"\u007a\u0068"})", "zh"},
      {"duplicate member, last wins", R"({"lang":"zh","lang":"en"})", "en"},
      {"invalid UTF-8 inside a string", "{\"lang\":\"e\xffn\"}", ""},
      {"lone surrogate escape", R"({"lang":"\ud800"})", ""},
      {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), ""},
      {"unterminated deep nesting", std::string(200000, '{'), ""},
  };
  for (const LangCase& c : cases) {
    const auto got = decodeFields(c.body, {"lang"});
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got.at("lang"), c.want) << c.name;
  }
}

TEST(DecodeFieldsTest, SeveralFieldsAreIndependent) {
  const auto got = decodeFields(R"({"WATCHDIR":" /tmp/in ","outputDir":7,"lang":"fr","extra":"x"})",
                                {"watchDir", "outputDir", "lang"});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got.at("watchDir"), " /tmp/in ");  // as sent: trimming is the caller's
  EXPECT_EQ(got.at("outputDir"), "");
  EXPECT_EQ(got.at("lang"), "fr");
}

TEST(DecodeFieldsTest, NonASCIIAndNULKeptByteForByte) {
  const std::string body = "{\"watchDir\":\"/home/\xe5\xbc\xa0\xe4\xb8\x89/\\u0000x\"}";
  const auto got = decodeFields(body, {"watchDir"});
  EXPECT_EQ(got.at("watchDir"), std::string("/home/\xe5\xbc\xa0\xe4\xb8\x89/\0x", 15));
}

TEST(DecodeFlagTest, OnlyTheValueTrueTurnsItOn) {
  const struct {
    const char* name;
    std::string body;
    bool want;
  } cases[] = {
      {"true", R"({"includeSubfolders":true})", true},
      {"other case of member", R"({"INCLUDESUBFOLDERS":true,"lang":"en"})", true},
      {"exact member wins over folded", R"({"IncludeSubfolders":true,"includeSubfolders":false})",
       false},
      {"false", R"({"includeSubfolders":false})", false},
      {"text true", R"({"includeSubfolders":"true"})", false},
      {"number", R"({"includeSubfolders":1})", false},
      {"null", R"({"includeSubfolders":null})", false},
      {"absent", R"({"watchDir":"/tmp"})", false},
      {"empty body", "", false},
      {"not JSON", "includeSubfolders=true", false},
      {"array", R"([{"includeSubfolders":true}])", false},
      {"trailing garbage ignored", "{\"includeSubfolders\":true}\xff", true},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeFlag(c.body, "includeSubfolders"), c.want) << c.name;
}

}  // namespace
}  // namespace tallybox::control
