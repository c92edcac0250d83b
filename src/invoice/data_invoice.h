// Recognition of the invoice formats that carry their fields as data: OFD
// invoices (the invoice's own data first, then the OFD's text) and the
// e-invoice XML files.
#ifndef TALLYBOX_INVOICE_DATA_INVOICE_H_
#define TALLYBOX_INVOICE_DATA_INVOICE_H_

#include <string>
#include <string_view>

#include "invoice/field_merge.h"
#include "invoice/recognition.h"

namespace tallybox::invoice {

// The record of the OFD package in `bytes`. Fields come from the custom
// tags, else an attached invoice XML, else the CustomData entries, else the
// OFD's text as a PDF's text is recognised; the category always from the
// text. False (and `info` untouched) when the package cannot be read or is
// no invoice (its text mentions none and its own data gives no number).
// Pure apart from reading nothing: takes no lock.
bool recognizeOFDInvoice(std::string_view bytes, std::string_view lang, InvoiceInfo* info,
                         TextFields* found = nullptr);

// The record of the e-invoice XML in `bytes`: number, date, total with tax
// and seller from its elements, the category from its item names, other
// defaults as recognition gives them. False when it is malformed, its root
// is no e-invoice, or it states no usable number. Takes no lock.
bool recognizeXMLInvoice(std::string_view bytes, std::string_view lang, InvoiceInfo* info,
                         TextFields* found = nullptr);

// The whole file at `path` (UTF-8), or nothing when it cannot be read or is
// larger than `maxBytes`.
bool readWholeFile(const std::string& path, size_t maxBytes, std::string* out);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_DATA_INVOICE_H_
