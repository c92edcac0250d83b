// Plain text of a PDF document, all pages in order. Two views of one pass:
// the content-order text (strings as the content streams show them, a line
// feed at each BT and T*), and the reading-order text (strings placed by the
// text state, grouped into lines top to bottom, left to right). One read of
// the file can also give the first page's images (see page_images.h).
// Thread-safe: each call opens its own document.
#ifndef TALLYBOX_PDF_EXTRACT_H_
#define TALLYBOX_PDF_EXTRACT_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/result.h"
#include "pdf/image_bitmap.h"

namespace tallybox::pdf {

struct DocumentText {
  std::string contentOrder;
  std::string readingOrder;
  // Where each page's text ends, one offset per page in document order: page
  // i's text is [end of page i-1, end of page i) of its view. The reading
  // order's are left empty by extractPDFText.
  std::vector<size_t> contentPageEnds;
  std::vector<size_t> readingPageEnds;
};

// Returns the content-order text of the file at `path` (UTF-8, invalid
// sequences replaced by U+FFFD), or an error for a file that cannot be
// opened, is not a PDF, lacks %%EOF at its end, is damaged, is encrypted
// with a password other than the empty one, or has a page that cannot be
// interpreted. Never throws; the file is closed before it returns.
core::Result<std::string> extractPDFText(const std::string& path);

// As extractPDFText, with the reading-order text too, from the same pass.
core::Result<DocumentText> extractPDFTexts(const std::string& path);

// As extractPDFTexts; then, once both texts are extracted, the first
// page's images of the same open document go to `visitImages` as
// visitFirstPageImages would give them, until it returns true: the file
// is read and parsed once for both. Damage met in the images, or an
// exception from `visitImages`, ends the walk and leaves the texts as they
// are. `visitImages` is not called when the texts give an error.
core::Result<DocumentText> extractPDFTexts(
    const std::string& path, const std::function<bool(const GreyBitmap&)>& visitImages);

}  // namespace tallybox::pdf

#endif  // TALLYBOX_PDF_EXTRACT_H_
