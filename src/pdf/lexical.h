// The classes of bytes in PDF syntax (ISO 32000-1, 7.2.2): white space,
// delimiters and regular characters, shared by the content-stream and the
// object lexers.
#ifndef TALLYBOX_PDF_LEXICAL_H_
#define TALLYBOX_PDF_LEXICAL_H_

#include <array>
#include <cstdint>

namespace tallybox::pdf::lexical {

inline constexpr uint8_t kSpace = 1;
inline constexpr uint8_t kDelimiter = 2;

// The class of each byte, looked up once per byte scanned.
inline constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned char c : {'\0', '\t', '\n', '\f', '\r', ' '}) t[c] = kSpace;
  for (unsigned char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) t[c] = kDelimiter;
  return t;
}();

inline bool isSpace(unsigned char c) { return kByteClass[c] == kSpace; }
inline bool isDelimiter(unsigned char c) { return kByteClass[c] == kDelimiter; }
inline bool isRegular(unsigned char c) { return kByteClass[c] == 0; }

}  // namespace tallybox::pdf::lexical

#endif  // TALLYBOX_PDF_LEXICAL_H_
