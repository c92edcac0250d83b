// Reading helpers over QPDF objects shared by the font decoders: typed
// lookups that give a fallback for a missing or wrongly typed entry, stream
// data with a size cap, and CMaps named or embedded in a font.
// Functions here may throw QPDF's exceptions for damaged objects; the font
// loaders catch them (see Font::load).
#ifndef TALLYBOX_PDF_FONT_OBJECTS_H_
#define TALLYBOX_PDF_FONT_OBJECTS_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/cmap.h"

namespace tallybox::pdf::detail {

// CMaps and font programs larger than this are treated as damage. The
// ToUnicode map of a complete CJK font is under 1 MiB; the cap keeps a
// hostile map's table to some tens of MiB.
constexpr size_t kMaxFontStreamBytes = size_t{4} << 20;

// The entry `key` ("/Name") of dictionary (or stream dictionary) `obj`;
// a null object when `obj` is neither or lacks the key.
QPDFObjectHandle dictEntry(QPDFObjectHandle obj, const char* key);

// The name (without "/") of entry `key`, or "" when it is not a name.
std::string nameEntry(QPDFObjectHandle obj, const char* key);

// The value of a number object, or `fallback` for anything else.
double numberOf(QPDFObjectHandle obj, double fallback);

// `width` when it is a finite advance of plausible size, else 0 (or the
// nearest bound): a damaged font must not give an infinite or NaN advance.
double saneWidth(double width);

// The fully decoded data of `stream`, or nothing when it is not a stream,
// cannot be decoded or exceeds `limit` bytes. Never throws.
std::optional<std::string> streamText(QPDFObjectHandle stream, size_t limit = kMaxFontStreamBytes);

// The CMap `obj` stands for: a predefined CMap by name, or an embedded CMap
// stream with its UseCMap entry or `usecmap` operator resolved (at most a
// few levels, so cycles end). nullptr when it is neither or unreadable.
// Never throws.
std::shared_ptr<const CMap> loadCMap(QPDFObjectHandle obj);

}  // namespace tallybox::pdf::detail

#endif  // TALLYBOX_PDF_FONT_OBJECTS_H_
