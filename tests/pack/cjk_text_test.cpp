#include "pack/cjk_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallybox::pack {
namespace {

TEST(CJKTextTest, ShowsEachCharacterByItsCodeOrAQuestionMark) {
  const struct {
    std::string text;
    std::string hex;
  } cases[] = {
      {"", "<>"},
      {"A 1", "<004100200031>"},
      {"发票号码", "<53D1796853F77801>"},
      {"（续）：", "<FF087EEDFF09FF1A>"},
      // The yen sign as the full-width one the first supplement holds.
      {"¥106.00", "<FFE5003100300036002E00300030>"},
      // Past U+FFFF, a private-use character, an invalid byte.
      {"a😀b", "<0061003F0062>"},
      {"\xEE\x80\x80", "<003F>"},
      {"x\xFFy", "<0078003F0079>"},
  };
  for (const auto& c : cases) EXPECT_EQ(showableHex(c.text), c.hex) << c.text;
}

TEST(CJKTextTest, MeasuresLatinProportionallyAndTheRestFullWidth) {
  EXPECT_DOUBLE_EQ(textWidth("", 10), 0);
  EXPECT_DOUBLE_EQ(textWidth("A", 10), 6.84);
  EXPECT_DOUBLE_EQ(textWidth("2024", 10), 4 * 4.62);
  EXPECT_DOUBLE_EQ(textWidth("发票", 10), 20);
  EXPECT_DOUBLE_EQ(textWidth("¥", 10), 10);
  EXPECT_DOUBLE_EQ(textWidth("😀", 10), textWidth("?", 10));
}

TEST(CJKTextTest, FitsTextByCuttingItWithAnEllipsis) {
  EXPECT_EQ(fitText("深圳市云帆科技有限公司", 10, 110), "深圳市云帆科技有限公司");
  const std::string cut = fitText("深圳市云帆科技有限公司", 10, 55);
  EXPECT_EQ(cut, "深圳市云…");
  EXPECT_LE(textWidth(cut, 10), 55);
  EXPECT_EQ(fitText("深圳", 10, 5), "…");
}

TEST(CJKTextTest, WrapsBetweenCharactersAndKeepsLatinWordsWhole) {
  const struct {
    std::string text;
    double width;
    size_t maxLines;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 50, 2, {""}},
      {"短", 50, 2, {"短"}},
      {"深圳市南山区前海航空服务有限公司", 60, 3, {"深圳市南山区", "前海航空服务", "有限公司"}},
      {"深圳市南山区前海航空服务有限公司", 60, 2, {"深圳市南山区", "前海航空服…"}},
      {"Northwind Trading Ltd.", 60, 3, {"Northwind", "Trading Ltd."}},
      {"Check; Print from an OFD reader", 80, 3, {"Check; Print from", "an OFD reader"}},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> lines = wrapText(c.text, 10, c.width, c.maxLines);
    EXPECT_EQ(lines, c.lines) << c.text;
    for (const std::string& line : lines) EXPECT_LE(textWidth(line, 10), c.width) << line;
  }
}

}  // namespace
}  // namespace tallybox::pack
