// Any bytes as an OFD package, through the reader and the invoice
// recognition of OFD files: an answer or an error, within the package
// limits, and a filed number never holds anything but letters and digits.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "invoice/data_invoice.h"
#include "ofd/document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tallybox::ofd::PackageLimits small;
  small.maxPartBytes = 1 << 20;
  small.maxTotalBytes = 4 << 20;
  auto doc = tallybox::ofd::readOFD(bytes, small);
  if (!doc.ok() && doc.error().empty()) __builtin_trap();
  tallybox::invoice::InvoiceInfo info;
  if (tallybox::invoice::recognizeOFDInvoice(bytes, "zh", &info)) {
    for (char c : info.InvoiceNo) {
      const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      if (!alnum) __builtin_trap();
    }
    if (info.Date.size() != 10 || info.YearMonth != info.Date.substr(0, 7)) __builtin_trap();
  }
  return 0;
}
