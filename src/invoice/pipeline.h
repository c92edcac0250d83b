// One invoice file (PDF, OFD, e-invoice XML, or a photo or scan) from intake
// to the archive:
// reading, invoice test, recognition, duplicate gate (with format twins
// filed beside each other), filing, ledger row, counters and log messages.
#ifndef TALLYBOX_INVOICE_PIPELINE_H_
#define TALLYBOX_INVOICE_PIPELINE_H_

#include <string>

namespace tallybox::invoice {

// Runs the whole pipeline for `filePath` on the caller's thread. The format
// follows the name's extension (".ofd", ".xml", a picture's, anything else
// as a PDF). Pictures, and PDFs whose first page has no text and no code,
// are read as scanned_image.h says (seconds of OCR, here on the caller's
// thread) and filed under their own extension.
// For a PDF one extraction pass gives the content-order and the
// reading-order text; both are recognised and combined (field_merge.h);
// OFD and XML files are read as data_invoice.h says. A file whose number
// is archived in another format only is moved beside it (twins.h) with no
// count and no ledger row. The file is moved only while it is still the
// file that was read; one saved anew meanwhile is read again 800 ms later
// (a few times at most), on the caller's thread. A move that fails gives
// the number back (number_claims.h), so the next attempt files the
// invoice; a copy whose source could not be deleted counts as archived,
// with a warning. A PDF whose pages carry two or more invoice numbers
// (invoice_parts.h) is filed as one new PDF per invoice, each with its own
// count and ledger row; the file itself is deleted once every part is
// archived, and stays where it is when a part is a duplicate (one log line
// says so) or could not be written. Reports nothing to the
// caller; outcomes are log entries or silence. Safe to call for the same
// path from several threads at once. Takes state.mu briefly, and waits at
// the duplicate gate while the registry is being rebuilt (archive.h); never
// call with mu held.
void processPDF(const std::string& filePath);

// The same run for a pipeline worker: it returns once the invoice's ledger
// row is queued, and the run's last steps (archived count, success log
// entry, the path's in-flight mark) follow the row's save on the worker
// that saves it, so a burst of invoices shares a few ledger saves. A file
// saved anew while it was read is read again by a later task on the
// executor. Pictures and scanners' PDFs go on to the OCR worker
// (scan_queue.h) rather than being read here.
void processPDFAsync(const std::string& filePath);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_PIPELINE_H_
