// Any bytes as an invoice picture: the reader answers or fails with a text,
// and a picture it takes has a size and an orientation a PDF can show.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pack/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto picture = tallybox::pack::readPicture(bytes);
  if (!picture.ok() && picture.error().empty()) __builtin_trap();
  if (picture.ok()) {
    const tallybox::pack::Picture& p = picture.value();
    if (p.width <= 0 || p.height <= 0 || p.orientation < 1 || p.orientation > 8) __builtin_trap();
  }
  return 0;
}
