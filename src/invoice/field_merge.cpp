#include "invoice/field_merge.h"

#include <charconv>
#include <cmath>
#include <string>

#include <re2/re2.h>

#include "core/clock.h"

namespace tallybox::invoice {
namespace {

// The trailing group catches a third decimal, which disqualifies the match:
// "exactly two decimals" without a look-ahead, which RE2 does not have.
const RE2& lowerCaseTotalPattern() {
  static const RE2 re("小写[)）]?[:：]?([0-9]+[.][0-9]{2})([0-9]?)");
  return re;
}

}  // namespace

double lowerCaseTotal(std::string_view text) {
  const std::string compact = compactText(text);
  re2::StringPiece input(compact);
  re2::StringPiece digits;
  re2::StringPiece extraDecimal;
  double best = 0;
  while (RE2::FindAndConsume(&input, lowerCaseTotalPattern(), &digits, &extraDecimal)) {
    if (!extraDecimal.empty()) continue;
    double value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                           std::chars_format::fixed);
    if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
      continue;
    }
    if (value > best) best = value;
  }
  return best;
}

InvoiceInfo mergeRecognitions(const RecognizedInvoice& contentOrder,
                              const RecognizedInvoice& readingOrder,
                              std::string_view readingOrderText) {
  InvoiceInfo info = contentOrder.info;
  if (readingOrder.numberFound) info.InvoiceNo = readingOrder.info.InvoiceNo;
  if (readingOrder.dateFound) {
    info.Date = readingOrder.info.Date;
    info.YearMonth = readingOrder.info.YearMonth;
  }
  if (readingOrder.amountFound) {
    info.Amount = readingOrder.info.Amount;
  } else if (!contentOrder.amountFound) {
    info.Amount = lowerCaseTotal(readingOrderText);
  }
  // Only the reading order keeps a block's label beside its value; a
  // company token of the content order may be the buyer's name.
  const bool contentSeller =
      contentOrder.sellerFound && contentOrder.info.Seller != readingOrder.buyer;
  if (readingOrder.sellerFromBlock || !contentSeller) info.Seller = readingOrder.info.Seller;
  // Item lines drawn glyph by glyph may come whole in one order only.
  if (!contentOrder.categoryFromItems && readingOrder.categoryFromItems) {
    info.Category = readingOrder.info.Category;
  }
  return info;
}

InvoiceInfo recognizeDocumentTexts(std::string_view contentOrder, std::string_view readingOrder,
                                   std::string_view lang, TextFields* found) {
  // Only what the merge takes from each text is recognised in it.
  const RecognizedInvoice reading = recognizeInvoiceText(readingOrder, lang, kAllFields);
  unsigned contentFields = kCategoryField;
  if (!reading.numberFound) contentFields |= kNumberField;
  if (!reading.dateFound) contentFields |= kDateField;
  if (!reading.amountFound) contentFields |= kAmountField;
  if (!reading.sellerFromBlock) contentFields |= kSellerField;
  const RecognizedInvoice content = recognizeInvoiceText(contentOrder, lang, contentFields);
  if (found != nullptr) {
    *found = TextFields{reading.numberFound || content.numberFound,
                        reading.dateFound || content.dateFound};
  }
  return mergeRecognitions(content, reading, readingOrder);
}

void applyInvoiceCode(const InvoiceCode& code, const TextFields& text, InvoiceInfo* info) {
  CodeCheck& check = info->QRCode;
  check.read = true;
  if (!text.number) {
    check.numberFromCode = true;
  } else if (info->InvoiceNo != code.number) {
    check.textNumber = info->InvoiceNo;
  }
  info->InvoiceNo = code.number;
  // The code's date passed its own check as a day of the calendar; it must
  // also be one an invoice can bear, as the text's must.
  if (isPlausibleInvoiceDate(code.date, core::localNow())) {
    if (!text.date) {
      check.dateFromCode = true;
    } else if (info->Date != code.date) {
      check.textDate = info->Date;
    }
    info->Date = code.date;
    info->YearMonth = code.date.substr(0, 7);
  }
  if (info->Amount <= 0 && code.amountBeforeTax > 0) {
    info->Amount = code.amountBeforeTax;
    check.amountFromCode = true;
  }
}

}  // namespace tallybox::invoice
