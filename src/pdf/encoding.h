// The built-in simple-font encodings of PDF (Standard, WinAnsi, MacRoman,
// MacExpert, Symbol, ZapfDingbats) as tables of 256 glyph names.
#ifndef TALLYBOX_PDF_ENCODING_H_
#define TALLYBOX_PDF_ENCODING_H_

#include <array>
#include <optional>
#include <string_view>

namespace tallybox::pdf {

enum class BaseEncoding { kStandard, kWinAnsi, kMacRoman, kMacExpert, kSymbol, kZapfDingbats };

// 256 glyph names indexed by code; nullptr where the encoding leaves a code
// unused. The table is static and immutable.
using GlyphNameTable = std::array<const char*, 256>;

// Returns the table of `encoding`. Never fails.
const GlyphNameTable& encodingTable(BaseEncoding encoding);

// Returns the encoding a PDF name ("WinAnsiEncoding", ...) stands for, or
// nothing for a name PDF does not define.
std::optional<BaseEncoding> encodingByName(std::string_view name);

namespace detail {
extern const char* const kStandardEncoding[256];
extern const char* const kWinAnsiEncoding[256];
extern const char* const kMacRomanEncoding[256];
extern const char* const kMacExpertEncoding[256];
extern const char* const kSymbolEncoding[256];
extern const char* const kZapfDingbatsEncoding[256];
}  // namespace detail

}  // namespace tallybox::pdf

#endif  // TALLYBOX_PDF_ENCODING_H_
