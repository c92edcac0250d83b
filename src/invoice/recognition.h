// Invoice text recognition: number, date, month, amount, seller and category
// from the plain text of one PDF. Never fails: every field has a default.
#ifndef TALLYBOX_INVOICE_RECOGNITION_H_
#define TALLYBOX_INVOICE_RECOGNITION_H_

#include <string>
#include <string_view>

#include "core/clock.h"
#include "invoice/code_check.h"

namespace tallybox::invoice {

struct InvoiceInfo {
  std::string FileName;
  std::string InvoiceNo;
  std::string Date;       // YYYY-MM-DD
  std::string YearMonth;  // YYYY-MM
  double Amount = 0;
  std::string Seller;
  std::string Category;
  std::string TargetPath;
  // Filled by the pipeline from the invoice's QR code; untouched by
  // recognition.
  CodeCheck QRCode;
};

// Recognises the fields of `text`. The date is the first one written with
// 年月日, else the first YYYY-MM-DD, that isPlausibleInvoiceDate accepts.
// The seller is the name in the text's seller block (readPartyNames) when
// it has one; else the last company-like token that is not the buyer's
// name. The category is the one the item lines state (itemLinesCategory),
// else the one keywords anywhere in the text point to. Reads the language
// once under state.mu; never call with mu held.
InvoiceInfo parseInvoiceText(std::string_view text);

// The first run of ASCII digits in `s` that starts within its first 31 bytes,
// cut to `maxLen` digits; empty when that run is shorter than `minLen`.
std::string extractFirstNumber(std::string_view s, size_t minLen, size_t maxLen);

// A recognition together with which recognisers found their field (the
// others hold their defaults). Lets a caller combine the results of two
// texts of one document without guessing from the values.
struct RecognizedInvoice {
  InvoiceInfo info;
  bool numberFound = false;        // InvoiceNo came from the text, not the fallback
  bool dateFound = false;          // Date and YearMonth came from the text
  bool amountFound = false;        // a yuan-marked amount above 0 was found
  bool sellerFound = false;        // Seller came from the text, not the default
  bool sellerFromBlock = false;    // ... and from the seller's labelled block
  bool categoryFromItems = false;  // Category came from the text's item lines
  // The buyer's name from its labelled block (empty when none): never the
  // seller, whatever its ending. Set when the seller is recognised.
  std::string buyer;
};

// The recognisers a caller may ask for, as a bit set.
enum RecognizedField : unsigned {
  kNumberField = 1u << 0,
  kDateField = 1u << 1,  // Date and YearMonth
  kAmountField = 1u << 2,
  kSellerField = 1u << 3,
  kCategoryField = 1u << 4,
  kAllFields = (1u << 5) - 1,
};

// parseInvoiceText with the language given: `lang` is applied by the rule of
// core::tr ("en" is English, anything else Chinese). Fields left out of
// `fields` keep their defaults and count as not found; the others come out
// as in a full recognition. Takes no lock.
RecognizedInvoice recognizeInvoiceText(std::string_view text, std::string_view lang,
                                       unsigned fields = kAllFields);

// Whether `date` (YYYY-MM-DD) can be an invoice's issue date: from
// 1990-01-01 to one year after `today` (local time), both included.
bool isPlausibleInvoiceDate(std::string_view date, const core::LocalTime& today);

// The text as the recognisers search it: CR removed, LF and spaces gone.
std::string compactText(std::string_view text);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_RECOGNITION_H_
