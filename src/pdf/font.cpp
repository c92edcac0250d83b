#include "pdf/font.h"

#include <string>
#include <utility>

#include "pdf/font_objects.h"
#include "pdf/font_simple.h"
#include "pdf/font_type0.h"

namespace tallybox::pdf {

namespace {

// The decoder of last resort: one byte per code, the byte itself as text,
// and a middling advance so that placed strings keep a plausible extent.
class PassThroughFont final : public Font {
 public:
  void decodeInto(std::string_view bytes, std::vector<DecodedGlyph>* out) const override {
    out->clear();
    for (unsigned char c : bytes) {
      out->push_back(DecodedGlyph{std::string(1, static_cast<char>(c)), c, 1, 500, c == 32});
    }
  }
};

}  // namespace

std::shared_ptr<const Font> Font::load(QPDFObjectHandle fontDict, RawObjects* raw) {
  try {
    if (fontDict.isDictionary()) {
      std::string subtype = detail::nameEntry(fontDict, "/Subtype");
      if (subtype == "Type0") return detail::loadType0Font(fontDict, raw);
      return detail::loadSimpleFont(fontDict, subtype);
    }
  } catch (...) {
    // Any damage inside the font leaves only the pass-through decoder.
  }
  return std::make_shared<const PassThroughFont>();
}

}  // namespace tallybox::pdf
