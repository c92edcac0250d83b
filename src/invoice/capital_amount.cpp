#include "invoice/capital_amount.h"

#include <array>
#include <string>

#include "core/utf8.h"

namespace tallybox::invoice {
namespace {

constexpr std::u32string_view kNumerals = U"零壹贰叁肆伍陆柒捌玖";
constexpr std::u32string_view kSmallUnits = U"拾佰仟";  // 10, 100, 1000
constexpr char32_t kYuan = U'圆';
constexpr char32_t kWhole = U'整';
// Beyond this many 亿 the number would need a unit above 亿.
constexpr int64_t kMaxYi = 9999;

// Variant forms and their standard ones. 参 is the simplified form of 參,
// the old capital for three, and what OCR often reads 叁 as.
constexpr std::array<std::pair<char32_t, char32_t>, 9> kVariants = {{
    {U'元', U'圆'},
    {U'圓', U'圆'},
    {U'正', U'整'},
    {U'萬', U'万'},
    {U'億', U'亿'},
    {U'陸', U'陆'},
    {U'貳', U'贰'},
    {U'參', U'叁'},
    {U'参', U'叁'},
}};

char32_t standardForm(char32_t c) {
  for (const auto& [variant, standard] : kVariants) {
    if (c == variant) return standard;
  }
  return c;
}

int numeral(char32_t c) {
  const size_t i = kNumerals.find(c);
  return i == std::u32string_view::npos ? -1 : static_cast<int>(i);
}

int smallUnit(char32_t c) {
  switch (c) {
    case U'拾':
      return 10;
    case U'佰':
      return 100;
    case U'仟':
      return 1000;
    default:
      return 0;
  }
}

// The value of an integer part read without regard to its form: the
// canonical spelling of that value is compared with it afterwards, which
// catches every misplaced unit or 零. nullopt where no value can be read.
std::optional<int64_t> looseInteger(std::u32string_view s) {
  int64_t yi = -1, wan = -1, section = 0;
  int pending = -1;
  for (size_t i = 0; i < s.size(); ++i) {
    const char32_t c = s[i];
    const int d = numeral(c);
    if (d >= 0) {
      if (pending >= 0) return std::nullopt;  // two numerals without a unit
      if (d > 0) pending = d;
      continue;
    }
    if (const int u = smallUnit(c)) {
      int n = pending;
      if (n < 0) {
        if (u != 10 || i != 0) return std::nullopt;
        n = 1;  // a leading bare 拾
      }
      section += n * u;
      pending = -1;
      continue;
    }
    const int64_t v = section + (pending > 0 ? pending : 0);
    if (c == U'万' && v > 0 && wan < 0) {
      wan = v;
    } else if (c == U'亿' && v > 0 && v <= kMaxYi && yi < 0 && wan < 0) {
      yi = v;
    } else {
      return std::nullopt;
    }
    section = 0;
    pending = -1;
  }
  const int64_t rest = section + (pending > 0 ? pending : 0);
  return (yi > 0 ? yi * 100000000 : 0) + (wan > 0 ? wan * 10000 : 0) + rest;
}

// The standard spelling of `value` (above 0): units from the top, one 零
// for any run of skipped digits that a lower non-zero digit follows, the
// zeros at the bottom of a 万 or 亿 group carrying no 零 past its unit.
std::u32string canonicalInteger(int64_t value) {
  std::array<int, 12> digits{};
  int top = 0;
  for (int p = 0; value > 0 && p < 12; ++p, value /= 10) {
    digits[p] = static_cast<int>(value % 10);
    if (digits[p] != 0) top = p;
  }
  std::u32string out;
  bool zero = false;
  for (int p = top; p >= 0; --p) {
    const int d = digits[p];
    if (d != 0) {
      if (zero) out += kNumerals[0];
      zero = false;
      out += kNumerals[d];
      if (p % 4 != 0) out += kSmallUnits[p % 4 - 1];
    } else if (!out.empty()) {
      zero = true;
    }
    if (p % 4 == 0 && p > 0) {
      const int group = digits[p] + digits[p + 1] * 10 + digits[p + 2] * 100 + digits[p + 3] * 1000;
      if (group != 0) {
        out += p == 8 ? U'亿' : U'万';
        zero = false;
      }
    }
  }
  return out;
}

bool integerIsStandard(std::u32string_view s, int64_t value) {
  const std::u32string canonical = canonicalInteger(value);
  if (s == canonical) return true;
  // 拾 alone for 壹拾 at the very start (拾元, 拾万元).
  return s.starts_with(U'拾') && canonical.size() == s.size() + 1 && canonical[0] == U'壹' &&
         std::u32string_view(canonical).substr(1) == s;
}

// The jiao and fen that `s` (what follows 圆, or the whole amount when it
// has no 圆) spells, tried against each of the hundred possibilities.
std::optional<int64_t> fraction(std::u32string_view s, bool hasYuan) {
  for (int j = 0; j <= 9; ++j) {
    for (int f = 0; f <= 9; ++f) {
      std::u32string jiao, fen;
      if (j > 0) jiao = std::u32string{kNumerals[j], U'角'};
      if (f > 0) fen = std::u32string{kNumerals[f], U'分'};
      const std::u32string base = jiao + fen;
      bool match = false;
      if (j == 0 && f == 0) {
        match = hasYuan && (s.empty() || s == std::u32string_view(&kWhole, 1));
      } else if (f == 0) {
        match = s == base || s == base + kWhole;
      } else {
        match = s == base || (j == 0 && s == kNumerals[0] + base);
      }
      if (match) return j * 10 + f;
    }
  }
  return std::nullopt;
}

}  // namespace

bool isCapitalAmountChar(char32_t c) {
  c = standardForm(c);
  return numeral(c) >= 0 || smallUnit(c) != 0 || c == U'万' || c == U'亿' || c == kYuan ||
         c == U'角' || c == U'分' || c == kWhole;
}

std::optional<int64_t> parseCapitalAmount(std::u32string_view text) {
  std::u32string s(text);
  for (char32_t& c : s) c = standardForm(c);
  const size_t yuan = s.find(kYuan);
  if (yuan != s.rfind(kYuan)) return std::nullopt;
  int64_t integer = 0;
  std::u32string_view rest = s;
  if (yuan != std::u32string::npos) {
    const std::u32string_view head = std::u32string_view(s).substr(0, yuan);
    rest.remove_prefix(yuan + 1);
    if (head != std::u32string_view(kNumerals.data(), 1)) {
      const std::optional<int64_t> v = looseInteger(head);
      if (!v || *v <= 0 || !integerIsStandard(head, *v)) return std::nullopt;
      integer = *v;
    }
  }
  const std::optional<int64_t> minor = fraction(rest, yuan != std::u32string::npos && integer > 0);
  if (!minor) return std::nullopt;
  const int64_t fen = integer * 100 + *minor;
  if (fen <= 0) return std::nullopt;
  return fen;
}

std::optional<int64_t> parseCapitalAmount(std::string_view text) {
  std::u32string s;
  for (size_t i = 0, len; i < text.size(); i += len) s += core::decodeUTF8(text, i, &len);
  return parseCapitalAmount(std::u32string_view(s));
}

}  // namespace tallybox::invoice
