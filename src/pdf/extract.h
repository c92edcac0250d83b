// Plain text of a PDF document, all pages in order. Two views of one pass:
// the content-order text (strings as the content streams show them, a line
// feed at each BT and T*), and the reading-order text (strings placed by the
// text state, grouped into lines top to bottom, left to right).
// Thread-safe: each call opens its own document.
#ifndef TALLYBOX_PDF_EXTRACT_H_
#define TALLYBOX_PDF_EXTRACT_H_

#include <string>

#include "core/result.h"

namespace tallybox::pdf {

struct DocumentText {
  std::string contentOrder;
  std::string readingOrder;
};

// Returns the content-order text of the file at `path` (UTF-8, invalid
// sequences replaced by U+FFFD), or an error for a file that cannot be
// opened, is not a PDF, lacks %%EOF at its end, is damaged, is encrypted
// with a password other than the empty one, or has a page that cannot be
// interpreted. Never throws; the file is closed before it returns.
core::Result<std::string> extractPDFText(const std::string& path);

// As extractPDFText, with the reading-order text too, from the same pass.
core::Result<DocumentText> extractPDFTexts(const std::string& path);

}  // namespace tallybox::pdf

#endif  // TALLYBOX_PDF_EXTRACT_H_
