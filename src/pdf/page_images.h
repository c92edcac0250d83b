// The small square images drawn on a PDF's first page, as grey bitmaps: where
// a document carries its printed codes. Only images that are cheap to decode
// are looked at, and only as many as a page of codes would hold.
// Thread-safe: each call of visitFirstPageImages opens its own document
// (extractPDFTexts can visit them from its own read of the file).
#ifndef TALLYBOX_PDF_PAGE_IMAGES_H_
#define TALLYBOX_PDF_PAGE_IMAGES_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"
#include "pdf/image_bitmap.h"

namespace tallybox::pdf {

class Document;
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

// Which images a walk decodes: sides (the shorter at least minSide, the
// longer at most maxSide, within an eighth of each other when `square`),
// pixels, compressed bytes, and how many images at most.
struct ImageLimits {
  int minSide = kMinCodeImageSide;
  int maxSide = kMaxCodeImageSide;
  bool square = true;
  size_t maxPixels = size_t{kMaxCodeImageSide} * kMaxCodeImageSide;
  size_t maxStreamBytes = kMaxCodeImageStreamBytes;
  size_t maxImages = kMaxCodeImages;
};

// The codes' limits, above.
inline constexpr ImageLimits kCodeImageLimits{};
// A scanner's page: an A4 page is some 1240 x 1754 pixels at 150 dpi and
// 4960 x 7016 at 600; an image with a shorter side is a logo or a code.
inline constexpr ImageLimits kScanImageLimits{400, 16384, false, size_t{36} << 20, size_t{64} << 20,
                                              4};

// Calls `visit` with the bitmap of each image XObject of the first page of
// the PDF at `path` within `limits` (the codes' by default): first those named in the page's
// resources, then those in the resources of its form XObjects (forms within forms too), each image
// once, until `visit` returns true. Images whose filters QPDF does not decode (JBIG2, JPX), whose
// data is damaged or whose colour space has no lightness are skipped without a word; so are images
// with a DCT filter combined with others, and JPEG data whose own size disagrees with the
// dictionary's (libjpeg would allocate by the data's claim). CCITT fax data (a one-bit image with
// that filter alone, /Columns equal to its width) is decoded by pdf/ccitt_fax.h. Returns whether
// `visit` stopped the walk, or the error extractPDFText would give for a file it cannot open. Never
// throws out of this folder; exceptions from `visit` are caught too and end the walk as an error.
core::Result<bool> visitFirstPageImages(const std::string& path,
                                        const std::function<bool(const GreyBitmap&)>& visit,
                                        const ImageLimits& limits = kCodeImageLimits);

// The same walk over `page` of `doc`, which is open (and must outlive the
// call): image data that `doc` reads from the file's bytes itself skips
// QPDF's decoder. Returns whether `visit` stopped it. Throws what QPDF and
// `visit` throw, for the caller in this folder to catch.
bool visitPageImages(Document* doc, const PageRef& page,
                     const std::function<bool(const GreyBitmap&)>& visit,
                     const ImageLimits& limits = kCodeImageLimits);

// The largest image of the first page of the PDF at `path` within
// kScanImageLimits, as a grey bitmap: the page itself in a scanner's PDF.
// nullopt when there is none; the error of visitFirstPageImages for a file
// it cannot open. Never throws out of this folder.
core::Result<std::optional<GreyBitmap>> firstPageScan(const std::string& path);

}  // namespace tallybox::pdf

#endif  // TALLYBOX_PDF_PAGE_IMAGES_H_
