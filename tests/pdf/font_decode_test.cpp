#include "pdf/font.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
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

  QPDFObjectHandle flateStream(const std::string& data) {
    Pl_Buffer buffer("deflated");
    Pl_Flate flate("deflate", &buffer, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    flate.finish();
    auto out = buffer.getBufferSharedPointer();
    QPDFObjectHandle s =
        stream(std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize()));
    s.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    return s;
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

TEST_F(FontDecodeTest, DifferencesOverBaseEncodingWithGlyphNames) {
  auto font = Font::load(
      parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
            "/BaseEncoding /MacRomanEncoding /Differences [65 /yen /uni5143 /u1F600 /f_i /g17 "
            "/A.sc 200 /Euro] >> >>"));
  EXPECT_EQ(text(*font, "ABCDEFGH\xC8\xDB"),
            "\xC2\xA5"          // yen
            "\xE5\x85\x83"      // uni5143: 元
            "\xF0\x9F\x98\x80"  // u1F600
            "fi"                // ligature name
            "E"                 // g17 has no meaning: the byte itself
            "A"                 // suffix dropped
            "GH"
            "\xE2\x82\xAC"  // 200 redefined
            "\xC2\xA4");    // MacRoman 0xDB is the currency sign
  // Helvetica without /Widths takes the standard metrics by glyph name.
  auto glyphs = font->decode("AG");
  EXPECT_DOUBLE_EQ(glyphs[0].width, 556);  // yen in Helvetica
  EXPECT_DOUBLE_EQ(glyphs[1].width, 778);  // G
}

TEST_F(FontDecodeTest, StandardFontsWithoutWidths) {
  struct Case {
    const char* baseFont;
    std::string bytes;
    double width;
  } cases[] = {
      {"Courier", "i", 600},          {"Times-Roman", "W", 944},
      {"Arial,Bold", "m", 889},       {"TimesNewRomanPS-ItalicMT", "a", 500},
      {"ABCDEF+Helvetica", "1", 556}, {"Symbol", "a", 631},  // alpha
  };
  for (const Case& c : cases) {
    auto font = Font::load(
        parse(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + c.baseFont + " >>"));
    auto glyphs = font->decode(c.bytes);
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_DOUBLE_EQ(glyphs[0].width, c.width) << c.baseFont;
  }
  EXPECT_EQ(text(*Font::load(parse("<< /Subtype /Type1 /BaseFont /Symbol >>")), "a"),
            "\xCE\xB1");  // Symbol's built-in encoding: alpha
}

TEST_F(FontDecodeTest, ToUnicodeComesBeforeTheEncoding) {
  auto font = Font::load(parse("<< /Subtype /TrueType /Encoding /WinAnsiEncoding >>"));
  QPDFObjectHandle dict =
      parse("<< /Subtype /TrueType /Encoding /WinAnsiEncoding /FirstChar 1 /Widths [600] >>");
  dict.replaceKey("/ToUnicode", stream("1 begincodespacerange <00> <FF> endcodespacerange "
                                       "1 beginbfchar <01> <FFE5> endbfchar"));
  font = Font::load(dict);
  auto glyphs = font->decode("\x01Z");
  EXPECT_EQ(glyphs[0].text, "\xEF\xBF\xA5");  // ￥
  EXPECT_DOUBLE_EQ(glyphs[0].width, 600);
  EXPECT_EQ(glyphs[1].text, "Z");
}

