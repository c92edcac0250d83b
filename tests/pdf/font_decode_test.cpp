#include "pdf/font.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

namespace tallybox::pdf {
namespace {

// Builds font dictionaries in an in-memory document.
class FontDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override { qpdf_.emptyPDF(); }

  QPDFObjectHandle parse(const std::string& text) { return QPDFObjectHandle::parse(&qpdf_, text); }

  QPDFObjectHandle stream(const std::string& data) {
    return qpdf_.makeIndirectObject(QPDFObjectHandle::newStream(&qpdf_, data));
  }

  static std::string text(const Font& font, std::string_view bytes) {
    std::string out;
    for (const DecodedGlyph& g : font.decode(bytes)) out += g.text;
    return out;
  }

  QPDF qpdf_;
};

TEST_F(FontDecodeTest, WinAnsiTrueTypeWithWidths) {
  auto font = Font::load(
      parse("<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding "
            "/FirstChar 32 /LastChar 34 /Widths [278 278 355] >>"));
  auto glyphs = font->decode("A \x80\xa5\"");
  ASSERT_EQ(glyphs.size(), 5u);
  EXPECT_EQ(glyphs[0].text, "A");
  EXPECT_EQ(glyphs[1].text, " ");
  EXPECT_TRUE(glyphs[1].wordSpace);
  EXPECT_DOUBLE_EQ(glyphs[1].width, 278);
  EXPECT_EQ(glyphs[2].text, "\xE2\x82\xAC");  // Euro
  EXPECT_EQ(glyphs[3].text, "\xC2\xA5");      // Yen sign
  EXPECT_DOUBLE_EQ(glyphs[4].width, 355);
  EXPECT_DOUBLE_EQ(glyphs[0].width, 0);  // outside Widths, no MissingWidth
}

}  // namespace
}  // namespace tallybox::pdf
