#include "intake/pdf_name.h"

#include "invoice/file_format.h"

namespace tallybox::intake {

bool isPDFName(std::string_view path) {
  const size_t dot = path.find_last_of(".\\/");
  if (dot == std::string_view::npos || path[dot] != '.') return false;
  const std::string_view ext = path.substr(dot);
  if (ext.size() != 4) return false;
  // No character outside ASCII lower-cases to p, d or f, so ASCII folding
  // gives the same answer as full Unicode lower-casing.
  constexpr std::string_view kWant = ".pdf";
  for (size_t i = 0; i < ext.size(); ++i) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kWant[i]) return false;
  }
  return true;
}

bool isInvoiceFileName(std::string_view path) {
  return invoice::fileFormatOf(path) != invoice::FileFormat::kNone;
}

}  // namespace tallybox::intake
