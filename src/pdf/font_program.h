// Unicode text of glyphs from an embedded font program, for fonts that come
// with no other way to read their codes: a TrueType or OpenType `cmap`
// (Windows Unicode or Unicode platform) reversed, else the glyphs' names
// (`post` table or a CFF charset: "uni5E74", "u20B9F", Adobe Glyph List
// names). The program is untrusted input: every table is bounds-checked and
// the work capped, so damage gives fewer texts, never a fault.
#ifndef TALLYBOX_PDF_FONT_PROGRAM_H_
#define TALLYBOX_PDF_FONT_PROGRAM_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tallybox::pdf {

// Glyph ids past this are not read (the formats cannot address more).
constexpr size_t kMaxGlyphs = 65536;

// The text of each glyph id of the font program `data` (TrueType, OpenType,
// the first font of a collection, or a bare CFF font): index = glyph id,
// "" where the program gives none. Empty when the program is unreadable or
// names nothing. Pure; never throws except std::bad_alloc.
std::vector<std::string> glyphTexts(std::string_view data);

namespace detail {
// Names that the formats number rather than spell out: glyph name indices
// below 258 of a post table, and CFF string ids below 391.
extern const char* const kMacGlyphNames[258];
extern const char* const kCFFStandardStrings[391];
}  // namespace detail

}  // namespace tallybox::pdf

#endif  // TALLYBOX_PDF_FONT_PROGRAM_H_
