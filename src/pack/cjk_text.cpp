#include "pack/cjk_text.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/utf8.h"
#include "pdf/cmap.h"
#include "pdf/cmap_predefined.h"

namespace tallybox::pack {
namespace {

// Adobe's widths of STSong-Light's proportional Latin, CIDs 1 to 95, which
// UniGB-UCS2-H gives to U+0020..U+007E; every other CID is full width.
constexpr std::array<uint16_t, 95> kLatinWidths = {
    207, 270, 342, 467, 462, 797, 710, 239, 374, 374, 423, 605, 238, 375, 238, 334, 462, 462, 462,
    462, 462, 462, 462, 462, 462, 462, 238, 238, 605, 605, 605, 344, 748, 684, 560, 695, 739, 563,
    511, 729, 793, 318, 312, 666, 526, 896, 758, 772, 544, 772, 628, 465, 607, 753, 711, 972, 647,
    620, 607, 374, 333, 374, 606, 500, 239, 417, 503, 427, 529, 415, 264, 444, 518, 241, 230, 495,
    228, 793, 527, 524, 524, 504, 338, 336, 277, 517, 450, 652, 466, 452, 407, 370, 258, 370, 605};
constexpr uint16_t kFullWidth = 1000;
// The last CID of Adobe-GB1-4, the supplement the font dictionary declares;
// fonts that viewers supply hold at least that much.
constexpr uint32_t kLastCID = 29063;
constexpr uint16_t kQuestionMark = '?';
constexpr char32_t kYen = 0xA5;
constexpr char32_t kFullWidthYen = 0xFFE5;
constexpr double kPerEm = 1000.0;

struct Glyph {
  uint16_t code = 0;
  uint16_t width = 0;
  size_t begin = 0;  // the character's bytes in the text
  size_t end = 0;
};

const pdf::CMap* ucs2CMap() {
  static const std::shared_ptr<const pdf::CMap> cmap = pdf::predefinedCMap("UniGB-UCS2-H");
  return cmap.get();
}

std::optional<uint32_t> cidOf(char32_t c) {
  if (c > 0xFFFF || ucs2CMap() == nullptr) return std::nullopt;
  const std::optional<uint32_t> cid = ucs2CMap()->cid(pdf::CharCode{static_cast<uint32_t>(c), 2});
  if (!cid || *cid == 0 || *cid > kLastCID) return std::nullopt;
  return cid;
}

Glyph glyphOf(char32_t c) {
  if (c == kYen) c = kFullWidthYen;
  std::optional<uint32_t> cid = cidOf(c);
  if (!cid) {
    c = kQuestionMark;
    cid = cidOf(c);
  }
  Glyph g;
  g.code = static_cast<uint16_t>(c);
  g.width = cid && *cid >= 1 && *cid <= kLatinWidths.size() ? kLatinWidths[*cid - 1] : kFullWidth;
  return g;
}

std::vector<Glyph> shape(std::string_view utf8) {
  std::vector<Glyph> out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    size_t len = 0;
    const char32_t c = core::decodeUTF8(utf8, i, &len);
    Glyph g = glyphOf(c);
    g.begin = i;
    g.end = i + len;
    out.push_back(g);
    i += len;
  }
  return out;
}

double widthOf(const std::vector<Glyph>& glyphs, size_t from, size_t to, double size) {
  uint64_t units = 0;
  for (size_t i = from; i < to; ++i) units += glyphs[i].width;
  return static_cast<double>(units) * size / kPerEm;
}

// The most glyphs from `from` that fit `width`; at least one, so that every
// line takes something and wrapping ends.
size_t glyphsThatFit(const std::vector<Glyph>& glyphs, size_t from, double size, double width) {
  double used = 0;
  size_t to = from;
  while (to < glyphs.size()) {
    const double w = glyphs[to].width * size / kPerEm;
    if (used + w > width && to > from) break;
    used += w;
    ++to;
  }
  return to;
}

}  // namespace

QPDFObjectHandle makeCJKFont(QPDF& qpdf) {
  QPDFObjectHandle descriptor = qpdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /FontDescriptor /FontName /STSong-Light /Flags 6 "
      "/FontBBox [-25 -254 1000 880] /ItalicAngle 0 /Ascent 752 /Descent -271 "
      "/CapHeight 737 /XHeight 553 /StemV 58 /MissingWidth 500 >>"));
  std::string widths = "[1 [";
  for (uint16_t w : kLatinWidths) widths += std::to_string(w) + " ";
  widths += "]]";
  QPDFObjectHandle cidFont = QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light "
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 4 >> /DW 1000 /W " +
      widths + " >>");
  cidFont.replaceKey("/FontDescriptor", descriptor);
  QPDFObjectHandle font = QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /UniGB-UCS2-H >>");
  font.replaceKey("/DescendantFonts",
                  QPDFObjectHandle::newArray({qpdf.makeIndirectObject(cidFont)}));
  return qpdf.makeIndirectObject(font);
}

std::string showableHex(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "<";
  for (const Glyph& g : shape(utf8)) {
    for (const int shift : {12, 8, 4, 0}) out += kHex[(g.code >> shift) & 0xF];
  }
  out += '>';
  return out;
}

double textWidth(std::string_view utf8, double size) {
  const std::vector<Glyph> glyphs = shape(utf8);
  return widthOf(glyphs, 0, glyphs.size(), size);
}

std::string fitText(std::string_view utf8, double size, double width) {
  const std::vector<Glyph> glyphs = shape(utf8);
  if (widthOf(glyphs, 0, glyphs.size(), size) <= width) return std::string(utf8);
  static constexpr std::string_view kEllipsis = "…";
  const double room = width - textWidth(kEllipsis, size);
  size_t to = 0;
  while (to < glyphs.size() && widthOf(glyphs, 0, to + 1, size) <= room) ++to;
  return std::string(utf8.substr(0, to == 0 ? 0 : glyphs[to - 1].end)) + std::string(kEllipsis);
}

std::vector<std::string> wrapText(std::string_view utf8, double size, double width,
                                  size_t maxLines) {
  const std::vector<Glyph> glyphs = shape(utf8);
  const auto isBlank = [&](size_t i) { return utf8[glyphs[i].begin] == ' '; };
  // Within a Latin word: a one-byte character other than a blank.
  const auto inWord = [&](size_t i) { return glyphs[i].end - glyphs[i].begin == 1 && !isBlank(i); };
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < glyphs.size() && lines.size() + 1 < maxLines) {
    size_t to = glyphsThatFit(glyphs, from, size, width);
    if (to == glyphs.size()) break;
    // A Latin word stays whole where the line has a blank before it.
    if (inWord(to - 1) && inWord(to)) {
      for (size_t b = to - 1; b > from; --b) {
        if (isBlank(b)) {
          to = b + 1;
          break;
        }
      }
    }
    size_t end = to;
    while (end > from + 1 && isBlank(end - 1)) --end;
    lines.emplace_back(utf8.substr(glyphs[from].begin, glyphs[end - 1].end - glyphs[from].begin));
    from = to;
    while (from < glyphs.size() && isBlank(from)) ++from;
  }
  const std::string_view rest = from < glyphs.size() ? utf8.substr(glyphs[from].begin) : "";
  if (!rest.empty() || lines.empty()) lines.push_back(fitText(rest, size, width));
  return lines;
}

}  // namespace tallybox::pack
