// The invoice's own QR code: the record the tax system printed on every
// Chinese VAT e-invoice, "01,<type>,<code>,<number>,<amount before tax>,
// <YYYYMMDD>,<check code>,<crc>" (the 20-digit invoices leave code and check
// code empty). It is read from the small square images of the first page
// (image::QRSearch, zbar); codes of any other content (payment codes, links)
// are ignored.
#ifndef TALLYBOX_INVOICE_QR_CODE_H_
#define TALLYBOX_INVOICE_QR_CODE_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "image/qr_search.h"
#include "pdf/image_bitmap.h"

namespace tallybox::invoice {

struct InvoiceCode {
  std::string type;            // two digits: the kind of invoice
  std::string code;            // the older invoices' invoice code; may be empty
  std::string number;          // 8 or 20 digits
  double amountBeforeTax = 0;  // negative on a red-letter (credit) invoice
  std::string date;            // YYYY-MM-DD, a date of the calendar
  std::string check;           // check code; may be empty
};

// The fields of `payload` when it has the invoice form: first field "01",
// a type of two digits, a code of digits (or none), a number of exactly 8
// or 20 digits, an amount with at most two decimals, an issue date of 8
// digits that is a real date, and at most three fields more. nullopt
// otherwise. Pure.
std::optional<InvoiceCode> parseInvoiceCode(std::string_view payload);

// Looks for the invoice code among the images of one PDF, as the text
// extraction walks them: give imageVisitor() to pdf::extractPDFTexts (or
// pdf::visitFirstPageImages), then ask code(). Each image is read as it is
// during the walk, which stops at the first invoice code; the harder tries
// (image::QRSearch) run in code() over the images that gave none. The
// search's budget bounds its time. Not thread-safe: one reader per document.
class InvoiceCodeReader {
 public:
  // Throws std::bad_alloc when the code reader cannot be set up.
  InvoiceCodeReader();
  InvoiceCodeReader(const InvoiceCodeReader&) = delete;
  InvoiceCodeReader& operator=(const InvoiceCodeReader&) = delete;

  // The visitor for the walk; it refers to this reader, which must
  // outlive it. Returns true (stop) once an invoice code is read.
  std::function<bool(const pdf::GreyBitmap&)> imageVisitor();

  // The invoice code, after the later tries if the walk gave none; nullopt
  // when no image holds one. Call it after the walk, once.
  std::optional<InvoiceCode> code();

 private:
  image::QRSearch search_;
  std::optional<InvoiceCode> code_;
};

// The invoice code of the PDF at `path`, with a read of its own: the
// first-page images as InvoiceCodeReader reads them. nullopt when there is
// none or the file cannot be read. Takes no lock.
std::optional<InvoiceCode> readInvoiceCode(const std::string& path);

// Whether this build reads QR codes: every build does, with zbar, on Linux
// and on Windows.
bool qrCodeReaderBuiltIn();

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_QR_CODE_H_
