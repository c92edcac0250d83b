// The invoice test: does a document's text mention an invoice at all?
#ifndef TALLYBOX_INVOICE_INVOICE_WORD_H_
#define TALLYBOX_INVOICE_INVOICE_WORD_H_

#include <string_view>

namespace tallybox::invoice {

// True when `text` contains "发票", or its Unicode lower-case form contains
// "invoice" (so INVOICE, Invoice and INVOİCE pass). Plain substring tests
// over the whole text; invalid UTF-8 bytes match nothing. Takes no lock.
bool mentionsInvoice(std::string_view text);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_INVOICE_WORD_H_
