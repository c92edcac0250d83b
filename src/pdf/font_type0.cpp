#include "pdf/font_type0.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pdf/cmap.h"
#include "pdf/cmap_predefined.h"
#include "pdf/cmap_ranges.h"
#include "pdf/font_objects.h"
#include "pdf/font_program.h"
#include "pdf/raw_object.h"

namespace tallybox::pdf::detail {

namespace {

// Widths of CIDs from a W array, kept as disjoint ranges so that an absurd
// range costs nothing and a lookup is one binary search.
class CidWidths {
 public:
  void add(uint32_t lo, uint32_t hi, double width) {
    ranges_.push_back({lo, hi, 0, saneWidth(width)});
  }

  void finish() {
    makeDisjoint(ranges_);
    // Widths of a subset font's few CIDs are also kept in a table by CID,
    // looked up without a search; NaN marks a CID with no width.
    if (ranges_.empty() || ranges_.back().hi - ranges_.front().lo >= kMaxTable) return;
    tableStart_ = ranges_.front().lo;
    table_.assign(ranges_.back().hi - tableStart_ + 1, std::nan(""));
    for (const Range& r : ranges_) {
      std::fill(table_.begin() + (r.lo - tableStart_), table_.begin() + (r.hi - tableStart_ + 1),
                r.width);
    }
  }

  std::optional<double> find(uint32_t cid) const {
    if (!table_.empty()) {
      if (cid < tableStart_ || cid - tableStart_ >= table_.size()) return std::nullopt;
      double w = table_[cid - tableStart_];
      return std::isnan(w) ? std::nullopt : std::optional<double>(w);
    }
    const Range* r = findDisjoint(ranges_, cid, 0);
    return r ? std::optional<double>(r->width) : std::nullopt;
  }

 private:
  struct Range {
    uint32_t lo, hi;
    int bytes;  // always 0: CIDs form one group
    double width;
  };
  static constexpr uint32_t kMaxTable = 4096;

  std::vector<Range> ranges_;
  uint32_t tableStart_ = 0;
  std::vector<double> table_;
};

struct Type0Parts {
  std::shared_ptr<const CMap> encoding;
  std::shared_ptr<const CMap> toUnicode;
  bool identityToUnicode = false;         // /ToUnicode /Identity-H: codes are UCS-2
  UnicodeForm form = UnicodeForm::kNone;  // codes that are Unicode themselves
  bool gb1 = false;                       // CIDs of the Adobe-GB1 ordering
  bool cidsKnown = true;                  // false when the encoding cannot turn codes into CIDs
  // For a Unicode CMap not compiled in: a CMap of the same character
  // collection that gives CIDs from UTF-16 codes (nullptr when none).
  std::shared_ptr<const CMap> cidsByUTF16;
  CidWidths widths;
  double defaultWidth = 1000;
  // For fonts with no map to Unicode: the text of each glyph the embedded
  // font program names, and the glyph of each CID when that is not the CID
  // itself (a CIDToGIDMap stream).
  std::vector<std::string> glyphTexts;
  std::vector<uint16_t> cidToGid;
  bool cidIsGid = true;
};

// The code point a code of Unicode form `form` stands for, or nothing.
std::optional<uint32_t> codePointOf(UnicodeForm form, CharCode code) {
  uint32_t v = code.value;
  switch (form) {
    case UnicodeForm::kUCS2:
      if (code.bytes == 2) return v;
      break;
    case UnicodeForm::kUTF16:
      if (code.bytes == 2) return v;
      if (code.bytes == 4) return 0x10000 + (((v >> 16) - 0xD800) << 10) + ((v & 0xFFFF) - 0xDC00);
      break;
    case UnicodeForm::kUTF32:
      if (code.bytes == 4 && v <= 0x10FFFF) return v;
      break;
    case UnicodeForm::kUTF8:
      if (code.bytes == 1) return v < 0x80 ? std::optional<uint32_t>(v) : std::nullopt;
      if (code.bytes == 2) return ((v >> 8) & 0x1F) << 6 | (v & 0x3F);
      if (code.bytes == 3) return ((v >> 16) & 0x0F) << 12 | ((v >> 8) & 0x3F) << 6 | (v & 0x3F);
      return ((v >> 24) & 0x07) << 18 | ((v >> 16) & 0x3F) << 12 | ((v >> 8) & 0x3F) << 6 |
             (v & 0x3F);
    case UnicodeForm::kNone:
      break;
  }
  return std::nullopt;
}

// The code of `cp` in a UTF-16 CMap.
CharCode utf16Code(uint32_t cp) {
  if (cp < 0x10000) return {cp, 2};
  cp -= 0x10000;
  return {((0xD800 + (cp >> 10)) << 16) | (0xDC00 + (cp & 0x3FF)), 4};
}

class Type0Font final : public Font {
 public:
  explicit Type0Font(Type0Parts parts) : p_(std::move(parts)) {}

