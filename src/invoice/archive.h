// The archive tree: archive names, the file-name sanitiser, the move into the
// archive and the rebuild of the duplicate registry from archived names.
#ifndef TALLYBOX_INVOICE_ARCHIVE_H_
#define TALLYBOX_INVOICE_ARCHIVE_H_

#include <string>
#include <string_view>

#include "core/result.h"
#include "core/state.h"
#include "invoice/recognition.h"
#include "platform/file_ops.h"

namespace tallybox::invoice {

// Replaces / \ : * ? " < > | (and NUL) by "_" and invalid UTF-8 bytes by
// U+FFFD; every other character passes, so the character count is kept.
std::string sanitizeFilename(std::string_view name);

// `amount` with exactly two decimals and a full stop, whatever the locale
// ("%.2f" in the C locale): 1234.5 gives "1234.50".
std::string formatAmount(double amount);

// The archive name "Date_safeSeller_Amount_InvoiceNo" plus `extension`
// (".pdf", ".ofd", ".xml" or a picture's own, file_format.h), with the seller
// sanitised. When the name would be longer than a file name may be, the
// seller piece alone is cut, on a character boundary, just enough to fit;
// date, amount and number are never cut (if they alone are too long, the
// seller piece is empty and the name stays too long).
std::string archiveName(const InvoiceInfo& info, std::string_view extension = ".pdf");

// Moves `src` to `dst`: a rename, or else a copy (flushed to disk) and a
// delete of the source. Never replaces an existing `dst`. On failure the
// source is still in place and the error names the step that failed.
core::Status moveFile(const std::string& src, const std::string& dst);

struct ArchiveMove {
  enum class Outcome {
    kMoved,
    kSourceKept,  // the complete copy is at dst; the source could not be deleted
    kChanged,     // src is no longer the file that was read: nothing moved
    kFailed,
  };
  Outcome outcome = Outcome::kFailed;
  core::Status why;  // kSourceKept, kChanged, kFailed: the step and the reason
};

// The move of a file that was read as it was at `read` (platform::
// fileIdentity): moved only while it still is that file, so a file saved
// again under the same name after it was read is never filed under what was
// read of the old one. A rename that finds another file in place after the
// fact moves it back. The source stays in place on kChanged and kFailed.
ArchiveMove moveReadFile(const std::string& src, const std::string& dst,
                         const platform::FileIdentity& read);

// The duplicate registry's rebuild from archived names runs in two steps, so
// that the walk of a large archive tree never holds state.mu:
//
//   { core::MutexLock lock(core::state.mu);  // the caller's own section
//     ...store or read OutputDir...
//     beginRegistryRebuildLocked(); }
//   loadExistingRecords(outputDir);          // walks, then merges under mu
//
// From the begin to the end of the merge the duplicate gate waits
// (awaitRegistryLocked): a run that reaches the gate during a rebuild checks
// its number only once every archived number is in SeenNos, just as when the
// walk held mu from start to end. Status documents are not held up; they
// show the registry as it grows.

// Marks a rebuild as begun. The caller must follow it with one
// loadExistingRecords, or the gate stays shut.
void beginRegistryRebuildLocked() REQUIRES(core::state.mu);

// Adds to state.SeenNos the invoice number of every archived file under
// `outputDir` (any depth, links not followed; names ending in ".pdf",
// ".ofd", ".xml" or a picture's extension; entries that cannot be read are skipped), records each
// file as a filed format of its number (twins.h), and ends the rebuild begun before it, also when
// the walk fails part way. Walks without state.mu, then takes it for short batches of the merge;
// never call with it held.
void loadExistingRecords(const std::string& outputDir) EXCLUDES(core::state.mu);

// Returns once no rebuild is running; mu is released while it waits.
void awaitRegistryLocked() REQUIRES(core::state.mu);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_ARCHIVE_H_
