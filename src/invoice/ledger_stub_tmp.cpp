// Temporary stand-in until the ledger lands; removed then.
#include "invoice/ledger.h"

namespace tallybox::invoice {

void appendToExcel(const std::string&, InvoiceInfo) {}

}  // namespace tallybox::invoice