  void decodeInto(std::string_view bytes, std::vector<DecodedGlyph>* out) const override {
    // The glyphs already in `*out` are overwritten in place, so that their
    // strings keep their storage from one call to the next.
    size_t count = 0;
    bool identity = p_.cidsKnown && p_.encoding->isIdentity();
    for (size_t pos = 0; pos < bytes.size();) {
      CharCode code;
      std::optional<uint32_t> cid;
      if (identity && bytes.size() - pos >= 2) {
        code = CharCode{static_cast<uint32_t>(static_cast<unsigned char>(bytes[pos]) << 8 |
                                              static_cast<unsigned char>(bytes[pos + 1])),
                        2};
        cid = code.value;
      } else {
        code = p_.encoding->nextCode(bytes, pos);
        cid = cidOf(code);
      }
      if (count == out->size()) out->emplace_back();
      DecodedGlyph& g = (*out)[count++];
      g.code = code.value;
      g.codeBytes = code.bytes;
      g.wordSpace = code.bytes == 1 && code.value == 32;
      g.text.clear();
      appendText(code, cid, bytes.substr(pos, static_cast<size_t>(code.bytes)), &g.text);
      auto w = cid ? p_.widths.find(*cid) : std::nullopt;
      g.width = w ? *w : p_.defaultWidth;
      pos += static_cast<size_t>(code.bytes);
    }
    out->resize(count);
  }

  bool vertical() const override { return p_.encoding->wmode() == 1; }

 private:
  std::optional<uint32_t> cidOf(CharCode code) const {
    if (p_.cidsKnown) return p_.encoding->cid(code);
    if (!p_.cidsByUTF16) return std::nullopt;
    auto cp = codePointOf(p_.form, code);
    return cp ? p_.cidsByUTF16->cid(utf16Code(*cp)) : std::nullopt;
  }

  std::optional<uint32_t> glyphOf(uint32_t cid) const {
    if (p_.cidIsGid) return cid;
    if (cid < p_.cidToGid.size()) return p_.cidToGid[cid];
    return std::nullopt;
  }

  // Appends the text of `code` (`raw` its bytes) by the first rule that
  // maps it, its raw bytes when none does.
  void appendText(CharCode code, std::optional<uint32_t> cid, std::string_view raw,
                  std::string* out) const {
    if (p_.toUnicode && p_.toUnicode->appendUnicode(code, out)) return;
    std::optional<uint32_t> cp;
    if (p_.identityToUnicode && code.bytes == 2) cp = code.value;
    if (!cp && p_.form != UnicodeForm::kNone) cp = codePointOf(p_.form, code);
    if (!cp && p_.gb1 && cid) cp = adobeGB1ToUnicode(*cid);
    if (cp) {
      appendCodePoint(*cp, out);
      return;
    }
    if (!p_.glyphTexts.empty() && cid) {
      std::optional<uint32_t> gid = glyphOf(*cid);
      if (gid && *gid < p_.glyphTexts.size() && !p_.glyphTexts[*gid].empty()) {
        out->append(p_.glyphTexts[*gid]);
        return;
      }
    }
    out->append(raw);
  }

