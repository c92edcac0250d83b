#include "intake/pdf_name.h"

#include "core/ascii.h"
#include "invoice/file_format.h"
#include "invoice/scanned_image.h"

namespace tallybox::intake {

bool isPDFName(std::string_view path) {
  const size_t dot = path.find_last_of(".\\/");
  if (dot == std::string_view::npos || path[dot] != '.') return false;
  // No character outside ASCII lower-cases to p, d or f, so ASCII folding
  // gives the same answer as full Unicode lower-casing.
  return core::equalsIgnoringASCIICase(path.substr(dot), ".pdf");
}

bool isInvoiceFileName(std::string_view path) {
  const invoice::FileFormat format = invoice::fileFormatOf(path);
  if (format == invoice::FileFormat::kImage) return invoice::imageRoadBuiltIn();
  return format != invoice::FileFormat::kNone;
}

}  // namespace tallybox::intake
