// The archive tree: archive names, the file-name sanitiser, the move into the
// archive and the rebuild of the duplicate registry from archived names.
#ifndef TALLYBOX_INVOICE_ARCHIVE_H_
#define TALLYBOX_INVOICE_ARCHIVE_H_

#include <string>
#include <string_view>

#include "core/result.h"

namespace tallybox::invoice {

// Replaces / \ : * ? " < > | (and NUL) by "_" and invalid UTF-8 bytes by
// U+FFFD; every other character passes, so the character count is kept.
std::string sanitizeFilename(std::string_view name);

// Moves `src` to `dst`: a rename, or else a copy (flushed to disk) and a
// delete of the source. Never replaces an existing `dst`. On failure the
// source is still in place and the error names the step that failed.
core::Status moveFile(const std::string& src, const std::string& dst);

// Adds to state.SeenNos the invoice number of every archived file under
// `outputDir` (any depth, links not followed). REQUIRES: state.mu held.
void loadExistingRecords(const std::string& outputDir);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_ARCHIVE_H_