TEST_F(FontDecodeTest, EmbeddedType1ProgramGivesTheBuiltInEncoding) {
  QPDFObjectHandle program = stream(
      "%!PS-AdobeFont-1.0: Test 001\n/Encoding 256 array\n0 1 255 {1 index exch /.notdef "
      "put} for\ndup 65 /yen put\ndup 66 /uni5143 put\nreadonly def\ncurrentfile eexec\n");
  QPDFObjectHandle descriptor = parse("<< /Type /FontDescriptor /Flags 4 >>");
  descriptor.replaceKey("/FontFile", program);
  QPDFObjectHandle dict = parse("<< /Subtype /Type1 /BaseFont /ABCDEF+Test >>");
  dict.replaceKey("/FontDescriptor", descriptor);
  EXPECT_EQ(text(*Font::load(dict), "ABC"),
            "\xC2\xA5\xE5\x85\x83"
            "C");
  // /Differences still apply over the program's encoding.
  dict.replaceKey("/Encoding", parse("<< /Differences [66 /B] >>"));
  EXPECT_EQ(text(*Font::load(dict), "AB"),
            "\xC2\xA5"
            "B");
}

TEST_F(FontDecodeTest, Type3WidthsThroughFontMatrix) {
  auto font = Font::load(
      parse("<< /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 65 /Widths [50 60] "
            "/Encoding << /Differences [65 /A /square] >> >>"));
  auto glyphs = font->decode("AB");
  EXPECT_EQ(glyphs[0].text, "A");
  EXPECT_DOUBLE_EQ(glyphs[0].width, 500);
  EXPECT_DOUBLE_EQ(glyphs[1].width, 600);
  EXPECT_EQ(glyphs[1].text, "B");  // /square maps to nothing: raw byte
}

TEST_F(FontDecodeTest, Type0IdentityWithToUnicodeAndWidths) {
  QPDFObjectHandle dict = parse(
      "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType2 "
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 900 "
      "/W [3 [250 260] 10 20 333] >>] >>");
  dict.replaceKey("/ToUnicode", stream("1 begincodespacerange <0000> <FFFF> endcodespacerange "
                                       "2 beginbfrange <0003> <0004> <0031> "
                                       "<0010> <0010> <5E74> endbfrange"));
  auto font = Font::load(dict);
  std::string bytes("\x00\x03\x00\x04\x00\x10\x00\x30", 8);
  auto glyphs = font->decode(bytes);
  ASSERT_EQ(glyphs.size(), 4u);
  EXPECT_EQ(glyphs[0].text + glyphs[1].text + glyphs[2].text, "12\xE5\xB9\xB4");  // 12年
  EXPECT_EQ(glyphs[3].text, std::string("\x00\x30", 2));  // unmapped: its bytes
  EXPECT_EQ(glyphs[0].codeBytes, 2);
  EXPECT_DOUBLE_EQ(glyphs[0].width, 250);
  EXPECT_DOUBLE_EQ(glyphs[1].width, 260);
  EXPECT_DOUBLE_EQ(glyphs[2].width, 333);
  EXPECT_DOUBLE_EQ(glyphs[3].width, 900);
  EXPECT_FALSE(glyphs[0].wordSpace);
  EXPECT_FALSE(font->vertical());
  // A CID between two W entries takes DW; an odd last byte is a code of its own.
  glyphs = font->decode(std::string("\x00\x07\x31", 3));
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_DOUBLE_EQ(glyphs[0].width, 900);
  EXPECT_EQ(glyphs[1].codeBytes, 1);
  EXPECT_EQ(glyphs[1].text, "1");
}

