// Glyph names to Unicode: the Adobe Glyph List plus the `uniXXXX`, `uXXXX`
// and `uXXXXXX` forms, suffixes after a dot and `_` ligatures, as PDF
// readers resolve the names a simple font's encoding gives.
#ifndef TALLYBOX_PDF_GLYPH_LIST_H_
#define TALLYBOX_PDF_GLYPH_LIST_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tallybox::pdf {

// Returns the UTF-8 text of glyph `name`, or an empty string when no rule
// maps it (names such as "g12" or ".notdef"). Pure; safe from any thread.
std::string glyphNameToUnicode(std::string_view name);

namespace detail {
struct GlyphListEntry {
  const char* name;
  const char* utf8;
};
extern const GlyphListEntry kGlyphList[];
extern const size_t kGlyphListSize;
}  // namespace detail

}  // namespace tallybox::pdf

#endif  // TALLYBOX_PDF_GLYPH_LIST_H_
