// Invoice text recognition: number, date, month, amount, seller and category
// from the plain text of one PDF. Never fails: every field has a default.
#ifndef TALLYBOX_INVOICE_RECOGNITION_H_
#define TALLYBOX_INVOICE_RECOGNITION_H_

#include <string>
#include <string_view>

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
};

// Recognises the fields of `text`. Reads the language once under state.mu;
// never call with mu held.
InvoiceInfo parseInvoiceText(std::string_view text);

// The first run of ASCII digits in `s` that starts within its first 31 bytes,
// cut to `maxLen` digits; empty when that run is shorter than `minLen`.
std::string extractFirstNumber(std::string_view s, size_t minLen, size_t maxLen);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_RECOGNITION_H_
