// Any bytes as an embedded font program: glyph texts come back within the
// glyph cap, each valid UTF-8, and reading ends.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/utf8.h"
#include "pdf/font_program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto texts = tallybox::pdf::glyphTexts(bytes);
  if (texts.size() > tallybox::pdf::kMaxGlyphs) __builtin_trap();
  for (const std::string& t : texts) {
    if (tallybox::core::toValidUTF8(t) != t) __builtin_trap();
  }
  return 0;
}
