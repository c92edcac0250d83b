// Any bytes saved as a PDF: extraction ends with text or an error, the
// texts it yields go through recognition as the pipeline sends them, and
// the search for the invoice's QR code, from the same read as the texts
// (as the pipeline reads it), ends too.
#include <cstddef>
#include <cstdint>

#include "fuzz_file.h"
#include "invoice/qr_code.h"
#include "invoice/recognition.h"
#include "pdf/extract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tallybox::fuzz::FuzzFile file(".pdf");
  const std::string& path = file.write(data, size);
  auto texts = tallybox::pdf::extractPDFTexts(path);
  if (texts.ok()) {
    tallybox::invoice::recognizeInvoiceText(texts.value().contentOrder, "zh");
    tallybox::invoice::recognizeInvoiceText(texts.value().readingOrder, "en");
  }
  auto text = tallybox::pdf::extractPDFText(path);
  tallybox::invoice::InvoiceCodeReader reader;
  auto withImages = tallybox::pdf::extractPDFTexts(path, reader.imageVisitor());
  // The entry points read the same document, so they agree on whether it
  // can be read at all.
  if (text.ok() != texts.ok() || withImages.ok() != texts.ok()) __builtin_trap();
  reader.code();
  return 0;
}
