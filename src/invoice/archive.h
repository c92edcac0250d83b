// The archive tree: archive names, the file-name sanitiser, the move into the
// archive and the rebuild of the duplicate registry from archived names.
#ifndef TALLYBOX_INVOICE_ARCHIVE_H_
#define TALLYBOX_INVOICE_ARCHIVE_H_

#include <string>
#include <string_view>

#include "core/result.h"
#include "core/state.h"
#include "invoice/recognition.h"

namespace tallybox::invoice {

// Replaces / \ : * ? " < > | (and NUL) by "_" and invalid UTF-8 bytes by
// U+FFFD; every other character passes, so the character count is kept.
std::string sanitizeFilename(std::string_view name);

// `amount` with exactly two decimals and a full stop, whatever the locale
// ("%.2f" in the C locale): 1234.5 gives "1234.50".
std::string formatAmount(double amount);

// The archive name "Date_safeSeller_Amount_InvoiceNo" plus `extension`
// (".pdf", ".ofd" or ".xml", the file's own format), with the seller
// sanitised. When the name would be longer than a file name may be, the
// seller piece alone is cut, on a character boundary, just enough to fit;
// date, amount and number are never cut (if they alone are too long, the
// seller piece is empty and the name stays too long).
std::string archiveName(const InvoiceInfo& info, std::string_view extension = ".pdf");

// Moves `src` to `dst`: a rename, or else a copy (flushed to disk) and a
// delete of the source. Never replaces an existing `dst`. On failure the
// source is still in place and the error names the step that failed.
core::Status moveFile(const std::string& src, const std::string& dst);

// Adds to state.SeenNos the invoice number of every archived file under
// `outputDir` (any depth, links not followed; names ending in ".pdf",
// ".ofd" or ".xml"), and records each file as a filed format of its number
// (twins.h).
void loadExistingRecords(const std::string& outputDir) REQUIRES(core::state.mu);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_ARCHIVE_H_
