#include "invoice/invoice_parts.h"

#include <set>

#include "invoice/recognition.h"

namespace tallybox::invoice {

std::string_view pageRangeText(std::string_view text, const std::vector<size_t>& pageEnds,
                               size_t first, size_t count) {
  if (count == 0 || first + count > pageEnds.size()) return {};
  const size_t begin = first == 0 ? 0 : pageEnds[first - 1];
  const size_t end = pageEnds[first + count - 1];
  if (begin > end || end > text.size()) return {};
  return text.substr(begin, end - begin);
}

std::vector<std::string> pageNumbers(const pdf::DocumentText& doc, std::string_view lang) {
  const size_t pages = doc.contentPageEnds.size();
  const bool haveReading = doc.readingPageEnds.size() == pages;
  std::vector<std::string> numbers(pages);
  for (size_t i = 0; i < pages; ++i) {
    // The number alone is asked for: the other recognisers cost far more.
    if (haveReading) {
      RecognizedInvoice r = recognizeInvoiceText(
          pageRangeText(doc.readingOrder, doc.readingPageEnds, i, 1), lang, kNumberField);
      if (r.numberFound) {
        numbers[i] = std::move(r.info.InvoiceNo);
        continue;
      }
    }
    RecognizedInvoice r = recognizeInvoiceText(
        pageRangeText(doc.contentOrder, doc.contentPageEnds, i, 1), lang, kNumberField);
    if (r.numberFound) numbers[i] = std::move(r.info.InvoiceNo);
  }
  return numbers;
}

std::vector<InvoicePart> invoiceParts(const std::vector<std::string>& numbers) {
  std::vector<InvoicePart> parts;
  std::set<std::string_view> distinct;
  for (size_t i = 0; i < numbers.size(); ++i) {
    const std::string& number = numbers[i];
    if (!number.empty()) distinct.insert(number);
    if (parts.empty()) {
      parts.push_back({i, 1, number});
    } else if (number.empty() || number == parts.back().number) {
      ++parts.back().pageCount;
    } else if (parts.back().number.empty()) {
      // The pages before the first number belong to its invoice.
      ++parts.back().pageCount;
      parts.back().number = number;
    } else {
      parts.push_back({i, 1, number});
    }
  }
  if (distinct.size() < 2) parts.clear();
  return parts;
}

}  // namespace tallybox::invoice
