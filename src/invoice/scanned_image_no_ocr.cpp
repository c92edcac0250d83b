#include "invoice/scanned_image.h"

namespace tallybox::invoice {

bool imageRoadBuiltIn() { return false; }

core::Result<ScannedInvoice> readScannedPicture(std::string_view, std::string_view,
                                                const image::OCRLimits&) {
  return core::Result<ScannedInvoice>::Error("images are not read in this build");
}

core::Result<ScannedInvoice> readScannedPage(const image::GreyView&, std::string_view,
                                             const image::OCRLimits&) {
  return core::Result<ScannedInvoice>::Error("images are not read in this build");
}

}  // namespace tallybox::invoice
