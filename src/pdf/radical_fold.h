// Folds the Kangxi Radicals and CJK Radicals Supplement characters to the
// unified ideographs they are compatible with (⽉ U+2F49 → 月 U+6708). Some
// fonts' ToUnicode maps name the radical where the text means the
// ideograph, which breaks any search for the ideograph.
// Thread-safe: pure functions over a constant table.
#ifndef TALLYBOX_PDF_RADICAL_FOLD_H_
#define TALLYBOX_PDF_RADICAL_FOLD_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tallybox::pdf {

struct RadicalMapping {
  char32_t radical;
  char32_t ideograph;
};

// Sorted by radical; generated from Unicode data (radical_table.cpp).
extern const RadicalMapping kRadicalMappings[];
extern const size_t kRadicalMappingCount;

// The ideograph for `c`, or `c` itself when it is not a mapped radical.
char32_t foldRadical(char32_t c);

// `text` with every mapped radical folded. Invalid UTF-8 bytes pass
// through unchanged (they are replaced later, once, for the whole text).
std::string foldRadicals(std::string_view text);

}  // namespace tallybox::pdf

#endif  // TALLYBOX_PDF_RADICAL_FOLD_H_
