#include "invoice/capital_amount.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tallybox::invoice {
namespace {

constexpr int64_t kRejected = -1;

struct Case {
  const char* text;
  int64_t fen;  // kRejected: not a well-formed amount
};

const Case kCases[] = {
    // Totals as invoices print them.
    {"贰佰陆拾肆圆整", 26400},
    {"壹佰零陆圆整", 10600},
    {"叁佰壹拾捌圆陆角", 31860},
    {"壹万零伍拾元伍角叁分", 1005053},
    {"贰仟零陆拾圆整", 206000},
    {"壹仟零陆拾圆整", 106000},
    {"伍万肆仟柒佰陆拾叁圆捌角捌分", 5476388},
    {"壹拾万叁仟圆整", 10300000},
    {"壹拾万零伍佰圆整", 10050000},
    {"壹佰万零伍拾圆整", 100005000},
    {"壹亿零伍佰圆整", 10000050000},
    {"贰亿叁仟万圆整", 23000000000},
    {"玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖圆玖角玖分", 99999999999999},
    // Quota invoices' face values, and the forms a cashier may use.
    {"贰拾元", 2000},
    {"拾元", 1000},
    {"拾伍圆整", 1500},
    {"伍元", 500},
    {"壹佰圆正", 10000},
    {"壹佰圆零伍分", 10005},
    {"壹佰圆伍分", 10005},
    {"壹佰圆伍角整", 10050},
    {"伍角", 50},
    {"零圆伍角", 50},
    {"叁分", 3},
    // Variant forms.
    {"贰佰陆拾肆圓整", 26400},
    {"壹萬圆整", 1000000},
    {"参佰圆整", 30000},
    {"陸拾圆整", 6000},
    // A zero skipped or put where none belongs, units out of order, two
    // numerals or two units in a row: what a misread numeral leaves.
    {"壹仟伍圆整", kRejected},
    {"壹仟零伍佰圆整", kRejected},
    {"壹拾万零叁仟圆整", kRejected},
    {"壹佰拾圆整", kRejected},
    {"拾佰圆整", kRejected},
    {"壹贰圆整", kRejected},
    {"壹拾拾圆整", kRejected},
    {"伍拾壹拾圆整", kRejected},
    {"零伍圆整", kRejected},
    {"壹佰零圆整", kRejected},
    {"壹佰圆零零伍分", kRejected},
    {"壹仟圆伍分整", kRejected},
    {"壹佰圆伍", kRejected},
    {"壹拾万亿圆", kRejected},
    {"壹万亿圆", kRejected},
    {"壹万贰万圆", kRejected},
    {"壹佰圆圆", kRejected},
    // Not amounts at all.
    {"", kRejected},
    {"整", kRejected},
    {"圆整", kRejected},
    {"零圆", kRejected},
    {"零圆整", kRejected},
    {"壹佰", kRejected},
    {"元", kRejected},
    {"见清单", kRejected},
};

TEST(CapitalAmountTest, Table) {
  for (const Case& c : kCases) {
    const std::optional<int64_t> fen = parseCapitalAmount(std::string_view(c.text));
    EXPECT_EQ(fen.value_or(kRejected), c.fen) << c.text;
  }
}

TEST(CapitalAmountTest, AmountCharactersAreTheNumeralsUnitsAndTheirVariants) {
  for (char32_t c : std::u32string(U"零壹贰叁肆伍陆柒捌玖拾佰仟万亿圆元角分整正圓萬億陸貳參参")) {
    EXPECT_TRUE(isCapitalAmountChar(c)) << static_cast<uint32_t>(c);
  }
  for (char32_t c : std::u32string(U"一二十百千⊗写额1 ")) {
    EXPECT_FALSE(isCapitalAmountChar(c)) << static_cast<uint32_t>(c);
  }
}

}  // namespace
}  // namespace tallybox::invoice
