// Developer tool: the fields of one OCR text (read from standard input) as
// plain recognition and as scanned recognition find them, as one JSON
// object, for measuring the two on sets of scans.
//   scanfields < page.txt
// {"plain": {"number", "date", "total", "seller"},
//  "scanned": {the same, "kind", and "readings": field -> reading name}}
// Exit status: 0.
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "invoice/field_merge.h"
#include "invoice/scanned_recognition.h"

namespace {

using tallybox::invoice::InvoiceInfo;

nlohmann::json fields(const InvoiceInfo& info) {
  return {{"number", info.InvoiceNo},
          {"date", info.Date},
          {"total", info.Amount},
          {"seller", info.Seller}};
}

}  // namespace

int main() {
  namespace inv = tallybox::invoice;
  const std::string text((std::istreambuf_iterator<char>(std::cin)),
                         std::istreambuf_iterator<char>());
  const InvoiceInfo plain = inv::recognizeDocumentTexts(text, text, "zh");
  const inv::ScannedInvoice scanned = inv::recognizeScannedText(text, "zh");
  nlohmann::json out;
  out["plain"] = fields(plain);
  out["scanned"] = fields(scanned.info);
  out["scanned"]["kind"] = static_cast<int>(scanned.kind);
  out["scanned"]["invoiceWords"] = scanned.invoiceWords;
  out["scanned"]["readings"] = {{"number", inv::readingName(scanned.number)},
                                {"date", inv::readingName(scanned.date)},
                                {"total", inv::readingName(scanned.total)},
                                {"seller", inv::readingName(scanned.seller)}};
  std::cout << out.dump() << "\n";
  return 0;
}
