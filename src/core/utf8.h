// UTF-8 decoding with one rule shared by every module: a byte that does not
// begin a valid UTF-8 sequence (bad lead, truncated, overlong, surrogate, or
// above U+10FFFF) counts as one character U+FFFD and consumes one byte.
#ifndef TALLYBOX_CORE_UTF8_H_
#define TALLYBOX_CORE_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tallybox::core {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the character that starts at byte `i` of `s` and returns it;
// `*len` receives the number of bytes it took (1 for an invalid byte).
// REQUIRES: i < s.size().
char32_t decodeUTF8(std::string_view s, size_t i, size_t* len);

// Appends the UTF-8 form of `c` to `out`; surrogates and values above
// U+10FFFF are written as U+FFFD.
void appendUTF8(char32_t c, std::string* out);

// Returns `s` with every invalid byte replaced by U+FFFD (EF BF BD).
std::string toValidUTF8(std::string_view s);

// Number of characters (code points, invalid bytes counting one each).
size_t countUTF8Chars(std::string_view s);

}  // namespace tallybox::core

#endif  // TALLYBOX_CORE_UTF8_H_
