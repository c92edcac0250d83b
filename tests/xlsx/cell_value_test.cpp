#include "xlsx/cell_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "xlsx/cell_ref.h"
#include "xlsx/relationships.h"
#include "xlsx/workbook.h"

namespace tallybox::xlsx {
namespace {

TEST(NumberText, ShortestFormWithAtMost15Digits) {
  const struct {
    double In;
    const char* Out;
  } cases[] = {
      {106.00, "106"},
      {58.50, "58.5"},
      {0, "0"},
      {-0.0, "0"},
      {1234.5, "1234.5"},
      {0.1 + 0.2, "0.3"},  // 17 digits to round-trip; a sheet keeps 15
      {1e6, "1000000"},
      {-42.25, "-42.25"},
      {0.001, "0.001"},
      {123456789012.34, "123456789012.34"},
      {1.0 / 3, "0.333333333333333"},
      {1e20, "1e+20"},
      {1.5e-7, "1.5e-07"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numberText(c.In), std::optional<std::string>(c.Out)) << c.In;
  }
  EXPECT_FALSE(numberText(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(numberText(std::numeric_limits<double>::infinity()));
}

TEST(CellText, KeepsTextAndEscapesWhatXMLCannotCarry) {
  const struct {
    std::string In;
    std::string Out;
  } cases[] = {
      {"24320000000000000001", "24320000000000000001"},
      {"北京某某科技有限公司", "北京某某科技有限公司"},
      {"tab\tand\nline", "tab\tand\nline"},
      {std::string("nul\0bell\x07", 9), "nul_x0000_bell_x0007_"},
      {"\xEF\xBF\xBE", "_xFFFE_"},
      {"_x0041_", "_x005F_x0041_"},
      {"_x41_ stays", "_x41_ stays"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(cellText(c.In), c.Out) << c.In;
}

TEST(CellRef, NamesAndParsesReferences) {
  const struct {
    uint32_t Column;
    const char* Name;
  } names[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {703, "AAA"}, {16384, "XFD"}};
  for (const auto& n : names) {
    EXPECT_EQ(columnName(n.Column), n.Name);
    auto ref = parseCellRef(std::string(n.Name) + "7");
    ASSERT_TRUE(ref) << n.Name;
    EXPECT_EQ(ref->Column, n.Column);
    EXPECT_EQ(ref->Row, 7u);
  }
  auto abs = parseCellRef("$g$1048576");
  ASSERT_TRUE(abs);
  EXPECT_EQ(abs->Column, 7u);
  EXPECT_EQ(abs->Row, 1048576u);
  for (const char* bad : {"", "A0", "A1048577", "XFE1", "AAAAA1", "A1x", "1A", "A-1", "$"}) {
    EXPECT_FALSE(parseCellRef(bad)) << bad;
  }
}

TEST(Relationships, ResolvesTargetsAgainstTheSourcePart) {
  const struct {
    const char* Source;
    const char* Target;
    const char* Part;
  } cases[] = {
      {"xl/workbook.xml", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"xl/workbook.xml", "/xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"xl/workbook.xml", "./worksheets/../worksheets/s.xml", "xl/worksheets/s.xml"},
      {"xl/worksheets/sheet1.xml", "../drawings/d1.xml", "xl/drawings/d1.xml"},
      {"", "xl/workbook.xml", "xl/workbook.xml"},
      {"xl/workbook.xml", "../../outside.xml", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveTarget(c.Source, c.Target), c.Part) << c.Target;
  EXPECT_EQ(relationshipsPartFor(""), "_rels/.rels");
  EXPECT_EQ(relationshipsPartFor("xl/workbook.xml"), "xl/_rels/workbook.xml.rels");
}

TEST(UTF16Length, CountsCodeUnits) {
  EXPECT_EQ(utf16Length("abc"), 3u);
  EXPECT_EQ(utf16Length("报销汇总台账"), 6u);      // 3 bytes each, 1 unit each
  EXPECT_EQ(utf16Length("\xF0\x9F\x98\x80"), 2u);  // outside the BMP: a surrogate pair
  EXPECT_EQ(utf16Length("\xFF\xFE"), 2u);          // invalid bytes count one each
}

}  // namespace
}  // namespace tallybox::xlsx
