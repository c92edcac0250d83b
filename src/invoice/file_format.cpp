#include "invoice/file_format.h"

#include <string>
#include <string_view>

namespace tallybox::invoice {

FileFormat fileFormatOf(std::string_view path) {
  const size_t dot = path.find_last_of(".\\/");
  if (dot == std::string_view::npos || path[dot] != '.') return FileFormat::kNone;
  std::string ext(path.substr(dot));
  if (ext.size() != 4) return FileFormat::kNone;
  // No character outside ASCII lower-cases to these letters, so ASCII
  // folding gives the same answer as full Unicode lower-casing.
  for (char& c : ext) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (ext == ".pdf") return FileFormat::kPDF;
  if (ext == ".ofd") return FileFormat::kOFD;
  if (ext == ".xml") return FileFormat::kXML;
  return FileFormat::kNone;
}

std::string_view archiveExtension(FileFormat format) {
  switch (format) {
    case FileFormat::kPDF:
      return ".pdf";
    case FileFormat::kOFD:
      return ".ofd";
    case FileFormat::kXML:
      return ".xml";
    case FileFormat::kNone:
      break;
  }
  return "";
}

}  // namespace tallybox::invoice
