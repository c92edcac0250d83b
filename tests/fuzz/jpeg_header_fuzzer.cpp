// Any bytes as an invoice picture's JPEG headers: the reader answers or
// fails with a text, and a header it takes describes a picture a PDF can
// show (a size, one of the supported component counts, an orientation).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "image/jpeg_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto header = tallybox::image::readJPEGHeader(bytes);
  if (!header.ok() && header.error().empty()) __builtin_trap();
  if (header.ok()) {
    const tallybox::image::JPEGHeader& h = header.value();
    if (h.width <= 0 || h.height <= 0 || h.orientation < 1 || h.orientation > 8) __builtin_trap();
    if (h.components != 1 && h.components != 3 && h.components != 4) __builtin_trap();
  }
  return 0;
}