  const Type0Parts p_;
};

// The code space of a Unicode CMap that is not compiled in (UniJIS-UCS2-H,
// UniGB-UTF8-H...); each range is a box of byte ranges, as CMaps define.
std::shared_ptr<const CMap> unicodeCodespace(UnicodeForm form) {
  CMap m;
  switch (form) {
    case UnicodeForm::kUTF16:
      m.addCodespace(0x0000, 0xD7FF, 2);
      m.addCodespace(0xE000, 0xFFFF, 2);
      m.addCodespace(0xD800DC00, 0xDBFFDFFF, 4);
      break;
    case UnicodeForm::kUTF32:
      m.addCodespace(0x00000000, 0x0010FFFF, 4);
      break;
    case UnicodeForm::kUTF8:
      m.addCodespace(0x00, 0x7F, 1);
      m.addCodespace(0xC280, 0xDFBF, 2);
      m.addCodespace(0xE0A080, 0xE0BFBF, 3);
      m.addCodespace(0xE18080, 0xECBFBF, 3);
      m.addCodespace(0xED8080, 0xED9FBF, 3);
      m.addCodespace(0xEE8080, 0xEFBFBF, 3);
      m.addCodespace(0xF0908080, 0xF0BFBFBF, 4);
      m.addCodespace(0xF1808080, 0xF3BFBFBF, 4);
      m.addCodespace(0xF4808080, 0xF48FBFBF, 4);
      break;
    default:
      m.addCodespace(0x0000, 0xFFFF, 2);
  }
  m.finish();
  return std::make_shared<const CMap>(std::move(m));
}

void readEncoding(QPDFObjectHandle fontDict, Type0Parts& p) {
  QPDFObjectHandle encoding = dictEntry(fontDict, "/Encoding");
  std::string name = encoding.isName() ? encoding.getName().substr(1) : std::string();
  p.encoding = loadCMap(encoding);
  p.form = unicodeCMapForm(name);
  p.gb1 = isGB1CMapName(name) || name.rfind("UniGB-", 0) == 0;
  if (p.form != UnicodeForm::kNone && !p.encoding) {
    p.encoding = unicodeCodespace(p.form);
    p.cidsKnown = false;
    if (name.rfind("UniGB-", 0) == 0) p.cidsByUTF16 = predefinedCMap("UniGB-UTF16-H");
  }
  // An embedded CMap without code space ranges cannot split codes; fall
  // back to two bytes per code as Identity does.
  if (!p.encoding || !p.encoding->hasCodespace()) p.encoding = predefinedCMap("Identity-H");
}

void readToUnicode(QPDFObjectHandle fontDict, RawObjects* raw, Type0Parts& p) {
  QPDFObjectHandle toUnicode = dictEntry(fontDict, "/ToUnicode");
  std::string text;
  if (raw != nullptr && toUnicode.isIndirect() &&
      raw->streamData(toUnicode.getObjGen(), kMaxFontStreamBytes, &text)) {
    p.toUnicode = std::make_shared<const CMap>(CMap::parse(text));
  } else if (toUnicode.isName()) {
    std::string n = toUnicode.getName().substr(1);
    p.identityToUnicode = n == "Identity-H" || n == "Identity-V";
  } else if (auto text = streamText(toUnicode)) {
    p.toUnicode = std::make_shared<const CMap>(CMap::parse(*text));
  }
}

// A W array and its items, read through QPDF or from a RawValue alike.
struct HandleItem {
  QPDFObjectHandle h;
  bool isNumber() { return h.isNumber(); }
  double number() { return h.getNumericValue(); }
  bool isArray() { return h.isArray(); }
  int size() { return h.getArrayNItems(); }
  HandleItem item(int i) { return {h.getArrayItem(i)}; }
};

struct RawItem {
  const RawValue* v;
  bool isNumber() const { return v->kind == RawValue::Kind::kNumber; }
  double number() const { return v->number; }
  bool isArray() const { return v->kind == RawValue::Kind::kArray; }
  int size() const { return static_cast<int>(v->items.size()); }
  RawItem item(int i) const { return {&v->items[static_cast<size_t>(i)]}; }
};

template <class Item>
double numberOr(Item item, double fallback) {
  return item.isNumber() ? item.number() : fallback;
}

template <class Item>
void readWidthArray(Item w, Type0Parts& p) {
  int n = w.size();
  for (int i = 0; i + 1 < n;) {
    Item first = w.item(i);
    Item second = w.item(i + 1);
    if (!first.isNumber() || first.number() < 0) {
      ++i;
      continue;
    }
    auto lo = static_cast<uint32_t>(std::min(first.number(), 4294967295.0));
    if (second.isArray()) {
      int m = second.size();
      for (int j = 0; j < m; ++j) {
        p.widths.add(lo + static_cast<uint32_t>(j), lo + static_cast<uint32_t>(j),
                     numberOr(second.item(j), p.defaultWidth));
      }
      i += 2;
    } else if (i + 2 < n && second.isNumber() && second.number() >= lo) {
      auto hi = static_cast<uint32_t>(std::min(second.number(), 4294967295.0));
      p.widths.add(lo, hi, numberOr(w.item(i + 2), p.defaultWidth));
      i += 3;
    } else {
      ++i;
    }
  }
}

void readWidths(QPDFObjectHandle cidFont, Type0Parts& p) {
  p.defaultWidth = saneWidth(numberOf(dictEntry(cidFont, "/DW"), 1000));
  QPDFObjectHandle w = dictEntry(cidFont, "/W");
  if (w.isArray()) readWidthArray(HandleItem{w}, p);
}

bool isGB1Ordering(QPDFObjectHandle cidFont) {
  QPDFObjectHandle info = dictEntry(cidFont, "/CIDSystemInfo");
  QPDFObjectHandle registry = dictEntry(info, "/Registry");
  QPDFObjectHandle ordering = dictEntry(info, "/Ordering");
  return registry.isString() && registry.getUTF8Value() == "Adobe" && ordering.isString() &&
         ordering.getUTF8Value() == "GB1";
}

bool holdsReference(const RawValue& v) {
  if (v.kind == RawValue::Kind::kRef) return true;
  for (const RawValue& item : v.items) {
    if (holdsReference(item)) return true;
  }
  return false;
}

// A text string QPDF would read as UTF-16 or UTF-8 by its byte order mark.
bool mayHoldMark(const RawValue& v) {
  if (v.kind != RawValue::Kind::kString || v.text.empty()) return false;
  unsigned char first = static_cast<unsigned char>(v.text[0]);
  return first == 0xFE || first == 0xFF || first == 0xEF;
}

// Reads widths and ordering from the CID font as read from the file's
// bytes, as readWidths and isGB1Ordering read them through QPDF; false
// (nothing read) when they refer to other objects, which QPDF resolves.
bool readRawCidFont(const RawValue& cidFont, Type0Parts& p) {
  const RawValue* dw = cidFont.find("DW");
  const RawValue* w = cidFont.find("W");
  const RawValue* info = cidFont.find("CIDSystemInfo");
  const RawValue* registry = info ? info->find("Registry") : nullptr;
  const RawValue* ordering = info ? info->find("Ordering") : nullptr;
  for (const RawValue* v : {dw, w, info}) {
    if (v && holdsReference(*v)) return false;
  }
  for (const RawValue* v : {registry, ordering}) {
    if (v && mayHoldMark(*v)) return false;
  }
  p.defaultWidth = saneWidth(dw && dw->kind == RawValue::Kind::kNumber ? dw->number : 1000);
  if (w && w->kind == RawValue::Kind::kArray) readWidthArray(RawItem{w}, p);
  if (registry && registry->kind == RawValue::Kind::kString && registry->text == "Adobe" &&
      ordering && ordering->kind == RawValue::Kind::kString && ordering->text == "GB1") {
    p.gb1 = true;
  }
  return true;
}

// Reads the embedded font program's own names for its glyphs, for a font
// that gives no other way to Unicode. Damage leaves the texts empty.
void readFontProgram(QPDFObjectHandle cidFont, Type0Parts& p) {
  QPDFObjectHandle descriptor = dictEntry(cidFont, "/FontDescriptor");
  std::optional<std::string> program;
  for (const char* key : {"/FontFile2", "/FontFile3"}) {
    if (!program) program = streamText(dictEntry(descriptor, key));
  }
  if (!program) return;
  QPDFObjectHandle map = dictEntry(cidFont, "/CIDToGIDMap");
  if (map.isStream()) {
    auto bytes = streamText(map);
    if (!bytes) return;
    p.cidIsGid = false;
    p.cidToGid.reserve(bytes->size() / 2);
    for (size_t i = 0; i + 1 < bytes->size(); i += 2) {
      p.cidToGid.push_back(static_cast<uint16_t>(static_cast<unsigned char>((*bytes)[i]) << 8 |
                                                 static_cast<unsigned char>((*bytes)[i + 1])));
    }
  }
  p.glyphTexts = glyphTexts(*program);
}

}  // namespace

std::shared_ptr<const Font> loadType0Font(QPDFObjectHandle fontDict, RawObjects* raw) {
  Type0Parts p;
  readEncoding(fontDict, p);
  try {
    readToUnicode(fontDict, raw, p);
  } catch (...) {
    p.toUnicode = nullptr;  // damaged: the encoding may still give the text
  }
  try {
    QPDFObjectHandle descendants = dictEntry(fontDict, "/DescendantFonts");
    QPDFObjectHandle cidFont = descendants.isArray() && descendants.getArrayNItems() > 0
                                   ? descendants.getArrayItem(0)
                                   : descendants;
    // QPDF's parse of a CID font's long W array would cost more than the
    // rest of a small page; the font program is rarely needed.
    std::optional<RawValue> rawFont;
    if (raw != nullptr && cidFont.isIndirect()) rawFont = raw->dictionary(cidFont.getObjGen());
    bool read = rawFont && readRawCidFont(*rawFont, p);
    if (read || cidFont.isDictionary()) {
      if (!read) {
        readWidths(cidFont, p);
        if (isGB1Ordering(cidFont)) p.gb1 = true;
      }
      bool mapped = p.toUnicode || p.identityToUnicode || p.form != UnicodeForm::kNone || p.gb1;
      if (!mapped && p.cidsKnown && cidFont.isDictionary()) readFontProgram(cidFont, p);
    }
  } catch (...) {
    // Without the CID font the widths stay at their default.
  }
  p.widths.finish();
  return std::make_shared<const Type0Font>(std::move(p));
}

}  // namespace tallybox::pdf::detail
