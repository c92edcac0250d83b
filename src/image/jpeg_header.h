// What a JPEG file's headers say about its picture, read without decoding
// it: enough to embed the file's own bytes in a PDF (the DCTDecode filter
// takes them as they are) and to show the picture upright as a camera
// meant it (the EXIF orientation).
#ifndef TALLYBOX_IMAGE_JPEG_HEADER_H_
#define TALLYBOX_IMAGE_JPEG_HEADER_H_

#include <string_view>

#include "core/result.h"

namespace tallybox::image {

struct JPEGHeader {
  int width = 0;  // pixels, as stored
  int height = 0;
  int components = 0;  // 1 grey, 3 colour, 4 CMYK (or YCCK)
  // Four components under an Adobe marker: Adobe's programs store CMYK
  // inverted, and every reader takes it so.
  bool invertedCMYK = false;
  // EXIF orientation, 1 to 8 (1: as stored; 6: turn a quarter clockwise to
  // show); 1 when the file has none or it cannot be read.
  int orientation = 1;
};

// Reads the markers of `bytes` up to the start of the scan. Fails for
// what a PDF reader's DCT decoder cannot take or what is no JPEG: "not a
// JPEG file", "truncated JPEG file", "damaged JPEG marker", "no JPEG frame
// header", "JPEG frame of N components", "JPEG of N bits per sample",
// "JPEG with no size", "unsupported JPEG coding (lossless, hierarchical or
// arithmetic)". A damaged EXIF block only loses the orientation.
core::Result<JPEGHeader> readJPEGHeader(std::string_view bytes);

}  // namespace tallybox::image

#endif  // TALLYBOX_IMAGE_JPEG_HEADER_H_
