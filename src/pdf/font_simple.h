// Decoder of simple fonts (Type1, MMType1, TrueType, Type3): one byte per
// code, text by ToUnicode, then the encoding with /Differences and glyph
// names, widths by /Widths or the standard fonts' metrics.
#ifndef TALLYBOX_PDF_FONT_SIMPLE_H_
#define TALLYBOX_PDF_FONT_SIMPLE_H_

#include <memory>
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/font.h"

namespace tallybox::pdf::detail {

// Builds the decoder for simple font dictionary `fontDict` of subtype
// `subtype` ("Type1", "TrueType", "Type3", ...). Parts that cannot be read
// (a damaged ToUnicode stream, a wrongly typed entry) are left out. May throw
// QPDF's exceptions for damaged objects; Font::load catches them.
std::shared_ptr<const Font> loadSimpleFont(QPDFObjectHandle fontDict, const std::string& subtype);

}  // namespace tallybox::pdf::detail

#endif  // TALLYBOX_PDF_FONT_SIMPLE_H_
