#include "pdf/cmap.h"

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/cmap_predefined.h"

namespace tallybox::pdf {
namespace {

const char kToUnicode[] = R"(/CIDInit /ProcSet findresource begin
12 dict begin begincmap
/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def
/CMapName /Adobe-Identity-UCS def /CMapType 2 def
2 begincodespacerange
<00> <7F>
<8000> <FFFF>
endcodespacerange
4 beginbfchar
<41> <0061>
<8001> <53D1 7968>
<8002> <D83D DE00>
<8003> /Euro
endbfchar
3 beginbfrange
<20> <22> <0030>
<9000> <9002> [<4E00> <4E8C> <4E09>]
<A000> <A0FF> <00FF>
endbfrange
endcmap CMapName currentdict /CMap defineresource pop end end
)";

std::string unicodeOf(const CMap& m, uint32_t value, int bytes) {
  auto t = m.unicode({value, bytes});
  return t ? *t : "<none>";
}

TEST(CMapParseTest, ToUnicodeMappings) {
  CMap m = CMap::parse(kToUnicode);
  struct Case {
    uint32_t value;
    int bytes;
    std::string text;
  } cases[] = {
      {0x41, 1, "a"},
      {0x8001, 2, "\xE5\x8F\x91\xE7\xA5\xA8"},  // 发票: two characters for one code
      {0x8002, 2, "\xF0\x9F\x98\x80"},          // surrogate pair
      {0x8003, 2, "\xE2\x82\xAC"},              // a glyph name as target
      {0x20, 1, "0"},
      {0x22, 1, "2"},
      {0x23, 1, "<none>"},
      {0x9000, 2, "\xE4\xB8\x80"},  // 一
      {0x9002, 2, "\xE4\xB8\x89"},  // 三
      {0xA001, 2, "\xC4\x80"},      // U+0100: the range runs past one byte
      {0x0041, 2, "a"},             // same value, other length: accepted
      {0x7000, 2, "<none>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unicodeOf(m, c.value, c.bytes), c.text) << std::hex << c.value;
  }
}

TEST(CMapParseTest, CodespaceSplitsMixedLengths) {
  CMap m = CMap::parse(kToUnicode);
  std::string bytes("A\x80\x01\x42\xff", 5);
  CharCode a = m.nextCode(bytes, 0);
  CharCode b = m.nextCode(bytes, 1);
  CharCode c = m.nextCode(bytes, 3);
  CharCode d = m.nextCode(bytes, 4);  // a lead byte cut off at the end
  EXPECT_EQ(a.bytes, 1);
  EXPECT_EQ(b.bytes, 2);
  EXPECT_EQ(b.value, 0x8001u);
  EXPECT_EQ(c.value, 0x42u);
  EXPECT_EQ(d.bytes, 1);
  EXPECT_EQ(d.value, 0xFFu);
}

TEST(CMapParseTest, CidRangesAndUseCMapName) {
  CMap m = CMap::parse(
      "/GBK-EUC-H usecmap /WMode 1 def 1 begincodespacerange <0000> <FFFF> endcodespacerange "
      "3 begincidrange <0000> <FFFF> 1 <0100> <01FF> 500 <0180> <0280> 900 endcidrange "
      "1 begincidchar <0150> 7 endcidchar");
  EXPECT_EQ(m.useCMapName(), "GBK-EUC-H");
  EXPECT_EQ(m.wmode(), 1);
  // Where definitions overlap, the later one wins.
  struct Case {
    uint32_t code;
    uint32_t cid;
  } cases[] = {{0x0150, 7},    {0x0101, 501},   {0x017F, 627}, {0x0180, 900},
               {0x0280, 1156}, {0x0281, 0x282}, {0x0000, 1},   {0xFFFF, 0x10000}};
  for (const Case& c : cases) EXPECT_EQ(m.cid({c.code, 2}), c.cid) << std::hex << c.code;
  EXPECT_EQ(m.cid({0x41, 1}), std::nullopt);
}

// A wide range overlaid by many small ones stays one binary search per
// lookup (the walk over overlapping ranges used to be linear).
TEST(CMapParseTest, OverlaidRangesStayFast) {
  std::string text = "1 begincidrange <00000000> <FFFFFFFF> 0 endcidrange\n";
  text += "1 begincidrange\n";
  for (uint32_t i = 0; i < 50000; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "<%08X> <%08X> %u\n", i * 4, i * 4 + 1, i);
    text += line;
  }
  text += "endcidrange";
  CMap m = CMap::parse(text);
  uint64_t sum = 0;
  for (uint32_t code = 0; code < 400000; ++code) sum += m.cid({code, 4}).value_or(0);
  EXPECT_EQ(m.cid({8, 4}), 2u);
  EXPECT_EQ(m.cid({10, 4}), 10u);
  EXPECT_GT(sum, 0u);
}

// Damaged CMaps keep what can be read and never loop, recurse or expand
// absurd ranges.
TEST(CMapParseTest, MalformedInputNeverFails) {
  const std::string cases[] = {
      "",
      "begincodespacerange",
      "1 beginbfchar <41",
      "1 beginbfchar <41> endbfchar",
      "1 beginbfrange <41> [<0041> <0042> endbfrange",
      "1 beginbfrange <0000> <FFFFFFFF> <0041> endbfrange",
      "1 beginbfrange <FFFFFFFF> <00000000> <0041> endbfrange",
      "1 beginbfrange <0000000000> <0000000001> <0041> endbfrange",
      "((((((( unbalanced string",
      "<< << << /A [ [ [ { { {",
      "1 begincidrange <00> <FF> 99999999999999999999 endcidrange",
      std::string("\0\0\0<\xff>\xff", 8),
  };
  for (const std::string& text : cases) {
    CMap m = CMap::parse(text);
    (void)m.unicode({0x41, 1});
    (void)m.cid({0x41, 1});
    if (!text.empty()) {
      EXPECT_GE(m.nextCode(text, 0).bytes, 1);
    }
  }
  CMap huge = CMap::parse("1 beginbfrange <00000000> <FFFFFFFF> <0041> endbfrange");
  EXPECT_EQ(unicodeOf(huge, 0x00000001, 4), "B");
}

// One code mapped to 100,000 characters would make every shown string
// enormous; targets are cut to 256 UTF-16 units.
TEST(CMapParseTest, OverlongTargetIsCut) {
  std::string target;
  for (int i = 0; i < 100000; ++i) target += "0041";
  CMap m = CMap::parse("1 beginbfchar <01> <" + target + "> endbfchar");
  EXPECT_EQ(unicodeOf(m, 0x01, 1), std::string(256, 'A'));
}

// Mutated copies of a valid CMap (bytes changed, cut short, spliced): every
// one parses and answers lookups.
TEST(CMapParseTest, MutatedInputNeverCrashes) {
  const std::string base = kToUnicode;
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 2000; ++round) {
    std::string text = base;
    int edits = 1 + static_cast<int>(next() % 8);
    for (int e = 0; e < edits; ++e) {
      size_t at = next() % text.size();
      switch (next() % 3) {
        case 0:
          text[at] = "<>[]()/%0F \n"[next() % 13];
          break;
        case 1:
          text.resize(at + 1);
          break;
        default:
          text.insert(at, text.substr(next() % text.size(), next() % 40));
      }
    }
    CMap m = CMap::parse(text);
    for (uint32_t v : {0x41u, 0x8001u, 0x9001u, 0xA010u}) {
      (void)m.unicode({v, v > 0xFF ? 2 : 1});
      (void)m.cid({v, 2});
    }
    for (size_t pos = 0; pos < text.size();
         pos += static_cast<size_t>(m.nextCode(text, pos).bytes)) {
    }
  }
}

