#include "core/utf8.h"

namespace tallybox::core {

char32_t decodeUTF8(std::string_view s, size_t i, size_t* len) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c0 = b(0);
  *len = 1;
  if (c0 < 0x80) return c0;
  size_t need;
  char32_t cp;
  char32_t min;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    need = 1, cp = c0 & 0x1F, min = 0x80;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    need = 2, cp = c0 & 0x0F, min = 0x800;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    need = 3, cp = c0 & 0x07, min = 0x10000;
  } else {
    return kReplacementChar;
  }
  if (i + need >= s.size()) return kReplacementChar;
  for (size_t k = 1; k <= need; ++k) {
    if ((b(k) & 0xC0) != 0x80) return kReplacementChar;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacementChar;
  *len = need + 1;
  return cp;
}

void appendUTF8(char32_t c, std::string* out) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacementChar;
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string toValidUTF8(std::string_view s) {
  // Most text is valid already: its valid prefix is copied in one piece,
  // and ASCII bytes are passed over without decoding.
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    if (decodeUTF8(s, i, &len) == kReplacementChar && len == 1) break;
    i += len;
  }
  std::string out;
  out.reserve(s.size());
  out.append(s.substr(0, i));
  while (i < s.size()) {
    size_t len;
    const char32_t c = decodeUTF8(s, i, &len);
    if (c == kReplacementChar && len == 1) {
      appendUTF8(kReplacementChar, &out);
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

size_t countUTF8Chars(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0, len; i < s.size(); i += len, ++n) decodeUTF8(s, i, &len);
  return n;
}

}  // namespace tallybox::core