TEST_F(FontDecodeTest, Type0PredefinedCMapsWithoutToUnicode) {
  struct Case {
    const char* encoding;
    const char* ordering;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"UniGB-UCS2-H", "GB1", "\x53\xD1\x79\x68", "\xE5\x8F\x91\xE7\xA5\xA8"},  // 发票
      {"UniGB-UTF16-H", "GB1", "\xD8\x40\xDC\x87", "\xF0\xA0\x82\x87"},
      {"UniJIS-UCS2-H", "Japan1", "\x65\xE5", "\xE6\x97\xA5"},  // not compiled in: still text
      {"UniGB-UTF8-H", "GB1", "A\xE5\x8F\x91\xF0\xA0\x82\x87", "A\xE5\x8F\x91\xF0\xA0\x82\x87"},
      {"UniGB-UTF32-H", "GB1", std::string("\x00\x00\x53\xD1", 4), "\xE5\x8F\x91"},
      {"GBK-EUC-H", "GB1",
       "\xB7\xA2\xC6\xB1"
       "A",
       "\xE5\x8F\x91\xE7\xA5\xA8"
       "A"},
      {"Identity-H", "GB1", std::string("\x06\x3F", 2), "\xE5\x8F\x91"},  // CID 1599: 发
      {"Identity-H", "Identity", std::string("\x06\x3F", 2), "\x06\x3F"},
  };
  for (const Case& c : cases) {
    auto font = Font::load(parse(std::string("<< /Subtype /Type0 /Encoding /") + c.encoding +
                                 " /DescendantFonts [<< /Subtype /CIDFontType0 /CIDSystemInfo "
                                 "<< /Registry (Adobe) /Ordering (" +
                                 c.ordering + ") /Supplement 2 >> >>] >>"));
    EXPECT_EQ(text(*font, c.bytes), c.text) << c.encoding;
  }
}

TEST_F(FontDecodeTest, UniGBWidthsFollowTheCid) {
  // reportlab's STSong-Light: half-width CIDs 1..95 at 500, DW 1000.
  auto font = Font::load(parse(
      "<< /Subtype /Type0 /Encoding /UniGB-UCS2-V /DescendantFonts [<< /Subtype /CIDFontType0 "
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 2 >> /DW 1000 "
      "/W [1 95 500] >>] >>"));
  auto glyphs = font->decode(std::string("\x00\x31\x5E\x74", 4));  // 1年
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_DOUBLE_EQ(glyphs[0].width, 500);
  EXPECT_DOUBLE_EQ(glyphs[1].width, 1000);
  EXPECT_TRUE(font->vertical());
  // UTF-8 codes find their CIDs through the UTF-16 table of the same collection.
  auto utf8 = Font::load(parse(
      "<< /Subtype /Type0 /Encoding /UniGB-UTF8-H /DescendantFonts [<< /Subtype /CIDFontType0 "
      "/DW 1000 /W [1 95 500] >>] >>"));
  glyphs = utf8->decode("1\xE5\xB9\xB4");
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_EQ(glyphs[1].codeBytes, 3);
  EXPECT_DOUBLE_EQ(glyphs[0].width, 500);
  EXPECT_DOUBLE_EQ(glyphs[1].width, 1000);
}

TEST_F(FontDecodeTest, OverlappingWidthsLaterEntryWins) {
  auto font = Font::load(
      parse("<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType2 "
            "/W [0 65535 700 3 [250 260] 4 4 999] >>] >>"));
  auto glyphs = font->decode(std::string("\x00\x02\x00\x03\x00\x04\x00\x05", 8));
  ASSERT_EQ(glyphs.size(), 4u);
  EXPECT_DOUBLE_EQ(glyphs[0].width, 700);
  EXPECT_DOUBLE_EQ(glyphs[1].width, 250);
  EXPECT_DOUBLE_EQ(glyphs[2].width, 999);
  EXPECT_DOUBLE_EQ(glyphs[3].width, 700);
}

TEST_F(FontDecodeTest, EmbeddedEncodingCMapWithUseCMap) {
  QPDFObjectHandle cmap = stream(
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
      "1 begincidchar <A1A1> 1599 endcidchar endcmap");
  cmap.getDict().replaceKey("/UseCMap", QPDFObjectHandle::newName("/GB-EUC-H"));
  QPDFObjectHandle dict = parse(
      "<< /Subtype /Type0 /DescendantFonts [<< /Subtype /CIDFontType0 /CIDSystemInfo "
      "<< /Registry (Adobe) /Ordering (GB1) /Supplement 2 >> >>] >>");
  dict.replaceKey("/Encoding", cmap);
  EXPECT_EQ(text(*Font::load(dict), "\xA1\xA1\xC6\xB1"), "\xE5\x8F\x91\xE7\xA5\xA8");
}

