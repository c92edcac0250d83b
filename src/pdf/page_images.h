// The small square images drawn on a PDF's first page, as grey bitmaps: where
// a document carries its printed codes. Only images that are cheap to decode
// are looked at, and only as many as a page of codes would hold.
// Thread-safe: each call of visitFirstPageImages opens its own document
// (extractPDFTexts can visit them from its own read of the file).
#ifndef TALLYBOX_PDF_PAGE_IMAGES_H_
#define TALLYBOX_PDF_PAGE_IMAGES_H_

#include <cstddef>
#include <functional>
#include <string>

#include "core/result.h"
#include "pdf/image_bitmap.h"

namespace tallybox::pdf {

struct PageRef;

// Sides of the images looked at, in image pixels: a version-1 code with no
// margin is 21 wide; a code needs no more than this to be read, and larger
// images (photos, scans of whole pages) cost more than they could bring.
inline constexpr int kMinCodeImageSide = 21;
inline constexpr int kMaxCodeImageSide = 1024;

// At most this many images of one page are decoded.
inline constexpr size_t kMaxCodeImages = 8;

// Compressed image data above this size is not read.
inline constexpr size_t kMaxCodeImageStreamBytes = size_t{8} << 20;

// Calls `visit` with the bitmap of each image XObject of the first page of
// the PDF at `path` whose sides lie within the limits above and differ by
// at most an eighth: first those named in the page's resources, then those
// in the resources of its form XObjects (forms within forms too), each
// image once, until `visit` returns true. Images whose filters QPDF does not
// decode (JBIG2, JPX), whose data is damaged or whose colour
// space has no lightness are skipped without a word; so are images with a
// DCT filter combined with others, and JPEG data whose own size disagrees
// with the dictionary's (libjpeg would allocate by the data's claim).
// CCITT fax data (a one-bit image with that filter alone, /Columns equal
// to its width) is decoded by pdf/ccitt_fax.h.
// Returns whether `visit` stopped the walk, or the error extractPDFText
// would give for a file it cannot open. Never throws out of this folder;
// exceptions from `visit` are caught too and end the walk as an error.
core::Result<bool> visitFirstPageImages(const std::string& path,
                                        const std::function<bool(const GreyBitmap&)>& visit);

// The same walk over `page` of a document that is open (its Document must
// outlive the call). Returns whether `visit` stopped it. Throws what QPDF
// and `visit` throw, for the caller in this folder to catch.
bool visitPageImages(const PageRef& page, const std::function<bool(const GreyBitmap&)>& visit);

}  // namespace tallybox::pdf

#endif  // TALLYBOX_PDF_PAGE_IMAGES_H_
