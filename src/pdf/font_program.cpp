#include "pdf/font_program.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "pdf/cmap.h"
#include "pdf/glyph_list.h"

namespace tallybox::pdf {

namespace {

// Mappings read from all of a program's tables together; a hostile table of
// overlapping ranges could otherwise ask for billions.
constexpr size_t kMaxMappings = size_t{1} << 20;
// Tables in a font's directory; real fonts have some twenty.
constexpr uint32_t kMaxTables = 512;
// The first string id of a CFF font's own strings; lower ids name the
// format's standard strings.
constexpr uint32_t kFirstCustomSID = 391;
// Glyph name indices of a post table below this name Macintosh standard
// glyphs.
constexpr uint32_t kMacNames = 258;

// Big-endian reads that fail (rather than read past the end) on short data.
class Bytes {
 public:
  explicit Bytes(std::string_view data) : data_(data) {}
  size_t size() const { return data_.size(); }
  bool has(size_t offset, size_t n) const {
    return offset <= data_.size() && n <= data_.size() - offset;
  }
  std::optional<uint32_t> get(size_t offset, size_t n) const {
    if (n == 0 || n > 4 || !has(offset, n)) return std::nullopt;
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(data_[offset + i]);
    return v;
  }
  uint32_t u8(size_t offset) const { return get(offset, 1).value_or(0); }
  uint32_t u16(size_t offset) const { return get(offset, 2).value_or(0); }
  uint32_t u32(size_t offset) const { return get(offset, 4).value_or(0); }
  std::string_view sub(size_t offset, size_t n) const {
    return has(offset, n) ? data_.substr(offset, n) : std::string_view();
  }

