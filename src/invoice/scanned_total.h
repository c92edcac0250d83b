// The total of a scanned invoice from every reading of it the page offers:
// the figure behind 小写 (or ending the 价税合计 line, or behind an amount
// label such as 金额), the amount in capital numerals, and the 合计 row's
// amount before tax plus its tax. Two readings that agree to the fen
// confirm each other; a lone reading stands, marked as such.
#ifndef TALLYBOX_INVOICE_SCANNED_TOTAL_H_
#define TALLYBOX_INVOICE_SCANNED_TOTAL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "invoice/scanned_reading.h"

namespace tallybox::invoice {

struct ScannedTotal {
  int64_t fen = 0;  // 0 when no reading was found
  Reading reading = Reading::kNone;
  // The 合计 row's parts as read (the likelier reading of each), -1 when
  // the page gave none; a tax printed as *** or 免税 reads as 0.
  int64_t amountBeforeTaxFen = -1;
  int64_t taxFen = -1;
};

// The total of the invoice whose OCR lines (splitOCRLines) are `lines`.
// Readings, in the order a lone one is trusted: the figure behind 小写 or
// ending a 价税合计 line (one that may be a printed total: with its point,
// or of three digits at least, its point lost), or behind 合计金额, 实收金额,
// 应收金额, 总金额, 金额 or 票价; capital numerals anywhere
// (parseCapitalAmount); the 合计 row's two amounts added (also when OCR
// split them from their label onto a line of just two marked figures near
// it, or misread the label of the line of two marked amounts right above
// 价税合计; a row of one amount and *** or 免税 is tax-free); with
// `fareToJiao` (a railway ticket, whose fare is printed to the jiao with 元
// behind, which OCR may read as a digit) the first marked figure cut to
// one decimal; and, failing all, the largest marked figure, which never
// confirms. Any two readings from different places that share a value
// confirm it; otherwise the first reading stands, clean when its label and
// figure were read as printed. Pure.
ScannedTotal readScannedTotal(const std::vector<std::u32string>& lines, bool fareToJiao);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_SCANNED_TOTAL_H_
