// Advance widths of the 14 standard PDF fonts (Adobe's Core14 metrics), for
// fonts that name one of them as base font and carry no /Widths.
#ifndef TALLYBOX_PDF_STANDARD_FONTS_H_
#define TALLYBOX_PDF_STANDARD_FONTS_H_

#include <cstddef>
#include <optional>
#include <string_view>

namespace tallybox::pdf {

struct StandardGlyphWidth {
  const char* name;
  int width;  // thousandths of text space
};

struct StandardFontMetrics {
  const char* name;                  // "Helvetica-Bold", ...
  const StandardGlyphWidth* glyphs;  // sorted by name
  size_t count;
};

// Returns the metrics of the standard font `baseFont` names, also through a
// subset prefix ("ABCDEF+") and the usual aliases ("Arial,Bold",
// "TimesNewRoman", "CourierNew"...), or nullptr when it names none. The
// result points at static data.
const StandardFontMetrics* standardFont(std::string_view baseFont);

// Returns the width of glyph `name` in `font`, or nothing when the font has
// no such glyph.
std::optional<int> standardGlyphWidth(const StandardFontMetrics& font, std::string_view name);

namespace detail {
extern const StandardFontMetrics kStandardFonts[];
extern const size_t kStandardFontCount;
}  // namespace detail

}  // namespace tallybox::pdf

#endif  // TALLYBOX_PDF_STANDARD_FONTS_H_
