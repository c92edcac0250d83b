#include "pdf/glyph_list.h"

#include <cstdint>
#include <unordered_map>

#include "pdf/cmap.h"

namespace tallybox::pdf {

namespace {

// The list by name, built once: simple fonts look up 256 names each, and a
// binary search over the C strings costs several comparisons a name.
const std::unordered_map<std::string_view, const char*>& glyphListByName() {
  static const std::unordered_map<std::string_view, const char*> byName = [] {
    std::unordered_map<std::string_view, const char*> m;
    m.reserve(detail::kGlyphListSize);
    for (size_t i = 0; i < detail::kGlyphListSize; ++i) {
      m.emplace(detail::kGlyphList[i].name, detail::kGlyphList[i].utf8);
    }
    return m;
  }();
  return byName;
}

const char* lookupAGL(std::string_view name) {
  const auto& byName = glyphListByName();
  auto it = byName.find(name);
  return it != byName.end() ? it->second : nullptr;
}

bool parseHex(std::string_view s, uint32_t& value) {
  value = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else {
      return false;
    }
    value = value * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

bool validScalar(uint32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

// "uni" followed by one or more groups of four hex digits.
std::string uniForm(std::string_view hex) {
  if (hex.empty() || hex.size() % 4 != 0) return {};
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 4) {
    uint32_t cp;
    if (!parseHex(hex.substr(i, 4), cp) || !validScalar(cp)) return {};
    out += codePointToUTF8(cp);
  }
  return out;
}

// "u" followed by four to six hex digits.
std::string uForm(std::string_view hex) {
  uint32_t cp;
  if (hex.size() < 4 || hex.size() > 6 || !parseHex(hex, cp) || !validScalar(cp)) return {};
  return codePointToUTF8(cp);
}

std::string componentToUnicode(std::string_view name) {
  if (name.empty()) return {};
  if (const char* text = lookupAGL(name)) return text;
  if (name.size() > 3 && name.substr(0, 3) == "uni") return uniForm(name.substr(3));
  if (name.size() > 1 && name[0] == 'u') return uForm(name.substr(1));
  return {};
}

}  // namespace

std::string glyphNameToUnicode(std::string_view name) {
  // A suffix after the first dot only names a glyph variant ("a.sc").
  name = name.substr(0, name.find('.'));
  if (name.empty()) return {};
  if (name.find('_') == std::string_view::npos) return componentToUnicode(name);
  std::string out;
  while (!name.empty()) {
    size_t cut = name.find('_');
    std::string part = componentToUnicode(name.substr(0, cut));
    if (part.empty()) return {};
    out += part;
    name = cut == std::string_view::npos ? std::string_view() : name.substr(cut + 1);
  }
  return out;
}

}  // namespace tallybox::pdf
