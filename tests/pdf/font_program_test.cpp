// Glyph texts from embedded font programs: cmap subtables reversed, post and
// CFF glyph names, and damaged or hostile programs that must cost little
// and never read out of bounds.
#include "pdf/font_program.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/extract.h"
#include "test_pdf.h"

namespace tallybox::pdf {
namespace {

void put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v >> 8));
  s.push_back(static_cast<char>(v));
}

void put32(std::string& s, uint32_t v) {
  put16(s, v >> 16);
  put16(s, v & 0xFFFF);
}

struct Segment {
  uint16_t start, end, delta;
  std::vector<uint16_t> glyphs;  // by idRangeOffset when not empty
};

std::string format4(const std::vector<Segment>& segs) {
  std::string s;
  size_t n = segs.size();
  put16(s, 4);
  put16(s, 0);  // length, not checked
  put16(s, 0);
  put16(s, static_cast<uint32_t>(2 * n));
  put16(s, 0);
  put16(s, 0);
  put16(s, 0);
  for (const Segment& g : segs) put16(s, g.end);
  put16(s, 0);
  for (const Segment& g : segs) put16(s, g.start);
  for (const Segment& g : segs) put16(s, g.delta);
  // Glyph arrays follow the offsets, in segment order.
  size_t arrays = 0;
  for (size_t i = 0; i < n; ++i) {
    if (segs[i].glyphs.empty()) {
      put16(s, 0);
    } else {
      put16(s, static_cast<uint32_t>(2 * (n - i) + 2 * arrays));
      arrays += segs[i].glyphs.size();
    }
  }
  for (const Segment& g : segs) {
    for (uint16_t glyph : g.glyphs) put16(s, glyph);
  }
  return s;
}

std::string format12(const std::vector<std::array<uint32_t, 3>>& groups) {
  std::string s;
  put16(s, 12);
  put16(s, 0);
  put32(s, static_cast<uint32_t>(16 + 12 * groups.size()));
  put32(s, 0);
  put32(s, static_cast<uint32_t>(groups.size()));
  for (const auto& g : groups) {
    for (uint32_t v : g) put32(s, v);
  }
  return s;
}

std::string cmapTable(const std::vector<std::pair<std::pair<int, int>, std::string>>& subtables) {
  std::string s;
  put16(s, 0);
  put16(s, static_cast<uint32_t>(subtables.size()));
  size_t at = 4 + 8 * subtables.size();
  for (const auto& [id, body] : subtables) {
    put16(s, static_cast<uint32_t>(id.first));
    put16(s, static_cast<uint32_t>(id.second));
    put32(s, static_cast<uint32_t>(at));
    at += body.size();
  }
  for (const auto& sub : subtables) s += sub.second;
  return s;
}

// A version 2 post table for `glyphs` glyphs: name indices by glyph, then
// the names of indices 258 onwards.
std::string postTable(const std::vector<uint16_t>& indices, const std::vector<std::string>& names) {
  std::string s;
  put32(s, 0x00020000);
  s.append(28, '\0');
  put16(s, static_cast<uint32_t>(indices.size()));
  for (uint16_t i : indices) put16(s, i);
  for (const std::string& n : names) {
    s.push_back(static_cast<char>(n.size()));
    s += n;
  }
  return s;
}

// An sfnt font whose tables follow its directory; `base` is where the font
// starts in its file, which table offsets count from.
std::string sfnt(const std::vector<std::pair<std::string, std::string>>& tables, size_t base = 0) {
  std::string s;
  put32(s, 0x00010000);
  put16(s, static_cast<uint32_t>(tables.size()));
  put16(s, 0);
  put16(s, 0);
  put16(s, 0);
  size_t at = base + 12 + 16 * tables.size();
  for (const auto& [tag, body] : tables) {
    s += tag;
    put32(s, 0);
    put32(s, static_cast<uint32_t>(at));
    put32(s, static_cast<uint32_t>(body.size()));
    at += body.size();
  }
  for (const auto& t : tables) s += t.second;
  return s;
}

// A CFF INDEX with one-byte offsets.
std::string cffIndex(const std::vector<std::string>& items) {
  std::string s;
  put16(s, static_cast<uint32_t>(items.size()));
  if (items.empty()) return s;
  s.push_back(1);
  size_t off = 1;
  s.push_back(static_cast<char>(off));
  for (const std::string& i : items) {
    off += i.size();
    s.push_back(static_cast<char>(off));
  }
  for (const std::string& i : items) s += i;
  return s;
}

