// The text OCR gives for a photo or scan, as lines of characters in which
// labels are found even where the reading went wrong: a character misread
// (开术日期), dropped (票号码) or doubled, blanks between characters.
#ifndef TALLYBOX_INVOICE_OCR_LINES_H_
#define TALLYBOX_INVOICE_OCR_LINES_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallybox::invoice {

// The lines of `text` (UTF-8, split at LF, CR dropped) as code points, an
// invalid byte as U+FFFD. Full-width forms of ASCII (U+FF01 to U+FF5E:
// digits, letters, colons, parentheses) become ASCII, and the ideographic
// space, the no-break space and the tab become spaces. A line longer than
// kMaxOCRLineChars goes on as a line of its own: no line of a page is that
// long, and the readers' work per line grows with its length. Pure.
inline constexpr size_t kMaxOCRLineChars = 500;
std::vector<std::u32string> splitOCRLines(std::string_view text);

// `s` as UTF-8.
std::string toUTF8(std::u32string_view s);

// Whether `c` is a space once splitOCRLines has folded the line.
inline bool isBlank(char32_t c) { return c == U' '; }
inline bool isASCIILetter(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}
// A CJK unified ideograph of the basic block, where every character of an
// invoice's words lies.
inline bool isIdeograph(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }

struct LabelHit {
  size_t begin = 0;   // the line's index of the first character matched
  size_t end = 0;     // one past the last character matched
  bool exact = true;  // false: read with one character misread, missing or extra
  // The same reading is as close to another label of the invoice's (发票代码
  // for 发票号码): only what follows can tell which one was printed.
  bool rival = false;
};

// The first match of `label` in `line` that begins at or after character
// `from`, blanks between its characters ignored. An exact match anywhere
// wins over a tolerant one. A label of three characters or more also
// matches one edit away (a character misread, dropped or doubled), at its
// first such place, unless that text is another invoice label exactly
// (发票代码 never passes for 发票号码); a shorter label only matches
// exactly. nullopt when there is none. Pure; linear in the line's length.
std::optional<LabelHit> findLabel(std::u32string_view line, std::u32string_view label,
                                  size_t from = 0);

// The first line at or after `from` holding `label` (findLabel), with
// its hit; nullopt when none does.
struct LineHit {
  size_t line = 0;
  LabelHit hit;
};
std::optional<LineHit> findLabelLine(const std::vector<std::u32string>& lines,
                                     std::u32string_view label, size_t from = 0);

// The line without its blanks.
std::u32string compactLine(std::u32string_view line);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_OCR_LINES_H_
