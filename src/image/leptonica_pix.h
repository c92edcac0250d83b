// Leptonica's pictures as this folder holds them: an owner that destroys a
// Pix, and copies between a Pix of 8 bits a pixel and our grey pictures.
// Included by the sources built with TALLYBOX_OCR only.
#ifndef TALLYBOX_IMAGE_LEPTONICA_PIX_H_
#define TALLYBOX_IMAGE_LEPTONICA_PIX_H_

#include <memory>

#include <leptonica/allheaders.h>

#include "image/grey_image.h"

namespace tallybox::image {

struct PixFree {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixFree>;

// Turns Leptonica's messages off, once for the process: it writes its
// errors and warnings to stderr, which is no place for a damaged photo's
// complaints. Thread-safe.
void quietLeptonica();

// A new 8-bit Pix holding `view`'s pixels; null when Leptonica cannot
// allocate it. REQUIRES: view.valid().
PixPtr pixFromGrey(const GreyView& view);

// The pixels of `pix` as a grey picture. REQUIRES: an 8-bit Pix without a
// colour map. Throws std::bad_alloc only.
GreyImage greyFromPix(Pix* pix);

}  // namespace tallybox::image

#endif  // TALLYBOX_IMAGE_LEPTONICA_PIX_H_