// A name-keyed CFF font of three glyphs named by charset format 0:
// .notdef, then `names` (custom strings) and the standard string "one".
std::string cffFont(const std::vector<std::string>& names) {
  std::string header = {1, 0, 4, 1};
  std::string nameIndex = cffIndex({"F"});
  auto operand = [](uint32_t v) {
    std::string s(1, static_cast<char>(29));
    put32(s, v);
    return s;
  };
  // The Top DICT's size is fixed (5-byte operands), so offsets are known.
  size_t topSize = 2 + 1 + 2 + (5 + 1) * 2;
  std::string strings = cffIndex(names);
  std::string subrs = cffIndex({});
  size_t charStringsAt = header.size() + nameIndex.size() + topSize + strings.size() + subrs.size();
  std::vector<std::string> glyphs(names.size() + 2, std::string(1, '\x0e'));
  std::string charStrings = cffIndex(glyphs);
  size_t charsetAt = charStringsAt + charStrings.size();
  std::string top = operand(static_cast<uint32_t>(charsetAt)) + "\x0f" +
                    operand(static_cast<uint32_t>(charStringsAt)) + "\x11";
  std::string charset(1, '\0');
  for (size_t i = 0; i < names.size(); ++i) put16(charset, static_cast<uint32_t>(391 + i));
  put16(charset, 18);  // "one"
  return header + nameIndex + cffIndex({top}) + strings + subrs + charStrings + charset;
}

std::string trueTypeFont(size_t base = 0) {
  std::string f4 = format4({
      {0x41, 0x43, static_cast<uint16_t>(10 - 0x41), {}},        // A-C: glyphs 10-12
      {0x2F49, 0x2F49, static_cast<uint16_t>(30 - 0x2F49), {}},  // radical ⽉
      {0x5E74, 0x5E75, 0, {20, 0}},                              // 年 by array; 0 is none
      {0x6708, 0x6708, static_cast<uint16_t>(30 - 0x6708), {}},  // 月, same glyph
      {0xE000, 0xE000, static_cast<uint16_t>(31 - 0xE000), {}},  // private use only
      {0xFFFF, 0xFFFF, 1, {}},
  });
  std::string f12 = format12({{0x2000B, 0x2000B, 40}});
  std::string cmap =
      cmapTable({{{3, 1}, f4}, {{3, 10}, f12}, {{1, 0}, format12({{0x42, 0x42, 41}})}});
  std::vector<uint16_t> indices(45, 0);
  indices[10] = 258;  // the cmap's reading wins over a name
  indices[41] = 259;
  indices[42] = 260;
  indices[43] = 36;  // the Macintosh standard name "A"
  std::string post = postTable(indices, {"zero", "uni4E2D", "u2000B.vert"});
  return sfnt({{"cmap", cmap}, {"post", post}}, base);
}

