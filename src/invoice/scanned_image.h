// Photos and scans of invoices to scanned readings: the invoice's QR code
// looked for first on the full-resolution grey picture, then the page read
// by OCR (image/page_text.h), its text recognised by scanned_recognition.h
// and the code laid over it. Builds without TALLYBOX_OCR take no images:
// imageRoadBuiltIn() is false there and every reading fails.
#ifndef TALLYBOX_INVOICE_SCANNED_IMAGE_H_
#define TALLYBOX_INVOICE_SCANNED_IMAGE_H_

#include <string>
#include <string_view>

#include "core/result.h"
#include "image/grey_image.h"
#include "image/page_text.h"
#include "invoice/scanned_recognition.h"

namespace tallybox::invoice {

// Whether this build reads photos and scans.
bool imageRoadBuiltIn();

// The reading of the picture file whose bytes are `fileBytes` (JPEG, PNG,
// BMP or TIFF; image/picture_file.h). `lang` as recognizeScannedText takes
// it. Fails with the picture's own error ("not a picture file ...",
// "damaged picture file", "picture too large: WxH"), the OCR's ("OCR
// cancelled", "OCR deadline passed", "OCR failed", "OCR models missing:
// PATH"), or "images are not read in this build". A picture that is no
// invoice reads without error: its scan has no number and no invoiceWords.
// Blocks for the OCR (seconds); takes no lock. The OCR models are loaded
// once per calling thread (some 100 MB): call it from one thread.
core::Result<ScannedInvoice> readScannedPicture(std::string_view fileBytes, std::string_view lang,
                                                const image::OCRLimits& limits);

// The same reading of a page picture already decoded (a scanner's PDF).
core::Result<ScannedInvoice> readScannedPage(const image::GreyView& page, std::string_view lang,
                                             const image::OCRLimits& limits);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_SCANNED_IMAGE_H_
