#include "pdf/radical_fold.h"

#include <algorithm>

#include "core/utf8.h"

namespace tallybox::pdf {

char32_t foldRadical(char32_t c) {
  if (c < 0x2E80 || c > 0x2FD5) return c;
  const RadicalMapping* end = kRadicalMappings + kRadicalMappingCount;
  const RadicalMapping* it = std::lower_bound(
      kRadicalMappings, end, c, [](const RadicalMapping& m, char32_t v) { return m.radical < v; });
  return (it != end && it->radical == c) ? it->ideograph : c;
}

std::string foldRadicals(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // Both blocks encode as E2 BA..BF xx in UTF-8; anything else is copied,
    // up to the next E2 at once.
    size_t lead = text.find('\xE2', i);
    if (lead == std::string_view::npos) lead = text.size();
    out.append(text.substr(i, lead - i));
    i = lead;
    if (i == text.size()) break;
    if (i + 2 >= text.size() || static_cast<unsigned char>(text[i + 1]) < 0xBA ||
        static_cast<unsigned char>(text[i + 1]) > 0xBF) {
      out.push_back(text[i++]);
      continue;
    }
    size_t len = 1;
    char32_t c = core::decodeUTF8(text, i, &len);
    char32_t folded = foldRadical(c);
    if (folded == c) {
      out.append(text.substr(i, len));
    } else {
      core::appendUTF8(folded, &out);
    }
    i += len;
  }
  return out;
}

}  // namespace tallybox::pdf
