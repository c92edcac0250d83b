// The invoice file formats Tallybox files, told by the name's extension.
#ifndef TALLYBOX_INVOICE_FILE_FORMAT_H_
#define TALLYBOX_INVOICE_FILE_FORMAT_H_

#include <string_view>

namespace tallybox::invoice {

// kImage: a photo or scan, ".jpg", ".jpeg", ".png", ".bmp", ".tif" or
// ".tiff".
enum class FileFormat { kNone, kPDF, kOFD, kXML, kImage };

// The format named by the extension of `path`, ignoring ASCII case: ".pdf",
// ".ofd", ".xml" or a picture's. The extension runs from the last "." to
// the end, provided no "/" or "\" follows it; anything else (no extension,
// "x.ofd.part") is kNone.
FileFormat fileFormatOf(std::string_view path);

// The archive extension of a format, lower case with its dot; "" for kNone
// and kImage, whose files keep their own (archiveExtensionOf).
std::string_view archiveExtension(FileFormat format);

// The extension the file at `path` is archived under: its format's, or a
// picture's own extension in lower case (".jpeg" stays ".jpeg"); "" for
// kNone.
std::string_view archiveExtensionOf(std::string_view path);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_FILE_FORMAT_H_
