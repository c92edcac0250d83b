// Any bytes as an e-invoice XML file: the reader answers or fails with a
// text, and a recognised invoice has a number of letters and digits only
// and a well-formed date.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "invoice/data_invoice.h"
#include "ofd/invoice_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto xml = tallybox::ofd::readInvoiceXML(bytes, "fuzz.xml");
  if (!xml.ok() && xml.error().empty()) __builtin_trap();
  if (xml.ok() && !xml.value().isInvoice && !xml.value().number.empty()) __builtin_trap();
  tallybox::invoice::InvoiceInfo info;
  if (tallybox::invoice::recognizeXMLInvoice(bytes, "en", &info)) {
    if (info.InvoiceNo.empty()) __builtin_trap();
    for (char c : info.InvoiceNo) {
      const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      if (!alnum) __builtin_trap();
    }
    if (info.Date.size() != 10 || info.YearMonth != info.Date.substr(0, 7)) __builtin_trap();
  }
  return 0;
}
