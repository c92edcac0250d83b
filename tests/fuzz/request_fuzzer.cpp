// Any request body: decoding returns every asked-for field, and never more.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "control/request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto fields = tallybox::control::decodeFields(body, {"watchDir", "outputDir", "lang"});
  if (fields.size() != 3 || !fields.count("watchDir") || !fields.count("outputDir") ||
      !fields.count("lang")) {
    __builtin_trap();
  }
  return 0;
}
