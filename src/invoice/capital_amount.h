// Amounts written in Chinese capital numerals, as invoices print their total
// a second time (价税合计（大写）贰佰陆拾肆圆整) and quota invoices print their
// face value (贰拾元): a reading of the total independent of its figures.
#ifndef TALLYBOX_INVOICE_CAPITAL_AMOUNT_H_
#define TALLYBOX_INVOICE_CAPITAL_AMOUNT_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace tallybox::invoice {

// Whether `c` may be part of a capital-numeral amount: the numerals 零 to
// 玖, the units 拾 佰 仟 万 亿, 圆 元 角 分, 整 正, and their traditional or
// variant forms (圓 萬 億 陸 貳 參 参).
bool isCapitalAmountChar(char32_t c);

// The amount in fen that `text` (UTF-8, nothing but the amount) spells, when
// it is spelt the one way a cashier may write it: the integer part in the
// standard form (units falling from 亿 to the ones, exactly one 零 wherever
// digits are skipped inside the number and none elsewhere, 壹拾 or a leading
// bare 拾) followed by 圆 or 元; then 角 and 分, 零 before a lone 分
// optional; then optionally 整 or 正 unless it ends in 分. An amount below one
// yuan may leave out its integer part (伍角, 零圆伍角). Variant forms count
// as their standard ones. nullopt for anything else (a misread numeral that
// breaks the form, a missing unit, 0, more than 9999 亿). Pure.
std::optional<int64_t> parseCapitalAmount(std::u32string_view text);
std::optional<int64_t> parseCapitalAmount(std::string_view text);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_CAPITAL_AMOUNT_H_
