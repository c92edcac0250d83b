#include "xlsx/cell_value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/utf8.h"

namespace tallybox::xlsx {

namespace {

// Spreadsheet programs keep 15 significant decimal digits.
constexpr int kMaxDigits = 15;

bool isHex(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// True when `s` holds "_xHHHH_" at byte `i`.
bool escapeAt(std::string_view s, size_t i) {
  if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return false;
  for (size_t k = i + 2; k < i + 6; ++k) {
    if (!isHex(s[k])) return false;
  }
  return true;
}

void appendEscape(char32_t c, std::string* out) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "_x%04X_", static_cast<unsigned>(c));
  out->append(buf);
}

}  // namespace

std::optional<std::string> numberText(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  if (value == 0) return std::string("0");
  char buf[64];
  // The fewest significant digits that read back as `value`, capped at 15.
  int digits = 1;
  for (; digits <= kMaxDigits; ++digits) {
    const auto r =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, digits - 1);
    double back = 0;
    std::from_chars(buf, r.ptr, back);
    if (back == value) break;
    if (digits == kMaxDigits) {
      // Needs more digits than a sheet keeps: take the 15-digit rounding,
      // whose own shortest form drops its trailing zeros (0.3, not 0.300...).
      value = back;
      digits = 0;
    }
  }
  const auto sci =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, digits - 1);
  const std::string_view sciText(buf, static_cast<size_t>(sci.ptr - buf));
  const int exponent = std::stoi(std::string(sciText.substr(sciText.find('e') + 1)));
  // Plain decimals read best in a spreadsheet; an exponent only for
  // magnitudes whose plain form would be mostly zeros.
  if (exponent < -5 || exponent >= kMaxDigits) return std::string(sciText);
  const int decimals = digits - 1 - exponent > 0 ? digits - 1 - exponent : 0;
  const auto fixed =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return std::string(buf, fixed.ptr);
}

std::string cellText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t len = 1;
    const char32_t c = core::decodeUTF8(text, i, &len);
    const bool control = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
    if (control || c == 0xFFFE || c == 0xFFFF) {
      appendEscape(c, &out);
    } else if (escapeAt(text, i)) {
      out.append("_x005F_");
    } else if (c == 0xFFFD && len == 1) {
      core::appendUTF8(c, &out);  // an invalid byte becomes U+FFFD
    } else {
      out.append(text.substr(i, len));  // already valid UTF-8
    }
    i += len;
  }
  return out;
}

}  // namespace tallybox::xlsx
