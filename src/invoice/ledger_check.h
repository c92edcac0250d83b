// Trust in the archive: after the registry is rebuilt from the archive,
// leftovers of interrupted work are cleared away (the program's own
// temporary files) and the ledgers are compared with the archived files, so
// an invoice filed just before a crash or a kill, whose row never reached
// its ledger, is noticed and its row can be added on the user's word.
#ifndef TALLYBOX_INVOICE_LEDGER_CHECK_H_
#define TALLYBOX_INVOICE_LEDGER_CHECK_H_

#include <cstddef>
#include <string>
#include <vector>

#include "invoice/recognition.h"

namespace tallybox::invoice {

struct LedgerCheck {
  // Archived invoices (root/YYYY-MM/category/archive name) whose number is
  // in no ledger of their month, in either language, nor queued for one;
  // fields rebuilt from the archive name and the category folder.
  std::vector<InvoiceInfo> Missing;
  // "<ledger name>: <why>" for each ledger that exists and can't be read;
  // its month is left out of Missing.
  std::vector<std::string> Unreadable;
};

// Compares the archive under `outputDir` with its ledgers (their first
// worksheets), read only: lists the archive, then reads the numbers being
// filed, then under ledgerMu the queued rows and the ledgers. Takes
// state.mu, then ledgerMu; never call with either held.
LedgerCheck checkLedgers(const std::string& outputDir);

// Removes the program's own temporary files (".tallybox-<pid>-<n>.part"
// copies, "<ledger>.tmp-<pid>-<n>" saves and "<print pack>.tmp-<pid>-<n>"
// packs being written) anywhere under `outputDir`
// whose process no longer runs; returns how many went.
size_t removeStrayTempFiles(const std::string& outputDir);

// In the background: removes stray temporary files (logging how many),
// then, once no pipeline run is under way, checks the ledgers, logs a
// warning with the count of invoices without a row and of unreadable
// ledgers, and keeps the result for missingLedgerRows. A later call
// supersedes a check still running, and a result is dropped unlogged when
// the archive root is no longer `outputDir`. Invoices still being filed
// (number_claims.h) are never counted missing. Call without state.mu held.
void startArchiveCheck(const std::string& outputDir);

// The number of archived invoices without a ledger row found by the last
// check (0 before any). Takes only this module's own lock.
size_t missingLedgerRows();

// Whether a check or an addition started below is still running.
bool archiveCheckRunning();

// In the background, once no pipeline run is under way: checks the ledgers
// of the last check's archive root again and appends one row per invoice
// still missing to its month's ledger in the current language, column A
// the current time; then checks again. Nothing happens when nothing is
// missing or that root is no longer the archive root. Call without
// state.mu held.
void startAddMissingLedgerRows();

// Blocks until no check or addition started above is running: before the
// process ends, and in tests.
void waitForArchiveChecks();

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_LEDGER_CHECK_H_
