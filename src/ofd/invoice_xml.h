// The e-invoice XML file: the national platform's form for fully digital
// invoices (root EInvoice, seller in SellerInformation, number and date in
// TaxSupervisionInfo) and the older e-invoice form (root eInvoice with
// InvoiceNo, IssueDate, SellerName, TaxInclusiveTotalAmount), whatever
// namespace prefixes and letter case a producer uses.
#ifndef TALLYBOX_OFD_INVOICE_XML_H_
#define TALLYBOX_OFD_INVOICE_XML_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tallybox::ofd {

// The fields as written in the file (trimmed, not yet normalised); a field
// the file lacks is empty.
struct InvoiceXML {
  bool isInvoice = false;  // the root element is an e-invoice
  std::string number;
  std::string issueDate;
  std::string totalWithTax;
  std::string sellerName;
  std::vector<std::string> itemNames;
};

// Reads `bytes` as an XML file named `name` (for error texts). A file whose
// root is not an e-invoice gives isInvoice false and no fields. Fails with
// "malformed XML in <name>: ..." only. Pure.
core::Result<InvoiceXML> readInvoiceXML(std::string_view bytes, const std::string& name);

}  // namespace tallybox::ofd

#endif  // TALLYBOX_OFD_INVOICE_XML_H_
