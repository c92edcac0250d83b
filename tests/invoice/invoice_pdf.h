// Writes small PDF files for the pipeline tests: text in any script shown
// through one Identity-H font whose ToUnicode map covers exactly the
// characters used, each string in its own text object at its own position,
// drawn in the order given (so content order and reading order can differ).
#ifndef TALLYBOX_TESTS_INVOICE_INVOICE_PDF_H_
#define TALLYBOX_TESTS_INVOICE_INVOICE_PDF_H_

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/utf8.h"

namespace tallybox::invoice::testing {

struct PlacedText {
  double x;
  double y;  // baseline, from the bottom of an A4 page
  std::string text;
};

inline std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
  return buf;
}

// UTF-16 of one code point as hex digits.
inline std::string utf16Hex(char32_t c) {
  if (c < 0x10000) return hex4(static_cast<unsigned>(c));
  c -= 0x10000;
  return hex4(0xD800 + static_cast<unsigned>(c >> 10)) + hex4(0xDC00 + (c & 0x3FF));
}

// A one-page PDF showing `items` in order, 10-point text; ASCII glyphs are
// half as wide as the others (1000 units), as in Chinese fonts, so that the
// page shows what a viewer would: items placed apart do not overlap.
inline std::string placedTextPDF(const std::vector<PlacedText>& items) {
  std::map<char32_t, unsigned> cids;  // code point -> CID (from 1)
  std::string content;
  for (const PlacedText& item : items) {
    std::string shown;
    for (size_t i = 0, len; i < item.text.size(); i += len) {
      const char32_t c = core::decodeUTF8(item.text, i, &len);
      auto [it, added] = cids.emplace(c, static_cast<unsigned>(cids.size() + 1));
      shown += hex4(it->second);
    }
    char pos[64];
    std::snprintf(pos, sizeof pos, "%.2f %.2f", item.x, item.y);
    content += "BT /F1 10 Tf 1 0 0 1 " + std::string(pos) + " Tm <" + shown + "> Tj ET\n";
  }
  std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  std::vector<std::string> entries;
  std::string widths;
  for (const auto& [c, cid] : cids) {
    std::string entry = "<";  // appended: "<" + temporary draws GCC 12 -Wrestrict
    entry += hex4(cid) + "> <" + utf16Hex(c) + ">";
    entries.push_back(entry);
    if (c < 0x80) widths += std::to_string(cid) + " [500] ";
  }
  for (size_t i = 0; i < entries.size(); i += 100) {
    const size_t n = std::min<size_t>(100, entries.size() - i);
    cmap += std::to_string(n) + " beginbfchar\n";
    for (size_t k = i; k < i + n; ++k) cmap += entries[k] + "\n";
    cmap += "endbfchar\n";
  }
  cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> "
      ">> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /TestSans /Encoding /Identity-H "
      "/DescendantFonts [6 0 R] /ToUnicode 7 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /TestSans /CIDSystemInfo << /Registry "
      "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 8 0 R /DW 1000 /W [" +
          widths + "] >>",
      "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream",
      "<< /Type /FontDescriptor /FontName /TestSans /Flags 4 /FontBBox [0 -200 1000 800] "
      "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>",
  };
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// One line of text per entry, top to bottom, drawn in that order.
inline std::string linesPDF(const std::vector<std::string>& lines) {
  std::vector<PlacedText> items;
  double y = 800;
  for (const std::string& line : lines) {
    items.push_back({50, y, line});
    y -= 20;
  }
  return placedTextPDF(items);
}

}  // namespace tallybox::invoice::testing

#endif  // TALLYBOX_TESTS_INVOICE_INVOICE_PDF_H_