 private:
  std::string_view data_;
};

// Code points worth less as a glyph's reading: private use, then radicals
// and compatibility forms, which fonts map to the same glyph as the
// ordinary character.
int rank(uint32_t cp) {
  if ((cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000) return 2;
  if ((cp >= 0x2E80 && cp <= 0x2FDF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
      (cp >= 0x2F800 && cp <= 0x2FA1F)) {
    return 1;
  }
  return 0;
}

struct Reverse {
  std::vector<uint32_t> cps;  // by glyph id; 0 where none
  size_t work = 0;

  bool spent() const { return work >= kMaxMappings; }

  void map(uint32_t cp, uint32_t gid) {
    ++work;
    if (gid == 0 || gid >= kMaxGlyphs || cp == 0 || cp > 0x10FFFF) return;
    if (cp >= 0xD800 && cp <= 0xDFFF) return;
    if (gid >= cps.size()) cps.resize(gid + 1, 0);
    uint32_t& have = cps[gid];
    if (have == 0 || rank(cp) < rank(have) || (rank(cp) == rank(have) && cp < have)) have = cp;
  }
};

void readFormat4(const Bytes& t, size_t at, Reverse& r) {
  size_t segments = t.u16(at + 6) / 2;
  size_t ends = at + 14, starts = ends + 2 * segments + 2;
  size_t deltas = starts + 2 * segments, offsets = deltas + 2 * segments;
  if (!t.has(offsets, 2 * segments)) return;
  for (size_t s = 0; s < segments && !r.spent(); ++s) {
    uint32_t end = t.u16(ends + 2 * s), start = t.u16(starts + 2 * s);
    uint32_t delta = t.u16(deltas + 2 * s), rangeOffset = t.u16(offsets + 2 * s);
    for (uint32_t c = start; c <= end && c != 0xFFFF && !r.spent(); ++c) {
      uint32_t gid;
      if (rangeOffset == 0) {
        gid = (c + delta) & 0xFFFF;
      } else {
        auto g = t.get(offsets + 2 * s + rangeOffset + 2 * (c - start), 2);
        if (!g) break;
        gid = *g == 0 ? 0 : (*g + delta) & 0xFFFF;
      }
      r.map(c, gid);
    }
  }
}

void readFormat12(const Bytes& t, size_t at, Reverse& r) {
  uint32_t groups = t.u32(at + 12);
  for (uint32_t i = 0; i < groups && !r.spent(); ++i) {
    size_t g = at + 16 + size_t{12} * i;
    if (!t.has(g, 12)) return;
    uint32_t start = t.u32(g), end = t.u32(g + 4), glyph = t.u32(g + 8);
    if (start > end || end > 0x10FFFF) continue;
    for (uint32_t c = start; c <= end && !r.spent(); ++c) {
      if (uint64_t{glyph} + (c - start) >= kMaxGlyphs) break;
      r.map(c, glyph + (c - start));
    }
  }
}

// The Unicode subtables of a `cmap` table, full-range ones first.
void readCmap(const Bytes& t, Reverse& r) {
  uint32_t count = t.u16(2);
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t i = 0; i < count && i < kMaxTables; ++i) {
      uint32_t platform = t.u16(4 + 8 * i), encoding = t.u16(6 + 8 * i);
      auto offset = t.get(8 + 8 * i, 4);
      if (!offset) return;
      bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
      if (!unicode) continue;
      uint32_t format = t.u16(*offset);
      if (pass == 0 && format == 12) readFormat12(t, *offset, r);
      if (pass == 1 && format == 4) readFormat4(t, *offset, r);
    }
  }
}

// Names from a `post` table of version 2: indices below 258 are the
// Macintosh standard names, the others the table's own.
void readPostNames(const Bytes& t, std::vector<std::string>& out) {
  if (t.u32(0) != 0x00020000) return;
  size_t glyphs = t.u16(32);
  size_t at = 34 + 2 * glyphs;
  if (!t.has(34, 2 * glyphs)) return;
  std::vector<std::string_view> names;
  while (at < t.size() && names.size() < kMaxGlyphs) {
    size_t n = t.u8(at);
    if (!t.has(at + 1, n)) break;
    names.push_back(t.sub(at + 1, n));
    at += 1 + n;
  }
  if (out.size() < glyphs) out.resize(glyphs);
  for (size_t gid = 0; gid < glyphs; ++gid) {
    uint32_t index = t.u16(34 + 2 * gid);
    if (!out[gid].empty()) continue;
    if (index < kMacNames) {
      out[gid] = glyphNameToUnicode(detail::kMacGlyphNames[index]);
    } else if (index - kMacNames < names.size()) {
      out[gid] = glyphNameToUnicode(names[index - kMacNames]);
    }
  }
}

// A CFF INDEX at `at`: its items' offsets, or nothing when damaged.
struct Index {
  size_t count = 0, offSize = 0, offsets = 0, data = 0, end = 0;
};

std::optional<Index> readIndex(const Bytes& b, size_t at) {
  Index x;
  auto count = b.get(at, 2);
  if (!count) return std::nullopt;
  x.count = *count;
  if (x.count == 0) {
    x.end = at + 2;
    return x;
  }
  x.offSize = b.u8(at + 2);
  if (x.offSize < 1 || x.offSize > 4) return std::nullopt;
  x.offsets = at + 3;
  x.data = x.offsets + (x.count + 1) * x.offSize - 1;
  auto last = b.get(x.offsets + x.count * x.offSize, x.offSize);
  if (!last || !b.has(x.data, *last)) return std::nullopt;
  x.end = x.data + *last;
  return x;
}

std::string_view item(const Bytes& b, const Index& x, size_t i) {
  if (i >= x.count) return {};
  auto lo = b.get(x.offsets + i * x.offSize, x.offSize);
  auto hi = b.get(x.offsets + (i + 1) * x.offSize, x.offSize);
  if (!lo || !hi || *lo < 1 || *hi < *lo) return {};
  return b.sub(x.data + *lo, *hi - *lo);
}

struct TopDict {
  std::optional<uint32_t> charset, charStrings;
  bool cidKeyed = false;
};

// The entries of a CFF Top DICT this reader needs; operands other than
// integers (reals) are skipped.
TopDict readTopDict(std::string_view d) {
  TopDict top;
  std::vector<int64_t> operands;
  Bytes b(d);
  for (size_t i = 0; i < d.size() && operands.size() < 48;) {
    uint32_t v = b.u8(i);
    if (v == 28) {
      operands.push_back(static_cast<int16_t>(b.u16(i + 1)));
      i += 3;
    } else if (v == 29) {
      operands.push_back(static_cast<int32_t>(b.u32(i + 1)));
      i += 5;
    } else if (v == 30) {
      for (++i; i < d.size() && (b.u8(i) & 0x0F) != 0x0F && (b.u8(i) >> 4) != 0x0F;) ++i;
      ++i;
      operands.push_back(0);
    } else if (v >= 32 && v <= 246) {
      operands.push_back(static_cast<int64_t>(v) - 139);
      ++i;
    } else if (v >= 247 && v <= 250) {
      operands.push_back((static_cast<int64_t>(v) - 247) * 256 + b.u8(i + 1) + 108);
      i += 2;
    } else if (v >= 251 && v <= 254) {
      operands.push_back(-(static_cast<int64_t>(v) - 251) * 256 - b.u8(i + 1) - 108);
      i += 2;
    } else {
      uint32_t op = v == 12 ? 1200 + b.u8(i + 1) : v;
      i += v == 12 ? 2 : 1;
      auto last = [&]() -> std::optional<uint32_t> {
        if (operands.empty() || operands.back() < 0 || operands.back() > INT32_MAX) {
          return std::nullopt;
        }
        return static_cast<uint32_t>(operands.back());
      };
      if (op == 15) top.charset = last();
      if (op == 17) top.charStrings = last();
      if (op == 1230) top.cidKeyed = true;
      operands.clear();
    }
  }
  return top;
}

// Glyph names from a name-keyed CFF font's charset; a CID-keyed font's
// charset gives CIDs, not names.
void readCFFNames(std::string_view data, std::vector<std::string>& out) {
  Bytes b(data);
  auto names = readIndex(b, b.u8(2));
  auto tops = names ? readIndex(b, names->end) : std::nullopt;
  auto strings = tops ? readIndex(b, tops->end) : std::nullopt;
  if (!strings || tops->count == 0) return;
  TopDict top = readTopDict(item(b, *tops, 0));
  // Offsets 0 to 2 stand for the predefined charsets of standard strings.
  if (top.cidKeyed || !top.charset || *top.charset <= 2 || !top.charStrings) return;
  auto glyphsIndex = readIndex(b, *top.charStrings);
  if (!glyphsIndex) return;
  size_t glyphs = std::min(glyphsIndex->count, kMaxGlyphs);
  if (out.size() < glyphs) out.resize(glyphs);
  auto name = [&](size_t gid, uint32_t sid) {
    if (!out[gid].empty()) return;
    out[gid] = glyphNameToUnicode(sid < kFirstCustomSID
                                      ? std::string_view(detail::kCFFStandardStrings[sid])
                                      : item(b, *strings, sid - kFirstCustomSID));
  };
  size_t at = *top.charset;
  uint32_t format = b.u8(at++);
  for (size_t gid = 1; gid < glyphs;) {
    if (format == 0) {
      auto sid = b.get(at, 2);
      if (!sid) return;
      name(gid++, *sid);
      at += 2;
    } else if (format == 1 || format == 2) {
      auto first = b.get(at, 2);
      auto left = b.get(at + 2, format == 1 ? 1 : 2);
      if (!first || !left) return;
      at += format == 1 ? 3 : 4;
      for (uint32_t k = 0; k <= *left && gid < glyphs; ++k) name(gid++, *first + k);
    } else {
      return;
    }
  }
}

// The table directory of an sfnt font at `at`.
void readSfnt(const Bytes& b, size_t at, std::vector<std::string>& out) {
  uint32_t tables = b.u16(at + 4);
  std::string_view cmap, post, cff;
  for (uint32_t i = 0; i < tables && i < kMaxTables; ++i) {
    size_t record = at + 12 + 16 * size_t{i};
    if (!b.has(record, 16)) break;
    std::string_view tag = b.sub(record, 4);
    std::string_view body = b.sub(b.u32(record + 8), b.u32(record + 12));
    if (tag == "cmap") cmap = body;
    if (tag == "post") post = body;
    if (tag == "CFF ") cff = body;
  }
  Reverse r;
  if (!cmap.empty()) readCmap(Bytes(cmap), r);
  out.resize(r.cps.size());
  for (size_t gid = 0; gid < r.cps.size(); ++gid) {
    if (r.cps[gid] != 0) out[gid] = codePointToUTF8(r.cps[gid]);
  }
  if (!post.empty()) readPostNames(Bytes(post), out);
  if (!cff.empty()) readCFFNames(cff, out);
}

}  // namespace

std::vector<std::string> glyphTexts(std::string_view data) {
  Bytes b(data);
  std::vector<std::string> out;
  uint32_t tag = b.u32(0);
  if (tag == 0x74746366) {  // "ttcf": the collection's first font
    readSfnt(b, b.u32(12), out);
  } else if (tag == 0x00010000 || tag == 0x4F54544F || tag == 0x74727565) {  // 1.0, OTTO, true
    readSfnt(b, 0, out);
  } else if (b.u8(0) == 1 && b.u8(2) >= 4) {  // CFF 1.x with its header size
    readCFFNames(data, out);
  }
  for (const std::string& text : out) {
    if (!text.empty()) return out;
  }
  return {};
}

}  // namespace tallybox::pdf
