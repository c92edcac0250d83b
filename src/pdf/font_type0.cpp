#include "pdf/font_type0.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pdf/cmap.h"
#include "pdf/cmap_predefined.h"
#include "pdf/font_objects.h"

namespace tallybox::pdf::detail {

namespace {

// Widths of CIDs from a W array, kept as ranges so that an absurd range
// costs nothing.
class CidWidths {
 public:
  void add(uint32_t lo, uint32_t hi, double width) {
    ranges_.push_back({lo, hi, saneWidth(width), 0});
  }

  void finish() {
    std::stable_sort(ranges_.begin(), ranges_.end(),
                     [](const Range& a, const Range& b) { return a.lo < b.lo; });
    uint32_t maxHi = 0;
    for (Range& r : ranges_) r.maxHiBefore = maxHi = std::max(maxHi, r.hi);
  }

  std::optional<double> find(uint32_t cid) const {
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), cid,
                               [](uint32_t c, const Range& r) { return c < r.lo; });
    while (it != ranges_.begin()) {
      --it;
      if (it->maxHiBefore < cid) break;
      if (cid <= it->hi) return it->width;
    }
    return std::nullopt;
  }

 private:
  struct Range {
    uint32_t lo, hi;
    double width;
    uint32_t maxHiBefore;
  };
  std::vector<Range> ranges_;
};

enum class TextSource { kNone, kUCS2, kUTF16, kGB1 };

struct Type0Parts {
  std::shared_ptr<const CMap> encoding;
  std::shared_ptr<const CMap> toUnicode;
  bool identityToUnicode = false;  // /ToUnicode /Identity-H: codes are UCS-2
  TextSource source = TextSource::kNone;
  bool cidsKnown = true;  // false when codes cannot be turned into CIDs
  CidWidths widths;
  double defaultWidth = 1000;
};

class Type0Font final : public Font {
 public:
  explicit Type0Font(Type0Parts parts) : p_(std::move(parts)) {}

  std::vector<DecodedGlyph> decode(std::string_view bytes) const override {
    std::vector<DecodedGlyph> out;
    for (size_t pos = 0; pos < bytes.size();) {
      CharCode code = p_.encoding->nextCode(bytes, pos);
      DecodedGlyph g;
      g.code = code.value;
      g.codeBytes = code.bytes;
      g.wordSpace = code.bytes == 1 && code.value == 32;
      std::optional<uint32_t> cid = p_.cidsKnown ? p_.encoding->cid(code) : std::nullopt;
      g.text = text(code, cid, bytes.substr(pos, static_cast<size_t>(code.bytes)));
      auto w = cid ? p_.widths.find(*cid) : std::nullopt;
      g.width = w ? *w : p_.defaultWidth;
      out.push_back(std::move(g));
      pos += static_cast<size_t>(code.bytes);
    }
    return out;
  }

  bool vertical() const override { return p_.encoding->wmode() == 1; }

 private:
  std::string text(CharCode code, std::optional<uint32_t> cid, std::string_view raw) const {
    if (p_.toUnicode) {
      if (auto t = p_.toUnicode->unicode(code)) return *t;
    }
    if (p_.identityToUnicode || p_.source == TextSource::kUCS2) {
      if (code.bytes == 2) return codePointToUTF8(code.value);
    } else if (p_.source == TextSource::kUTF16) {
      if (code.bytes == 2) return codePointToUTF8(code.value);
      if (code.bytes == 4) {
        std::u16string units{static_cast<char16_t>(code.value >> 16),
                             static_cast<char16_t>(code.value & 0xFFFF)};
        return utf16ToUTF8(units);
      }
    } else if (p_.source == TextSource::kGB1 && cid) {
      if (auto cp = adobeGB1ToUnicode(*cid)) return codePointToUTF8(*cp);
    }
    return std::string(raw);
  }

  const Type0Parts p_;
};

// A Unicode CMap that is not compiled in (UniJIS-UCS2-H...): its codes are
// still text; its CIDs are unknown.
std::shared_ptr<const CMap> unicodeCodespace(bool utf16) {
  CMap m;
  if (utf16) {
    m.addCodespace(0x0000, 0xD7FF, 2);
    m.addCodespace(0xE000, 0xFFFF, 2);
    m.addCodespace(0xD800DC00, 0xDBFFDFFF, 4);
  } else {
    m.addCodespace(0x0000, 0xFFFF, 2);
  }
  m.finish();
  return std::make_shared<const CMap>(std::move(m));
}

