#include <string>

#include <gtest/gtest.h>

#include "pdf/encoding.h"
#include "pdf/glyph_list.h"

namespace tallybox::pdf {
namespace {

TEST(GlyphNameTest, AdobeGlyphListAndUnicodeForms) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"A", "A"},
      {"space", " "},
      {"yen", "\xC2\xA5"},
      {"Euro", "\xE2\x82\xAC"},
      {"fi", "\xEF\xAC\x81"},
      {"uni5143", "\xE5\x85\x83"},
      {"uni00410042", "AB"},
      {"uni5143.alt", "\xE5\x85\x83"},
      {"u1F600", "\xF0\x9F\x98\x80"},
      {"u5143", "\xE5\x85\x83"},
      {"f_f_i", "ffi"},
      {"uniD800", ""},  // surrogate
      {"u110000", ""},
      {"uni514", ""},
      {"uni51G3", ""},
      {"u12", ""},
      {"g17", ""},
      {".notdef", ""},
      {"", ""},
      {"a_g17", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(glyphNameToUnicode(c.name), c.text) << c.name;
}

TEST(EncodingTest, TablesByName) {
  struct Case {
    const char* encoding;
    int code;
    const char* glyph;
  } cases[] = {
      {"WinAnsiEncoding", 0x80, "Euro"},        {"WinAnsiEncoding", 0xA5, "yen"},
      {"WinAnsiEncoding", 0x81, "bullet"},      {"WinAnsiEncoding", 0xA0, "space"},
      {"StandardEncoding", 0x27, "quoteright"}, {"StandardEncoding", 0xA5, "yen"},
      {"MacRomanEncoding", 0xB4, "yen"},        {"SymbolEncoding", 0x61, "alpha"},
      {"ZapfDingbatsEncoding", 0x21, "a1"},     {"MacExpertEncoding", 0x30, "zerooldstyle"},
  };
  for (const Case& c : cases) {
    auto enc = encodingByName(c.encoding);
    ASSERT_TRUE(enc.has_value()) << c.encoding;
    const char* glyph = encodingTable(*enc)[static_cast<size_t>(c.code)];
    ASSERT_NE(glyph, nullptr) << c.encoding << " " << c.code;
    EXPECT_STREQ(glyph, c.glyph) << c.encoding << " " << c.code;
  }
  EXPECT_EQ(encodingTable(BaseEncoding::kStandard)[0x80], nullptr);
  EXPECT_FALSE(encodingByName("PDFDocEncoding").has_value());
  EXPECT_FALSE(encodingByName("Identity-H").has_value());
}

}  // namespace
}  // namespace tallybox::pdf
