#include "invoice/file_format.h"

#include <string>
#include <string_view>

namespace tallybox::invoice {

namespace {

constexpr std::string_view kPictureExtensions[] = {".jpg", ".jpeg", ".png",
                                                   ".bmp", ".tif",  ".tiff"};

// The extension of `path` in lower case; "" when it has none or one longer
// than any taken here.
std::string lowerExtension(std::string_view path) {
  const size_t dot = path.find_last_of(".\\/");
  if (dot == std::string_view::npos || path[dot] != '.' || path.size() - dot > 5) return "";
  std::string ext(path.substr(dot));
  // No character outside ASCII lower-cases to these letters, so ASCII
  // folding gives the same answer as full Unicode lower-casing.
  for (char& c : ext) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return ext;
}

}  // namespace

FileFormat fileFormatOf(std::string_view path) {
  const std::string ext = lowerExtension(path);
  if (ext == ".pdf") return FileFormat::kPDF;
  if (ext == ".ofd") return FileFormat::kOFD;
  if (ext == ".xml") return FileFormat::kXML;
  for (std::string_view picture : kPictureExtensions) {
    if (ext == picture) return FileFormat::kImage;
  }
  return FileFormat::kNone;
}

std::string_view archiveExtensionOf(std::string_view path) {
  const FileFormat format = fileFormatOf(path);
  if (format != FileFormat::kImage) return archiveExtension(format);
  const std::string ext = lowerExtension(path);
  for (std::string_view picture : kPictureExtensions) {
    if (ext == picture) return picture;
  }
  return "";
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
    case FileFormat::kImage:
      break;
  }
  return "";
}

}  // namespace tallybox::invoice
