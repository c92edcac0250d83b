// The one worker that reads photos and scans: OCR takes seconds of a core
// per page, so pictures wait in a queue of their own, read one at a time
// at low priority, while PDFs keep flowing through the pipeline's
// executor. The queue's progress is in state (ScansQueued, ScansDone), and
// stopping cancels every reading queued or running, which then leaves its
// file where it is.
#ifndef TALLYBOX_INVOICE_SCAN_QUEUE_H_
#define TALLYBOX_INVOICE_SCAN_QUEUE_H_

#include <atomic>
#include <functional>
#include <string>

namespace tallybox::invoice {

// Queues `run` for the OCR worker, unless a run under the same `key` (a
// file's absolute path) is queued and not started yet. `run` gets the
// cancel flag it must pass to the OCR; it is called only while that flag
// is clear, and an exception it throws ends that run alone. Takes state.mu
// briefly; never call with it held.
void queueScan(const std::string& key, std::function<void(const std::atomic<bool>&)> run);

// Sets the cancel flag of every run queued or running: a running OCR stops
// within a fraction of a second and queued runs are skipped. Runs queued
// afterwards are not affected. Returns at once; takes no state lock.
void cancelScans();

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_SCAN_QUEUE_H_
