#include "pdf/font_simple.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "pdf/cmap.h"
#include "pdf/encoding.h"
#include "pdf/font_objects.h"
#include "pdf/glyph_list.h"
#include "pdf/standard_fonts.h"

namespace tallybox::pdf::detail {

namespace {

// Glyph names by code; "" where the encoding leaves a code unused.
struct GlyphNames {
  std::array<std::string, 256> names;
};

constexpr int kSymbolicFlag = 1 << 2;
constexpr int kNonsymbolicFlag = 1 << 5;

class SimpleFont final : public Font {
 public:
  SimpleFont(std::array<std::string, 256> texts, std::array<double, 256> widths)
      : texts_(std::move(texts)), widths_(widths) {}

  void decodeInto(std::string_view bytes, std::vector<DecodedGlyph>* out) const override {
    out->clear();
    for (unsigned char c : bytes) {
      out->push_back(DecodedGlyph{texts_[c], c, 1, widths_[c], c == 32});
    }
  }

 private:
  const std::array<std::string, 256> texts_;
  const std::array<double, 256> widths_;
};

void fillFromTable(GlyphNames& g, BaseEncoding encoding) {
  const GlyphNameTable& table = encodingTable(encoding);
  for (int c = 0; c < 256; ++c) g.names[c] = table[c] ? table[c] : "";
}

// Reads `dup <code> /<name> put` entries of an embedded Type1 program's
// clear-text part; false when the program has none (or uses
// StandardEncoding, which the caller's default covers).
bool readType1Encoding(QPDFObjectHandle descriptor, GlyphNames& g) {
  auto program = streamText(dictEntry(descriptor, "/FontFile"));
  if (!program) return false;
  std::string_view s = *program;
  size_t at = s.find("/Encoding");
  if (at == std::string_view::npos) return false;
  size_t end = s.find("readonly def", at);
  if (end == std::string_view::npos) end = s.find("eexec", at);
  if (end == std::string_view::npos) return false;
  std::string_view part = s.substr(at, end - at);
  if (part.find("StandardEncoding") != std::string_view::npos) return false;
  bool any = false;
  for (size_t p = part.find("dup "); p != std::string_view::npos; p = part.find("dup ", p + 4)) {
    size_t q = p + 4;
    int code = 0;
    int digits = 0;
    while (q < part.size() && part[q] >= '0' && part[q] <= '9' && digits < 4) {
      code = code * 10 + (part[q++] - '0');
      ++digits;
    }
    while (q < part.size() && part[q] == ' ') ++q;
    if (digits == 0 || code > 255 || q >= part.size() || part[q] != '/') continue;
    size_t nameEnd = part.find_first_of(" \t\r\n/", q + 1);
    if (nameEnd == std::string_view::npos) continue;
    g.names[code] = std::string(part.substr(q + 1, nameEnd - q - 1));
    any = true;
  }
  return any;
}

// The encoding a font has when its /Encoding names no base encoding.
void fillBuiltIn(QPDFObjectHandle fontDict, const std::string& subtype, GlyphNames& g) {
  if (subtype == "Type3") return;
  QPDFObjectHandle descriptor = dictEntry(fontDict, "/FontDescriptor");
  const StandardFontMetrics* standard = standardFont(nameEntry(fontDict, "/BaseFont"));
  if (standard && std::string_view(standard->name) == "Symbol") {
    return fillFromTable(g, BaseEncoding::kSymbol);
  }
  if (standard && std::string_view(standard->name) == "ZapfDingbats") {
    return fillFromTable(g, BaseEncoding::kZapfDingbats);
  }
  if (subtype != "TrueType" && readType1Encoding(descriptor, g)) return;
  int flags = static_cast<int>(numberOf(dictEntry(descriptor, "/Flags"), 0));
  // A symbolic TrueType font maps codes to glyphs through its own tables;
  // their bytes carry no standard meaning and pass through.
  if (subtype == "TrueType" && (flags & kSymbolicFlag) && !(flags & kNonsymbolicFlag)) return;
  fillFromTable(g, BaseEncoding::kStandard);
}

void applyDifferences(QPDFObjectHandle differences, GlyphNames& g) {
  if (!differences.isArray()) return;
  int n = differences.getArrayNItems();
  long long code = -1;
  for (int i = 0; i < n; ++i) {
    QPDFObjectHandle item = differences.getArrayItem(i);
    if (item.isInteger()) {
      code = item.getIntValue();
    } else if (item.isName() && code >= 0) {
      if (code <= 255) g.names[static_cast<size_t>(code)] = item.getName().substr(1);
      ++code;
    }
  }
}

GlyphNames glyphNames(QPDFObjectHandle fontDict, const std::string& subtype) {
  GlyphNames g;
  QPDFObjectHandle encoding = dictEntry(fontDict, "/Encoding");
  std::optional<BaseEncoding> base;
  if (encoding.isName()) {
    base = encodingByName(encoding.getName().substr(1));
  } else if (encoding.isDictionary()) {
    base = encodingByName(nameEntry(encoding, "/BaseEncoding"));
  }
  if (base) {
    fillFromTable(g, *base);
  } else {
    fillBuiltIn(fontDict, subtype, g);
  }
  if (encoding.isDictionary()) applyDifferences(encoding.getKey("/Differences"), g);
  return g;
}

std::shared_ptr<const CMap> toUnicodeOf(QPDFObjectHandle fontDict) {
  QPDFObjectHandle stream = dictEntry(fontDict, "/ToUnicode");
  if (!stream.isStream()) return nullptr;
  auto text = streamText(stream);
  if (!text) return nullptr;
  return std::make_shared<const CMap>(CMap::parse(*text));
}

std::array<std::string, 256> texts(const GlyphNames& g, const CMap* toUnicode) {
  std::array<std::string, 256> out;
  for (uint32_t c = 0; c < 256; ++c) {
    if (toUnicode) {
      if (auto text = toUnicode->unicode({c, 1})) {
        out[c] = std::move(*text);
        continue;
      }
    }
    out[c] = glyphNameToUnicode(g.names[c]);
    if (out[c].empty()) out[c] = std::string(1, static_cast<char>(c));
  }
  return out;
}

// Widths in thousandths of text space. A Type3 font's glyph space maps to
// text space through its FontMatrix; the others use 1/1000.
std::array<double, 256> widths(QPDFObjectHandle fontDict, const std::string& subtype,
                               const GlyphNames& g) {
  std::array<double, 256> out{};
  double scale = 1.0;
  if (subtype == "Type3") {
    QPDFObjectHandle matrix = dictEntry(fontDict, "/FontMatrix");
    double a = matrix.isArray() && matrix.getArrayNItems() == 6
                   ? numberOf(matrix.getArrayItem(0), 0.001)
                   : 0.001;
    scale = a * 1000.0;
  }
  double missing = numberOf(dictEntry(dictEntry(fontDict, "/FontDescriptor"), "/MissingWidth"), 0);
  QPDFObjectHandle list = dictEntry(fontDict, "/Widths");
  if (list.isArray()) {
    out.fill(missing * scale);
    long long first = static_cast<long long>(numberOf(dictEntry(fontDict, "/FirstChar"), 0));
    int n = list.getArrayNItems();
    for (long long i = 0; i < n && first + i < 256; ++i) {
      if (first + i < 0) continue;
      out[static_cast<size_t>(first + i)] =
          numberOf(list.getArrayItem(static_cast<int>(i)), missing) * scale;
    }
    return out;
  }
  // No widths: the standard font's metrics, or Helvetica's as the nearest
  // guess for a font that names none (its glyphs are unknown to us).
  const StandardFontMetrics* metrics = standardFont(nameEntry(fontDict, "/BaseFont"));
  if (!metrics) metrics = standardFont("Helvetica");
  for (size_t c = 0; c < 256; ++c) {
    auto w =
        metrics && !g.names[c].empty() ? standardGlyphWidth(*metrics, g.names[c]) : std::nullopt;
    out[c] = w ? *w : (missing > 0 ? missing : 0);
  }
  return out;
}

}  // namespace

std::shared_ptr<const Font> loadSimpleFont(QPDFObjectHandle fontDict, const std::string& subtype) {
  GlyphNames g = glyphNames(fontDict, subtype);
  std::shared_ptr<const CMap> toUnicode;
  try {
    toUnicode = toUnicodeOf(fontDict);
  } catch (...) {
    toUnicode = nullptr;  // a damaged map: the encoding still gives the text
  }
  std::array<double, 256> advances = widths(fontDict, subtype, g);
  for (double& w : advances) w = saneWidth(w);
  return std::make_shared<const SimpleFont>(texts(g, toUnicode.get()), advances);
}

}  // namespace tallybox::pdf::detail
