// Font decoding for text extraction: turns the bytes of a shown string into
// character codes, each with its Unicode text and horizontal advance, by the
// PDF rules (ToUnicode CMap first; Type0 fonts through Identity or predefined
// CMaps and the Adobe-GB1 CID-to-Unicode table; simple fonts through their
// encoding, /Differences and glyph names).
#ifndef TALLYBOX_PDF_FONT_H_
#define TALLYBOX_PDF_FONT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

namespace tallybox::pdf {

class RawObjects;

struct DecodedGlyph {
  std::string text;        // UTF-8 for this code; the raw bytes when no rule maps it
  uint32_t code = 0;       // the character code
  int codeBytes = 1;       // bytes of the string this code took (1 to 4)
  double width = 0;        // horizontal advance in thousandths of text space (W, Widths)
  bool wordSpace = false;  // a single-byte code 32: word spacing (Tw) applies
};

class Font {
 public:
  virtual ~Font() = default;

  // Builds the decoder for the font dictionary `fontDict`. Never throws and
  // never fails: a damaged or unknown font gives a decoder that passes the
  // bytes through one at a time. `raw` (borrowed; may be null) reads
  // objects of the font from the file's bytes where QPDF would read them
  // the same way, which is faster.
  static std::shared_ptr<const Font> load(QPDFObjectHandle fontDict, RawObjects* raw = nullptr);

  // Splits `bytes` into codes and decodes each. Never throws.
  std::vector<DecodedGlyph> decode(std::string_view bytes) const {
    std::vector<DecodedGlyph> out;
    decodeInto(bytes, &out);
    return out;
  }

  // As decode, into `*out`, whose contents are replaced and whose storage
  // is reused from string to string. Never throws but std::bad_alloc.
  virtual void decodeInto(std::string_view bytes, std::vector<DecodedGlyph>* out) const = 0;

  // True for a Type0 font with a vertical CMap (…-V).
  virtual bool vertical() const { return false; }
};

}  // namespace tallybox::pdf

#endif  // TALLYBOX_PDF_FONT_H_
