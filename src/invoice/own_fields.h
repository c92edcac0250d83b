// The fields an e-invoice states as data about itself (OFD custom tags, an
// invoice XML, OFD CustomData entries), checked and put in the record's form.
#ifndef TALLYBOX_INVOICE_OWN_FIELDS_H_
#define TALLYBOX_INVOICE_OWN_FIELDS_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "invoice/recognition.h"
#include "ofd/invoice_xml.h"

namespace tallybox::invoice {

// Empty text / no amount: the source does not give that field. A date the
// source gives outside isPlausibleInvoiceDate's window (today's local clock)
// counts as not given.
struct OwnFields {
  std::string number;  // ASCII letters and digits only
  std::string date;    // YYYY-MM-DD
  std::optional<double> amount;
  std::string seller;
};

// "2024年05月28日", "2024-05-28", "2024/5/28 10:00:00" or "20240528" as
// "2024-05-28"; "" when the text holds no valid date.
std::string normalizeDate(std::string_view text);

// "¥4,449.00", "4449.00", "￥ 12" as a number of yuan; nothing for text that
// is not one non-negative amount.
std::optional<double> parseAmountText(std::string_view text);

// An invoice number as written, trimmed; "" unless 1 to 40 ASCII letters
// and digits, so nothing from a file can put a path into an archive name.
std::string checkedNumber(std::string_view text);

// From OFD custom tags: InvoiceNo, IssueDate, SellerName,
// TaxInclusiveTotalAmount (the first of each, names compared exactly).
OwnFields fieldsFromTags(const std::vector<std::pair<std::string, std::string>>& tags);

// From OFD CustomData entries: 发票号码, 开票日期, 价税合计, 销售方名称.
OwnFields fieldsFromCustomData(const std::vector<std::pair<std::string, std::string>>& entries);

// From an invoice XML file's fields.
OwnFields fieldsFromInvoiceXML(const ofd::InvoiceXML& xml);

// Fills the fields `into` lacks from `from`.
void fillMissing(const OwnFields& from, OwnFields* into);

// Lays the fields that are given over `info` (date with its month).
void applyOwnFields(const OwnFields& own, InvoiceInfo* info);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_OWN_FIELDS_H_
