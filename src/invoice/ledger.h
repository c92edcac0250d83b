// The monthly ledger workbook: one row per archived invoice.
//
// Rows wait in a per-workbook queue and are saved in batches: one open, one
// rewrite and one durable save serve every row that arrived meanwhile, so a
// burst of invoices costs a few saves instead of one per row. A batch gives
// the same file as appending its rows one by one.
//
// A save that fails (another program holds the file, another copy of this
// program holds the archive root's lock, the disk is full, the path is too
// long, the first worksheet is full) leaves the file
// as it was and keeps its rows queued, ahead of later ones: one warning is
// logged, the rows go with the ledger's next append and are retried every
// few seconds, and a line is logged when they land. Every row reaches its
// file once at most.
#ifndef TALLYBOX_INVOICE_LEDGER_H_
#define TALLYBOX_INVOICE_LEDGER_H_

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/mutex.h"
#include "invoice/recognition.h"

namespace tallybox::invoice {

// Serialises the file work on ledger workbooks within the process (open,
// row count, writes and save of one batch). Never held with state.mu.
extern core::Mutex ledgerMu;

// How long a queued row waits for others before its batch is saved, while
// other pipeline runs are still waiting for a worker.
constexpr std::chrono::milliseconds kLedgerGather{200};

// The file name of the month's ledger in a language: "2024-05_报销汇总台账.xlsx"
// or "2024-05_Invoice_Ledger.xlsx".
std::string ledgerFileName(const std::string& yearMonth, bool english);

// Appends `info` as the next row of the first worksheet of the month's
// ledger under `outputDir` and returns once the row's save has been tried;
// a failed save keeps the row queued (see above). Reads the
// language once under state.mu, then takes ledgerMu; never call with either
// held.
void appendToExcel(const std::string& outputDir, InvoiceInfo info);

// The same append without waiting: the row joins its workbook's queue. The
// queue is saved on a pipeline worker kLedgerGather after its first row, or
// at once when no pipeline run is waiting for a worker (a burst has ended,
// or a lone invoice arrived). `saved` then runs, on that worker without any
// lock held, whatever the save did.
void appendToExcelAsync(const std::string& outputDir, InvoiceInfo info,
                        std::function<void()> saved);

// Saves every queued row now, on the calling thread, and returns once every
// row queued before the call is in its file or its save has failed (waiting
// a short while only for another copy's lock). A row that a worker's save
// took may have its `saved` run a moment later. For orderly exits. Takes
// ledgerMu; never call with it or state.mu held.
void flushLedgers();

// How long a save waits for another copy's lock, and how long rows of a
// failed save wait before their ledger is tried again by itself; 10 s each
// unless changed (tests shorten them).
void setLedgerTiming(std::chrono::milliseconds lockWait, std::chrono::milliseconds retryDelay);

struct QueuedLedgerRow {
  std::string LedgerPath;
  std::string InvoiceNo;
};

// The rows queued and not taken by a save in progress. Under ledgerMu this
// is every row not yet in its file.
std::vector<QueuedLedgerRow> queuedLedgerRows();

// Queues `rows`, each stamped with the current time, for the ledgers of
// the language `english` picks under `outputDir`, and returns the ledger
// paths they went to, for saveLedger. Under ledgerMu, so that no save runs
// between the caller's look at the ledgers and this.
std::vector<std::string> queueMissingRowsLocked(const std::string& outputDir, bool english,
                                                std::vector<InvoiceInfo> rows) REQUIRES(ledgerMu);

// Saves the rows queued for the ledger `excelPath` now, on this thread.
// Takes ledgerMu; never call with it or state.mu held.
void saveLedger(const std::string& excelPath);

// Forgets every queued row without saving it. For tests.
void dropQueuedLedgerRows();

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_LEDGER_H_
