// The reading step of a run: the record one file gives, by its format, and
// which of the record's fields hold defaults or came from OCR alone.
#ifndef TALLYBOX_INVOICE_FILE_READING_H_
#define TALLYBOX_INVOICE_FILE_READING_H_

#include <optional>
#include <string>

#include "invoice/file_format.h"
#include "invoice/qr_code.h"
#include "invoice/recognition.h"
#include "pdf/extract.h"

namespace tallybox::image {
struct OCRLimits;
}

namespace tallybox::invoice {

struct TextFields;

// Which fields of a record hold their default rather than a value read
// from the invoice (its data, its text or its code).
struct Fallbacks {
  bool number = false;
  bool date = false;
  bool amount = false;
  bool seller = false;
  // A photo's or scan's fields that OCR alone gave (scanned_reading.h).
  bool ocrNumber = false;
  bool ocrDate = false;
  bool ocrTotal = false;
};

// What one read of a PDF gave, kept for the split of a file holding
// several invoices.
struct PDFReading {
  pdf::DocumentText doc;
  std::optional<InvoiceCode> code;  // read from the first page's images
  std::string lang;
};

// How a recognition ended: with the record, with nothing (no invoice, or
// not readable), or asking for the OCR worker (scan_queue.h), which a
// picture needs and a run elsewhere must not hold up the pipeline with.
enum class Recognized { kYes, kNo, kNeedsScanWorker };

// The fallbacks of a record read from text, data or a code.
Fallbacks fallbacksOf(const InvoiceInfo& info, const TextFields& found);

// The record of the file at `filePath` in `format`; kNo (silently) when it
// cannot be read or is no invoice. A name of no known format is read as a
// PDF, whose read is left in `*reading`. Pictures, and PDFs whose first
// page is a scan, are read only with `scanLimits` (on the OCR worker).
Recognized recognizeFile(const std::string& filePath, FileFormat format,
                         const image::OCRLimits* scanLimits, InvoiceInfo* info, Fallbacks* fellBack,
                         PDFReading* reading);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_FILE_READING_H_
