// Which paths intake treats as invoice files: by name only, never by content.
#ifndef TALLYBOX_INTAKE_PDF_NAME_H_
#define TALLYBOX_INTAKE_PDF_NAME_H_

#include <string_view>

namespace tallybox::intake {

// True when the extension of `path`, lower-cased, is ".pdf". The extension
// runs from the last "." to the end, provided no "/" or "\" follows that
// "."; a path without one has none. So "Scan.PDF" passes and
// "x.pdf.crdownload", "x.pdf/" and "pdf" do not.
bool isPDFName(std::string_view path);

// True when `path` names a file intake hands to the pipeline: by the same
// extension rule, lower-cased, ".pdf", ".ofd" or ".xml", and in builds that
// read pictures (invoice::imageRoadBuiltIn) ".jpg", ".jpeg", ".png", ".bmp",
// ".tif" or ".tiff". Whether an XML file or a photo is an invoice is for the
// pipeline to find out.
bool isInvoiceFileName(std::string_view path);

}  // namespace tallybox::intake

#endif  // TALLYBOX_INTAKE_PDF_NAME_H_