// A ToUnicode stream that inflates past the cap is refused whole; the
// encoding then gives the text.
TEST_F(FontDecodeTest, InflatedToUnicodeBeyondTheCapIsIgnored) {
  std::string small = "1 beginbfchar <41> <0042> endbfchar";
  QPDFObjectHandle dict = parse("<< /Subtype /Type1 /BaseFont /Helvetica >>");
  dict.replaceKey("/ToUnicode", flateStream(small));
  EXPECT_EQ(text(*Font::load(dict), "A"), "B");
  dict.replaceKey("/ToUnicode", flateStream(small + std::string(size_t{5} << 20, ' ')));
  EXPECT_EQ(text(*Font::load(dict), "A"), "A");
}

// Damaged or hostile font objects still give a decoder, without hanging.
TEST_F(FontDecodeTest, DamagedFontsFallBackToBytes) {
  QPDFObjectHandle selfEncoding = qpdf_.makeIndirectObject(parse("<< /Subtype /Type1 >>"));
  selfEncoding.replaceKey("/Encoding", selfEncoding);
  selfEncoding.replaceKey("/DescendantFonts", selfEncoding);
  QPDFObjectHandle selfType0 = qpdf_.makeIndirectObject(parse("<< /Subtype /Type0 >>"));
  selfType0.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({selfType0}));
  selfType0.replaceKey("/Encoding", selfType0);
  QPDFObjectHandle loopCMap = stream("1 begincodespacerange <00> <FF> endcodespacerange");
  loopCMap.getDict().replaceKey("/UseCMap", loopCMap);
  QPDFObjectHandle cmapLoopFont = parse("<< /Subtype /Type0 >>");
  cmapLoopFont.replaceKey("/Encoding", loopCMap);
  QPDFObjectHandle badToUnicode = parse("<< /Subtype /TrueType >>");
  QPDFObjectHandle broken = stream("x");
  broken.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
  badToUnicode.replaceKey("/ToUnicode", broken);
  QPDFObjectHandle fonts[] = {
      QPDFObjectHandle::newNull(),
      parse("42"),
      parse("<< >>"),
      parse("<< /Subtype /Type0 /Encoding 7 /DescendantFonts (x) /ToUnicode [1] >>"),
      parse("<< /Subtype /Type0 /DescendantFonts [<< /W [1 [2 3] 5 4294967295 9 -1 2 /x] "
            "/DW (x) >>] >>"),
      parse("<< /Subtype /Type1 /FirstChar -5 /Widths [1 2 3 4 5 6 7 8 9] "
            "/Encoding << /Differences [-3 /A 300 /B /C 65 7 /D] >> >>"),
      parse("<< /Subtype /Type3 /FontMatrix [1] /Widths 5 >>"),
      selfEncoding,
      selfType0,
      cmapLoopFont,
      badToUnicode,
  };
  for (QPDFObjectHandle& f : fonts) {
    auto font = Font::load(f);
    ASSERT_NE(font, nullptr);
    std::string out = text(*font, "AB");
    EXPECT_FALSE(out.empty()) << f.unparse();
  }
  EXPECT_EQ(text(*Font::load(badToUnicode), "AB"), "AB");
  // Absurd numbers give finite advances.
  const char* absurd[] = {
      "<< /Subtype /Type3 /FontMatrix [1e300 0 0 1 0 0] /FirstChar 65 /Widths [1e300] >>",
      "<< /Subtype /Type0 /DescendantFonts [<< /DW 1e300 /W [0 [-1e300]] >>] >>",
  };
  for (const char* dict : absurd) {
    for (const DecodedGlyph& g : Font::load(parse(dict))->decode(std::string("A\0", 2))) {
      EXPECT_TRUE(std::isfinite(g.width)) << dict;
    }
  }
}

}  // namespace
}  // namespace tallybox::pdf
