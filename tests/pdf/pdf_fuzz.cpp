// libFuzzer entry for the PDF text extraction: any bytes must give text or
// an error, never a crash, a hang or unbounded memory. The extraction reads
// files, so each input is written to a scratch file of this process first.
// Build (clang): cmake -DTALLYBOX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
//   -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined ...
// Run: build/pdf_fuzz -max_len=200000 tests/fixtures
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "pdf/extract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/tallybox_pdf_fuzz_" + std::to_string(getpid()) + ".pdf";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto texts = tallybox::pdf::extractPDFTexts(path);
  auto text = tallybox::pdf::extractPDFText(path);
  // Both entry points read the same pass: their content-order texts agree.
  if (texts.ok() != text.ok() || (text.ok() && text.value() != texts.value().contentOrder)) {
    __builtin_trap();
  }
  return 0;
}