void readEncoding(QPDFObjectHandle fontDict, Type0Parts& p) {
  QPDFObjectHandle encoding = dictEntry(fontDict, "/Encoding");
  std::string name = encoding.isName() ? encoding.getName().substr(1) : std::string();
  p.encoding = loadCMap(encoding);
  if (isUnicodeCMapName(name)) {
    p.source = isUTF16CMapName(name) ? TextSource::kUTF16 : TextSource::kUCS2;
    if (!p.encoding) {
      p.encoding = unicodeCodespace(p.source == TextSource::kUTF16);
      p.cidsKnown = false;
    }
  } else if (isGB1CMapName(name)) {
    p.source = TextSource::kGB1;
  }
  // An embedded CMap without code space ranges cannot split codes; fall
  // back to two bytes per code as Identity does.
  if (!p.encoding || !p.encoding->hasCodespace()) p.encoding = predefinedCMap("Identity-H");
}

void readToUnicode(QPDFObjectHandle fontDict, Type0Parts& p) {
  QPDFObjectHandle toUnicode = dictEntry(fontDict, "/ToUnicode");
  if (toUnicode.isName()) {
    std::string n = toUnicode.getName().substr(1);
    p.identityToUnicode = n == "Identity-H" || n == "Identity-V";
  } else if (auto text = streamText(toUnicode)) {
    p.toUnicode = std::make_shared<const CMap>(CMap::parse(*text));
  }
}

void readWidths(QPDFObjectHandle cidFont, Type0Parts& p) {
  p.defaultWidth = saneWidth(numberOf(dictEntry(cidFont, "/DW"), 1000));
  QPDFObjectHandle w = dictEntry(cidFont, "/W");
  if (!w.isArray()) return;
  int n = w.getArrayNItems();
  for (int i = 0; i + 1 < n;) {
    QPDFObjectHandle first = w.getArrayItem(i);
    QPDFObjectHandle second = w.getArrayItem(i + 1);
    if (!first.isNumber() || first.getNumericValue() < 0) {
      ++i;
      continue;
    }
    auto lo = static_cast<uint32_t>(std::min(first.getNumericValue(), 4294967295.0));
    if (second.isArray()) {
      int m = second.getArrayNItems();
      for (int j = 0; j < m; ++j) {
        p.widths.add(lo + static_cast<uint32_t>(j), lo + static_cast<uint32_t>(j),
                     numberOf(second.getArrayItem(j), p.defaultWidth));
      }
      i += 2;
    } else if (i + 2 < n && second.isNumber() && second.getNumericValue() >= lo) {
      auto hi = static_cast<uint32_t>(std::min(second.getNumericValue(), 4294967295.0));
      p.widths.add(lo, hi, numberOf(w.getArrayItem(i + 2), p.defaultWidth));
      i += 3;
    } else {
      ++i;
    }
  }
}

bool isGB1Ordering(QPDFObjectHandle cidFont) {
  QPDFObjectHandle info = dictEntry(cidFont, "/CIDSystemInfo");
  QPDFObjectHandle registry = dictEntry(info, "/Registry");
  QPDFObjectHandle ordering = dictEntry(info, "/Ordering");
  return registry.isString() && registry.getUTF8Value() == "Adobe" && ordering.isString() &&
         ordering.getUTF8Value() == "GB1";
}

}  // namespace

std::shared_ptr<const Font> loadType0Font(QPDFObjectHandle fontDict) {
  Type0Parts p;
  readEncoding(fontDict, p);
  try {
    readToUnicode(fontDict, p);
  } catch (...) {
    p.toUnicode = nullptr;  // damaged: the encoding may still give the text
  }
  try {
    QPDFObjectHandle descendants = dictEntry(fontDict, "/DescendantFonts");
    QPDFObjectHandle cidFont = descendants.isArray() && descendants.getArrayNItems() > 0
                                   ? descendants.getArrayItem(0)
                                   : descendants;
    if (cidFont.isDictionary()) {
      readWidths(cidFont, p);
      if (p.source == TextSource::kNone && isGB1Ordering(cidFont)) p.source = TextSource::kGB1;
    }
  } catch (...) {
    // Without the CID font the widths stay at their default.
  }
  p.widths.finish();
  return std::make_shared<const Type0Font>(std::move(p));
}

}  // namespace tallybox::pdf::detail
