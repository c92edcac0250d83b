// Any bytes as CCITT fax data: a header of a few bytes picks the filter's
// parameters (K, columns and rows reaching past the caps, the two flags),
// the rest is the data. Decoding ends with rows of the promised size or an
// error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pdf/ccitt_fax.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  tallybox::pdf::CCITTFaxParams p;
  p.k = static_cast<int8_t>(data[0]);
  p.columns = ((data[1] << 8) | data[2]) % 4200 - 1;
  const int height = ((data[3] << 8) | data[4]) % 4200;
  p.rows = data[5] & 0x80 ? height / 2 : 0;
  p.encodedByteAlign = (data[5] & 1) != 0;
  p.blackIs1 = (data[5] & 2) != 0;
  const std::string_view fax(reinterpret_cast<const char*>(data + 6), size - 6);
  auto rows = tallybox::pdf::decodeCCITTFax(fax, p, height);
  if (rows.ok()) {
    const int decoded = p.rows > 0 ? std::min(p.rows, height) : height;
    if (rows.value().size() != (static_cast<size_t>(p.columns) + 7) / 8 * decoded) {
      __builtin_trap();
    }
  }
  return 0;
}