TEST(FontProgram, TrueTypeCmapReversedThenGlyphNames) {
  std::vector<std::string> texts = glyphTexts(trueTypeFont());
  ASSERT_GE(texts.size(), 43u);
  struct {
    size_t gid;
    const char* text;
  } cases[] = {
      {0, ""},
      {10, "A"},
      {12, "C"},
      {20, "\xE5\xB9\xB4"},      // 年
      {30, "\xE6\x9C\x88"},      // 月, not the radical
      {31, "\xEE\x80\x80"},      // U+E000 when alone
      {40, "\xF0\xA0\x80\x8B"},  // U+2000B by format 12
      {41, "\xE4\xB8\xAD"},      // platform 1 is no Unicode: the name 中 counts
      {42, "\xF0\xA0\x80\x8B"},
      {43, "A"},  // a Macintosh standard name
      {44, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(texts[c.gid], c.text) << "glyph " << c.gid;
}

TEST(FontProgram, CFFCharsetNamesAndCollections) {
  std::vector<std::string> texts = glyphTexts(cffFont({"uni5E74", "uni6708"}));
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[1], "\xE5\xB9\xB4");
  EXPECT_EQ(texts[2], "\xE6\x9C\x88");
  EXPECT_EQ(texts[3], "1");
  // An OpenType font's CFF table, and a collection's first font.
  std::string otf = sfnt({{"CFF ", cffFont({"uni4E2D"})}});
  otf.replace(0, 4, "OTTO");
  EXPECT_EQ(glyphTexts(otf).at(1), "\xE4\xB8\xAD");
  std::string ttc = "ttcf";
  put32(ttc, 0x00010000);
  put32(ttc, 1);
  put32(ttc, 16);
  EXPECT_EQ(glyphTexts(ttc + trueTypeFont(16)), glyphTexts(trueTypeFont()));
}

TEST(FontProgram, DamagedProgramsGiveLessNeverMore) {
  for (const std::string& font : {trueTypeFont(), cffFont({"uni5E74", "uni6708"})}) {
    std::vector<std::string> whole = glyphTexts(font);
    for (size_t n = 0; n < font.size(); ++n) {
      std::vector<std::string> part = glyphTexts(font.substr(0, n));
      for (size_t g = 0; g < part.size(); ++g) {
        if (!part[g].empty()) {
          EXPECT_EQ(part[g], whole.at(g)) << "cut at " << n;
        }
      }
    }
    for (size_t i = 0; i < font.size(); ++i) {
      std::string bad = font;
      bad[i] = static_cast<char>(~bad[i]);
      glyphTexts(bad);  // must only end, within the bounds
    }
  }
  EXPECT_TRUE(glyphTexts("").empty());
  EXPECT_TRUE(glyphTexts("not a font at all").empty());
}

TEST(FontProgram, HostileTablesAreCapped) {
  // Every code point to consecutive glyphs, and thousands of overlapping
  // full-range segments: both bounded.
  std::string huge12 = format12({{1, 0x10FFFF, 1}});
  std::vector<Segment> segs(8000, Segment{0, 0xFFFE, 1, {}});
  segs.push_back({0xFFFF, 0xFFFF, 1, {}});
  std::string font = sfnt({{"cmap", cmapTable({{{3, 10}, huge12}, {{3, 1}, format4(segs)}})}});
  std::vector<std::string> texts = glyphTexts(font);
  EXPECT_LE(texts.size(), kMaxGlyphs);
  ASSERT_GT(texts.size(), 2u);
  EXPECT_EQ(texts[1], "\x01");
  // A directory claiming 65535 tables past the end of the data.
  std::string many;
  put32(many, 0x00010000);
  put16(many, 0xFFFF);
  many.append(6, '\0');
  EXPECT_TRUE(glyphTexts(many).empty());
}

// Fonts made by fontTools (the fuzzer's seeds): a WenQuanYi subset read by
// its cmap, the same with glyph names only, and a CFF font bare and wrapped.
TEST(FontProgram, FontToolsFonts) {
  const std::string dir = std::string(TALLYBOX_SOURCE_DIR) + "/tests/fuzz/seeds/font_program/";
  auto read = [&](const char* name) {
    std::ifstream in(dir + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto joined = [](const std::vector<std::string>& texts) {
    std::multiset<std::string> out(texts.begin(), texts.end());
    out.erase("");
    return out;
  };
  const std::multiset<std::string> wqy = {"1", "\xC2\xA5", "\xE5\xB9\xB4", "\xE6\x9C\x88",
                                          "\xE6\x97\xA5"};  // 1 ¥ 年 月 日
  EXPECT_EQ(joined(glyphTexts(read("wqy_cmap.ttf"))), wqy);
  EXPECT_EQ(joined(glyphTexts(read("wqy_post_names.ttf"))), wqy);
  const std::vector<std::string> cff = {"", "\xE5\xB9\xB4", "\xE6\x9C\x88", "\xF0\xA0\x80\x8B",
                                        "\xC2\xA5"};
  EXPECT_EQ(glyphTexts(read("seed_bare.cff")), cff);
  EXPECT_EQ(glyphTexts(read("seed_cff.otf")), cff);
}

// A Type0 font with no ToUnicode and an Identity ordering reads its codes
// through the embedded program, CIDs through a CIDToGIDMap stream.
TEST(FontProgram, Type0WithoutUnicodeMapReadsTheProgram) {
  testing::PDFBuilder b;
  int catalog = b.reserve();
  int tree = b.reserve();
  std::string program = trueTypeFont();
  int file = b.addStream(program);
  std::string cidToGid;
  for (uint32_t gid : {0u, 20u, 30u, 10u}) put16(cidToGid, gid);  // CIDs 1-3
  int map = b.addStream(cidToGid);
  int descriptor = b.add("<< /Type /FontDescriptor /FontName /X /Flags 4 /FontFile2 " +
                         testing::ref(file) + " >>");
  int cidFont = b.add(
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
      testing::ref(descriptor) + " /CIDToGIDMap " + testing::ref(map) + " >>");
  int font = b.add(
      "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H "
      "/DescendantFonts [" +
      testing::ref(cidFont) + "] >>");
  int page = b.add("<< /Type /Page /Parent " + testing::ref(tree) + " /Contents " +
                   testing::ref(b.addStream("BT /F1 10 Tf 72 700 Td <0001000200030004> Tj ET")) +
                   " /Resources << /Font << /F1 " + testing::ref(font) + " >> >> >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + testing::ref(tree) + " >>");
  b.set(tree,
        "<< /Type /Pages /Kids [" + testing::ref(page) + "] /Count 1 /MediaBox [0 0 595 842] >>");
  auto text = extractPDFText(testing::writeTestFile("program_font.pdf", b.build(catalog)));
  ASSERT_TRUE(text.ok()) << text.error();
  // CID 4 lies past the map: its raw bytes pass through, as before.
  EXPECT_EQ(text.value(), std::string("\n\xE5\xB9\xB4\xE6\x9C\x88"
                                      "A\x00\x04",
                                      10));
}

}  // namespace
}  // namespace tallybox::pdf
