// Recognition of invoices that arrive as photos or scans: the fields of the
// text OCR gives in reading order, read by rules that survive OCR's
// mistakes (scanned_total.h, ocr_figures.h, ocr_lines.h), each with how far
// it can be trusted. Paper receipts that are not VAT invoices are read by
// the rules of their kind. E-invoice text never comes here: its
// recognition (recognition.h) stays strict.
//
// Use: recognizeScannedText on the OCR text; when the image's QR code was
// read, applyCodeToScan; then every field for which needsCheck(reading)
// holds wants a person's look (with CodeCheck::needsLook for the code's own
// reasons).
#ifndef TALLYBOX_INVOICE_SCANNED_RECOGNITION_H_
#define TALLYBOX_INVOICE_SCANNED_RECOGNITION_H_

#include <cstdint>
#include <string_view>

#include "invoice/field_merge.h"
#include "invoice/qr_code.h"
#include "invoice/recognition.h"
#include "invoice/scanned_reading.h"

namespace tallybox::invoice {

enum class PaperKind {
  kInvoice,       // a VAT invoice, roll receipt or any other: its labels decide
  kTrainTicket,   // a paper railway ticket: its red serial is its number
  kTaxiReceipt,   // a taxi meter's receipt
  kQuotaInvoice,  // a quota invoice: face value in capital numerals, no date
};

struct ScannedInvoice {
  InvoiceInfo info;  // every field set, recognition's defaults where not read
  PaperKind kind = PaperKind::kInvoice;
  Reading number = Reading::kNone;
  Reading date = Reading::kNone;  // Date and YearMonth
  Reading total = Reading::kNone;
  Reading seller = Reading::kNone;
  // The text names itself an invoice or a ticket: 发票 or "invoice", two
  // invoice labels at least (read tolerantly), or a paper kind's own words.
  // An image whose text has none is no invoice: a photo of a street sign.
  bool invoiceWords = false;
  // The 合计 row's amount before tax and its tax as read, -1 when not
  // read (a tax of *** or 免税 reads as 0): a second reading of the total
  // together with the code's amount before tax.
  int64_t amountBeforeTaxFen = -1;
  int64_t taxFen = -1;

  // What applyInvoiceCode needs to know: which fields the text gave.
  TextFields textFields() const {
    return TextFields{number != Reading::kNone, date != Reading::kNone};
  }
};

// The fields of the OCR text `readingOrderText` (UTF-8, lines top to
// bottom). `lang` chooses the defaults' and the category's language as
// core::tr does ("en" English, anything else Chinese).
// - Number: the digits behind 发票号码 (read tolerantly; 8 to 20 digits;
//   behind an ambiguous label such as 发票柔码 not 10 or 12, a 发票代码's
//   length), on its line or starting the next; confirmed by the same digits
//   behind 机打号码, after No, or behind the label again elsewhere. Without
//   a label: the number after No, behind a short garbled label that kept
//   its 码, or a lone 20-digit number starting with the issue year's last
//   two digits. A railway ticket's number is its red serial (one or two
//   letters and six or seven digits), confirmed by the end of the code
//   line along its bottom (10 to 16 digits, then the serial).
// - Date: the first date behind 开票日期, 开具日期 or 日期 (lineDates, or
//   behind the label packedDate and markedDigitsDate; or on the next line),
//   else the first date of the text; confirmed when another place gives
//   the same day.
// - Total: readScannedTotal.
// - Seller: readScannedSeller; for a railway ticket 中国铁路, clean.
// - Category: as recognition finds it; Transport for tickets and taxis.
// - Kind: a railway ticket when the text has no 发票号码, holds a serial,
//   and two of the ticket's words (铁路, 限乘当日当次车, 检票, a seat class,
//   12306, a departure such as 08:30开 or a seat such as 05车12F号); a
//   quota invoice when it says 定额; a taxi receipt when three of a meter's
//   words are there (出租, 上车, 下车, 里程, 等候, 车号, 单价, 监督电话, TAXI).
// Never fails; pure but for the clock (defaults, plausible dates); takes no
// lock.
ScannedInvoice recognizeScannedText(std::string_view readingOrderText, std::string_view lang);

// Lays the invoice's QR code over a scanned reading: applyInvoiceCode with
// the fields the text gave (so number and date become the code's, a
// disagreeing text value kept in info.QRCode), the number's reading and,
// when the code's date stood, the date's become kCode. A total the text
// read is confirmed when it equals the code's amount before tax plus the
// tax the text read. A total the text did not read is the code's amount
// before tax (info.QRCode.amountFromCode) and keeps kNone. Pure.
void applyCodeToScan(const InvoiceCode& code, ScannedInvoice* scan);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_SCANNED_RECOGNITION_H_
