#include "pdf/standard_fonts.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tallybox::pdf {

namespace {

const StandardFontMetrics* byName(std::string_view name) {
  for (size_t i = 0; i < detail::kStandardFontCount; ++i) {
    if (detail::kStandardFonts[i].name == name) return &detail::kStandardFonts[i];
  }
  return nullptr;
}

bool contains(const std::string& s, std::string_view part) {
  return s.find(part) != std::string::npos;
}

// Maps the common names of the metric-compatible fonts (Arial, Times New
// Roman, Courier New) and their style spellings to the standard names.
std::string canonicalName(std::string_view baseFont) {
  size_t plus = baseFont.find('+');
  if (plus == 6) baseFont = baseFont.substr(7);
  std::string lower;
  for (char c : baseFont) {
    if (c != ' ' && c != '-' && c != ',' && c != '_') {
      lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
  }
  bool bold = contains(lower, "bold");
  bool italic = contains(lower, "italic") || contains(lower, "oblique");
  std::string family;
  if (lower.rfind("courier", 0) == 0) {
    family = "Courier";
  } else if (lower.rfind("helvetica", 0) == 0 || lower.rfind("arial", 0) == 0) {
    family = "Helvetica";
  } else if (lower.rfind("times", 0) == 0) {
    family = "Times";
  } else if (lower.rfind("symbol", 0) == 0) {
    return "Symbol";
  } else if (lower.rfind("zapfdingbats", 0) == 0) {
    return "ZapfDingbats";
  } else {
    return {};
  }
  if (family == "Times") {
    if (bold && italic) return "Times-BoldItalic";
    if (bold) return "Times-Bold";
    if (italic) return "Times-Italic";
    return "Times-Roman";
  }
  if (bold && italic) return family + "-BoldOblique";
  if (bold) return family + "-Bold";
  if (italic) return family + "-Oblique";
  return family;
}

}  // namespace

const StandardFontMetrics* standardFont(std::string_view baseFont) {
  if (const auto* exact = byName(baseFont)) return exact;
  std::string canonical = canonicalName(baseFont);
  return canonical.empty() ? nullptr : byName(canonical);
}

namespace {

// Whether C string `a` sorts before `b` in byte order, as
// std::string_view(a) < b, without measuring `a` first: a search compares
// many names and most differ within their first bytes.
bool lessThan(const char* a, std::string_view b) {
  for (size_t i = 0;; ++i) {
    if (a[i] == '\0') return i < b.size();
    if (i == b.size()) return false;
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y;
  }
}

}  // namespace

std::optional<int> standardGlyphWidth(const StandardFontMetrics& font, std::string_view name) {
  const auto* begin = font.glyphs;
  const auto* end = begin + font.count;
  const auto* it = std::lower_bound(
      begin, end, name, [](const auto& g, std::string_view n) { return lessThan(g.name, n); });
  if (it == end || it->name != name) return std::nullopt;
  return it->width;
}

}  // namespace tallybox::pdf
