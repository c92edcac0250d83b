// The invoices of a PDF whose pages hold several: each page's invoice
// number from its own text, and the runs of pages that make up one invoice.
// A page with no number of its own (a detail list, an itinerary) belongs to
// the invoice before it.
#ifndef TALLYBOX_INVOICE_INVOICE_PARTS_H_
#define TALLYBOX_INVOICE_INVOICE_PARTS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/extract.h"

namespace tallybox::invoice {

// One invoice's pages: [firstPage, firstPage + pageCount), 0-based.
struct InvoicePart {
  size_t firstPage = 0;
  size_t pageCount = 0;
  std::string number;  // the number its first numbered page carries
};

// The invoice numbers of each page of `doc` (extracted with both views),
// "" for a page that carries none, as recognition finds them in the page's
// reading-order text, else its content-order text. Pure.
std::vector<std::string> pageNumbers(const pdf::DocumentText& doc, std::string_view lang);

// The parts of a document whose pages carry `numbers` (pageNumbers): a new
// part begins at each page whose number differs from the part's before it;
// pages without a number stay with the part before them, those before the
// first number with the first part. Empty when fewer than two distinct
// numbers appear: the document is one invoice (or none) and is not split.
// A number may come back after another, as a part of its own. Pure.
std::vector<InvoicePart> invoiceParts(const std::vector<std::string>& numbers);

// The text of pages [first, first + count) of one view of `doc`.
std::string_view pageRangeText(std::string_view text, const std::vector<size_t>& pageEnds,
                               size_t first, size_t count);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_INVOICE_PARTS_H_
