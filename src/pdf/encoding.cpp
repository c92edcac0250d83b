#include "pdf/encoding.h"

#include <algorithm>

namespace tallybox::pdf {

namespace {

GlyphNameTable toTable(const char* const (&names)[256]) {
  GlyphNameTable t{};
  std::copy(std::begin(names), std::end(names), t.begin());
  return t;
}

}  // namespace

const GlyphNameTable& encodingTable(BaseEncoding encoding) {
  static const GlyphNameTable kTables[] = {
      toTable(detail::kStandardEncoding), toTable(detail::kWinAnsiEncoding),
      toTable(detail::kMacRomanEncoding), toTable(detail::kMacExpertEncoding),
      toTable(detail::kSymbolEncoding),   toTable(detail::kZapfDingbatsEncoding)};
  return kTables[static_cast<int>(encoding)];
}

std::optional<BaseEncoding> encodingByName(std::string_view name) {
  if (name == "StandardEncoding") return BaseEncoding::kStandard;
  if (name == "WinAnsiEncoding") return BaseEncoding::kWinAnsi;
  if (name == "MacRomanEncoding") return BaseEncoding::kMacRoman;
  if (name == "MacExpertEncoding") return BaseEncoding::kMacExpert;
  if (name == "SymbolEncoding") return BaseEncoding::kSymbol;
  if (name == "ZapfDingbatsEncoding") return BaseEncoding::kZapfDingbats;
  return std::nullopt;
}

}  // namespace tallybox::pdf
