// The invoice's own QR code: the record the tax system printed on every
// Chinese VAT e-invoice, "01,<type>,<code>,<number>,<amount before tax>,
// <YYYYMMDD>,<check code>,<crc>" (the 20-digit invoices leave code and check
// code empty). It is read from the small square images of the first page;
// codes of any other content (payment codes, links) are ignored.
#ifndef TALLYBOX_INVOICE_QR_CODE_H_
#define TALLYBOX_INVOICE_QR_CODE_H_

#include <optional>
#include <string>
#include <string_view>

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

// The text of the QR code that fills `bitmap` (a pure code: the image holds
// the code and its margin only, dark on light), split into black and white
// at one threshold for the whole image; a small image that does not read is
// read again enlarged, for codes drawn one pixel per module. nullopt when no
// code is read. Pure and thread-safe; its time is bounded by the bitmap's
// size.
std::optional<std::string> readPureQRCode(const pdf::GreyBitmap& bitmap);

// The invoice code of the PDF at `path`: the first image of its first page
// (pdf::visitFirstPageImages) whose QR code has the invoice form. nullopt
// when there is none or the file cannot be read. Takes no lock.
std::optional<InvoiceCode> readInvoiceCode(const std::string& path);

// Whether this build reads QR codes at all (it is built without zxing-cpp
// where the library is missing; codes are then never found).
bool qrCodeReaderBuiltIn();

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_QR_CODE_H_
