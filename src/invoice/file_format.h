// The invoice file formats Tallybox files, told by the name's extension.
#ifndef TALLYBOX_INVOICE_FILE_FORMAT_H_
#define TALLYBOX_INVOICE_FILE_FORMAT_H_

#include <string_view>

namespace tallybox::invoice {

enum class FileFormat { kNone, kPDF, kOFD, kXML };

// The format named by the extension of `path`, ignoring ASCII case: ".pdf",
// ".ofd" or ".xml". The extension runs from the last "." to the end,
// provided no "/" or "\" follows it; anything else (no extension,
// "x.ofd.part") is kNone.
FileFormat fileFormatOf(std::string_view path);

// The archive extension of a format, lower case with its dot; "" for kNone.
std::string_view archiveExtension(FileFormat format);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_FILE_FORMAT_H_
