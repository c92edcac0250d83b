// The monthly ledger workbook: one row per archived invoice.
#ifndef TALLYBOX_INVOICE_LEDGER_H_
#define TALLYBOX_INVOICE_LEDGER_H_

#include <mutex>
#include <string>

#include "invoice/recognition.h"

namespace tallybox::invoice {

// Serialises ledger appends within the process. Never held with state.mu.
extern std::mutex ledgerMu;

// Appends `info` as the next row of the month's ledger under `outputDir`.
// Every failure is silent and costs this row only. Reads the language once
// under state.mu, then takes ledgerMu; never call with either held.
void appendToExcel(const std::string& outputDir, InvoiceInfo info);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_LEDGER_H_
