// Combining the recognitions of one document's two texts. Producers of real
// e-invoices draw the template first and the values afterwards, so in
// content order a label is rarely followed by its value; the reading-order
// text puts them back side by side, while the content-order text keeps the
// fields that do not depend on placement.
#ifndef TALLYBOX_INVOICE_FIELD_MERGE_H_
#define TALLYBOX_INVOICE_FIELD_MERGE_H_

#include <string_view>

#include "invoice/qr_code.h"
#include "invoice/recognition.h"

namespace tallybox::invoice {

// The invoice record of a document from the recognitions of its
// content-order and reading-order texts (both made with one language):
// number, date with month, and amount from the reading order where found
// there, else from the content order; seller from the reading order's
// seller block, else from the content order unless it found none or found
// the reading order's buyer, else the reading order's (which may be the
// default); category from the content order's item lines, else the reading
// order's, else the content order's keywords. When neither found a
// yuan-marked amount, the amount is lowerCaseTotal of `readingOrderText`.
// Pure: takes no lock, touches nothing else.
InvoiceInfo mergeRecognitions(const RecognizedInvoice& contentOrder,
                              const RecognizedInvoice& readingOrder,
                              std::string_view readingOrderText);

// Which fields the texts of a document gave (RecognizedInvoice's flags of
// both recognitions together), and so which the invoice's code may supply.
struct TextFields {
  bool number = false;
  bool date = false;
};

// The record of a document from its two texts: number, date, amount and
// seller are recognised in the reading order first, what it lacks in the
// content order, the category in both, and the two merged as
// mergeRecognitions does. `found` (optional) says which fields either text gave. Pure.
InvoiceInfo recognizeDocumentTexts(std::string_view contentOrder, std::string_view readingOrder,
                                   std::string_view lang, TextFields* found = nullptr);

// Lays the invoice's own code over the record made from its text, and says
// in `info->QRCode` what it did. The code is the tax system's record, so it
// wins a disagreement: a number or date the text gave that differs from the
// code's is replaced by the code's (date and month together), and the
// text's value is kept in QRCode for the log. A number or date the text did
// not give comes from the code. A total of 0 (the text gave none) becomes
// the code's amount before tax when that is above 0, marked amountFromCode.
// A code's date that isPlausibleInvoiceDate refuses is left out.
// Fields that agree are left as they are. Pure.
void applyInvoiceCode(const InvoiceCode& code, const TextFields& text, InvoiceInfo* info);

// The largest amount written with exactly two decimals right behind "小写",
// an optional closing parenthesis (ASCII or full width) and an optional
// colon (ASCII or full width), in the compact form of `text`: the total of
// an invoice that prints it without a yuan sign. 0 when there is none.
double lowerCaseTotal(std::string_view text);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_FIELD_MERGE_H_
