// Invoice pictures (photos and scans) made ready for a PDF page without
// re-encoding: the file's own compressed bytes become an image XObject,
// drawn upright by a form XObject around it. JPEG files are taken; another
// picture type is one more reader in readPicture.
#ifndef TALLYBOX_PACK_PICTURE_H_
#define TALLYBOX_PACK_PICTURE_H_

#include <string>
#include <string_view>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "core/result.h"

namespace tallybox::pack {

struct Picture {
  int width = 0;  // pixels, as stored
  int height = 0;
  std::string colorSpace;  // "/DeviceGray", "/DeviceRGB" or "/DeviceCMYK"
  std::string filter;      // the PDF filter that reads the bytes as stored
  bool invertedCMYK = false;
  int orientation = 1;  // EXIF orientation, 1 to 8
};

// What `bytes` hold, told by their signature. Fails with the reader's
// error for a damaged picture, "<type> pictures cannot be placed yet" for
// a known type without a reader, "not a PDF file or a picture" otherwise.
core::Result<Picture> readPicture(std::string_view bytes);

// A new form XObject in `qpdf` that draws `bytes` (read by readPicture as
// `picture`) upright, one unit a pixel: its bounding box is the picture's
// size as shown. The bytes are moved into the image stream. May throw what
// QPDF throws.
QPDFObjectHandle pictureForm(QPDF& qpdf, const Picture& picture, std::string bytes);

}  // namespace tallybox::pack

#endif  // TALLYBOX_PACK_PICTURE_H_
