// Decoder of Type0 (composite) fonts: codes split by the encoding CMap
// (Identity, predefined or embedded), text by ToUnicode, a Unicode CMap's
// codes or the Adobe-GB1 CID-to-Unicode map, widths by the CID font's W/DW.
#ifndef TALLYBOX_PDF_FONT_TYPE0_H_
#define TALLYBOX_PDF_FONT_TYPE0_H_

#include <memory>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/font.h"
#include "pdf/raw_object.h"

namespace tallybox::pdf::detail {

// Builds the decoder for Type0 font dictionary `fontDict`. A missing or
// unreadable encoding counts as Identity-H; other unreadable parts are left
// out. `raw` (borrowed; may be null) reads the CID font from the file's
// bytes where it can. May throw QPDF's exceptions for damaged objects;
// Font::load catches them.
std::shared_ptr<const Font> loadType0Font(QPDFObjectHandle fontDict, RawObjects* raw);

}  // namespace tallybox::pdf::detail

#endif  // TALLYBOX_PDF_FONT_TYPE0_H_
