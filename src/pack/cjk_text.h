// Text in the standard Chinese font that every PDF viewer supplies:
// STSong-Light, named and never embedded, shown through the predefined CMap
// UniGB-UCS2-H, so each character's code is its own UCS-2 value. Widths are
// those the font dictionary declares (Adobe's metrics for the font's
// proportional Latin, full width for the rest), so text is measured as a
// viewer lays it out. Pure functions; thread-safe.
#ifndef TALLYBOX_PACK_CJK_TEXT_H_
#define TALLYBOX_PACK_CJK_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace tallybox::pack {

// A new indirect Type0 font for STSong-Light (a CIDFontType0 descendant of
// the Adobe-GB1 collection) in `qpdf`. May throw what QPDF throws.
QPDFObjectHandle makeCJKFont(QPDF& qpdf);

// The characters of `utf8` as the font shows them: a PDF hex string
// "<...>" of 2-byte codes. A character outside the font's collection (past
// U+FFFF, missing from the CMap, an invalid UTF-8 byte) is shown as "?";
// the yen sign as the full-width one, which the collection's first
// supplement already holds.
std::string showableHex(std::string_view utf8);

// The width in points of `utf8` set at `size` points.
double textWidth(std::string_view utf8, double size);

// `utf8` cut at a character boundary and ended by "…" so that it is at
// most `width` points wide at `size`; unchanged when it fits.
std::string fitText(std::string_view utf8, double size, double width);

// `utf8` broken into lines at most `width` points wide at `size`, between
// any two characters (Chinese text has no blanks to break at), at most
// `maxLines` of them: the last line is cut as fitText cuts. At least one
// line, empty for empty text.
std::vector<std::string> wrapText(std::string_view utf8, double size, double width,
                                  size_t maxLines);

}  // namespace tallybox::pack

#endif  // TALLYBOX_PACK_CJK_TEXT_H_
