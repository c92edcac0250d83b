// The monthly ledger workbook: one row per archived invoice.
//
// Rows wait in a per-workbook queue and are saved in batches: one open, one
// rewrite and one durable save serve every row that arrived meanwhile, so a
// burst of invoices costs a few saves instead of one per row. A batch gives
// the same file as appending its rows one by one.
#ifndef TALLYBOX_INVOICE_LEDGER_H_
#define TALLYBOX_INVOICE_LEDGER_H_

#include <chrono>
#include <functional>
#include <string>

#include "core/mutex.h"
#include "invoice/recognition.h"

namespace tallybox::invoice {

// Serialises the file work on ledger workbooks within the process (open,
// row count, writes and save of one batch). Never held with state.mu.
extern core::Mutex ledgerMu;

// How long a queued row waits for others before its batch is saved, while
// other pipeline runs are still waiting for a worker.
constexpr std::chrono::milliseconds kLedgerGather{200};

// Appends `info` as the next row of the month's ledger under `outputDir` and
// returns once the row's save has been tried. Every failure is silent and
// costs this row only. Reads the language once under state.mu, then takes
// ledgerMu; never call with either held.
void appendToExcel(const std::string& outputDir, InvoiceInfo info);

// The same append without waiting: the row joins its workbook's queue. The
// queue is saved on a pipeline worker kLedgerGather after its first row, or
// at once when no pipeline run is waiting for a worker (a burst has ended,
// or a lone invoice arrived). `saved` then runs, on that worker without any
// lock held, whatever the save did. It also runs, on the caller's thread,
// when the row is refused at once.
void appendToExcelAsync(const std::string& outputDir, InvoiceInfo info,
                        std::function<void()> saved);

// Saves every queued row now, on the calling thread, and returns once every
// row queued before the call is in its file or its save has failed. A row
// that a worker's save took may have its `saved` run a moment later. For
// orderly exits. Takes ledgerMu; never call with it or state.mu held.
void flushLedgers();

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_LEDGER_H_
