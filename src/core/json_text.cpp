#include "core/json_text.h"

#include <charconv>
#include <cmath>

#include "core/utf8.h"

namespace tallybox::core {
namespace {

// ASCII written as it is: most of a document (numbers, folder names in
// Latin letters) is made of runs of these, copied whole.
constexpr bool plainASCII(char ch) {
  const auto b = static_cast<unsigned char>(ch);
  return b >= 0x20 && b < 0x80 && b != '"' && b != '\\' && b != '<' && b != '>' && b != '&';
}

}  // namespace

void appendJSONString(std::string_view s, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  out->push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    size_t end = i;
    while (end < s.size() && plainASCII(s[end])) ++end;
    if (end > i) {
      out->append(s.data() + i, end - i);
      i = end;
      continue;
    }
    size_t len;
    const char32_t c = decodeUTF8(s, i, &len);
    if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x2028 || c == 0x2029) {
      switch (c) {
        case '\n':
          *out += "\\n";
          break;
        case '\r':
          *out += "\\r";
          break;
        case '\t':
          *out += "\\t";
          break;
        default:
          *out += "\\u";
          out->push_back(kHex[(c >> 12) & 0xF]);
          out->push_back(kHex[(c >> 8) & 0xF]);
          out->push_back(kHex[(c >> 4) & 0xF]);
          out->push_back(kHex[c & 0xF]);
      }
    } else if (c == '"') {
      *out += "\\\"";
    } else if (c == '\\') {
      *out += "\\\\";
    } else if (c == kReplacementChar && len == 1) {
      appendUTF8(kReplacementChar, out);
    } else {
      out->append(s.substr(i, len));
    }
    i += len;
  }
  out->push_back('"');
}

void appendJSONNumber(double v, std::string* out) {
  if (!std::isfinite(v)) {
    *out += "null";
    return;
  }
  char buf[64];
  const double a = std::fabs(v);
  const auto fmt = (a == 0 || (a >= 1e-6 && a < 1e21)) ? std::chars_format::fixed
                                                       : std::chars_format::scientific;
  const auto res = std::to_chars(buf, buf + sizeof buf, v, fmt);
  out->append(buf, res.ptr);
}

}  // namespace tallybox::core