TEST(CMapParseTest, MissingEndKeywordDoesNotSwallowLaterSections) {
  CMap m = CMap::parse("1 beginbfchar <01> <0041>\n1 beginbfrange <02> <03> <0061> endbfrange");
  EXPECT_EQ(unicodeOf(m, 0x01, 1), "A");
  EXPECT_EQ(unicodeOf(m, 0x03, 1), "b");
}

TEST(PredefinedCMapTest, GB1CMapsToUnicode) {
  struct Case {
    const char* cmap;
    std::string bytes;
    uint32_t cid;
    uint32_t unicode;
  } cases[] = {
      {"GBK-EUC-H", "\xB7\xA2", 0, 0x53D1},        // 发 (GB2312 row)
      {"GBK-EUC-H", "\x81\x40", 0, 0x4E02},        // 丂 (GBK extension)
      {"GB-EUC-H", "\xC6\xB1", 0, 0x7968},         // 票
      {"GBK-EUC-V", "\xA1\xA3", 0, 0x3002},        // 。 vertical form keeps its text
      {"GBK2K-H", "\x81\x30\x84\x36", 0, 0x00A5},  // four-byte code
      {"UniGB-UCS2-H", "\x53\xD1", 0, 0x53D1},
      {"GBK-EUC-H", " ", 0, 0x20},  // CID 7716: Adobe says EN SPACE; text wants a space
  };
  for (const Case& c : cases) {
    auto m = predefinedCMap(c.cmap);
    ASSERT_NE(m, nullptr) << c.cmap;
    CharCode code = m->nextCode(c.bytes, 0);
    EXPECT_EQ(code.bytes, static_cast<int>(c.bytes.size())) << c.cmap;
    auto cid = m->cid(code);
    ASSERT_TRUE(cid.has_value()) << c.cmap << " code " << std::hex << code.value;
    EXPECT_EQ(adobeGB1ToUnicode(*cid), c.unicode) << c.cmap << " cid " << *cid;
  }
  EXPECT_EQ(predefinedCMap("GBK-EUC-H"), predefinedCMap("GBK-EUC-H"));  // cached
  EXPECT_EQ(predefinedCMap("No-Such-CMap"), nullptr);
  EXPECT_EQ(predefinedCMap("Identity-V")->wmode(), 1);
  EXPECT_EQ(predefinedCMap("UniGB-UCS2-V")->wmode(), 1);
}

TEST(PredefinedCMapTest, ConcurrentFirstUseBuildsOneCMap) {
  const char* names[] = {"GBK2K-V", "GBK2K-H", "UniGB-UTF16-V", "GBT-EUC-V"};
  std::vector<std::shared_ptr<const CMap>> seen(16);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, &names, i] { seen[i] = predefinedCMap(names[i % 4]); });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < seen.size(); ++i) {
    ASSERT_NE(seen[i], nullptr);
    EXPECT_EQ(seen[i], predefinedCMap(names[i % 4]));
  }
}

}  // namespace
}  // namespace tallybox::pdf
