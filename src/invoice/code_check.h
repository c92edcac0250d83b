// What an invoice's own QR code (qr_code.h) did to its record: which fields
// it supplied, which text values it overruled, and so whether the filed
// invoice wants a second look.
#ifndef TALLYBOX_INVOICE_CODE_CHECK_H_
#define TALLYBOX_INVOICE_CODE_CHECK_H_

#include <string>

namespace tallybox::invoice {

struct CodeCheck {
  bool read = false;            // an invoice code was read; all below need it
  bool numberFromCode = false;  // the text gave no number; the code's stands
  bool dateFromCode = false;    // the text gave no date; the code's stands
  bool amountFromCode = false;  // the text gave no total; the code's amount before tax stands
  std::string textNumber;       // the text's number when it disagreed with the code's
  std::string textDate;         // the text's date (YYYY-MM-DD) when it disagreed

  // The code was read and agreed with every field the text gave.
  bool confirmed() const { return read && textNumber.empty() && textDate.empty(); }
  // Reasons to check the filed invoice by hand: a disagreement, or a total
  // that is only the amount before tax.
  bool disagrees() const { return !textNumber.empty() || !textDate.empty(); }
  bool needsLook() const { return disagrees() || amountFromCode; }
};

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_CODE_CHECK_H_
