// A photo or scan file's bytes (JPEG, PNG, BMP or TIFF, the first page of
// a TIFF) to the grey picture the page readers take: decoded by Leptonica,
// turned upright as the camera's EXIF orientation says (JPEG), brought
// within a pixel cap and made 8-bit grey. Built with TALLYBOX_OCR only.
// Thread-safe: no state but Leptonica's message level, set once.
#ifndef TALLYBOX_IMAGE_PICTURE_FILE_H_
#define TALLYBOX_IMAGE_PICTURE_FILE_H_

#include <cstddef>
#include <string_view>

#include "core/result.h"
#include "image/grey_image.h"

namespace tallybox::image {

// A larger picture is shrunk to about this many pixels: a phone's 12 Mpx
// photo of an A4 page is some 300 dpi, more than OCR or a QR code needs.
inline constexpr size_t kMaxPicturePixels = size_t{12} << 20;
// A picture storing more pixels than this is refused before it is decoded
// (a JPEG is first decoded at a half, a quarter or an eighth of its size,
// so only its reduced size counts).
inline constexpr size_t kMaxDecodedPixels = size_t{48} << 20;

// The picture in `bytes`, upright, grey, at most kMaxPicturePixels (each
// side at most kMaxSide). Fails with "not a picture file (JPEG, PNG, BMP or
// TIFF)", "picture too large: WxH", or "damaged picture file" when
// Leptonica cannot decode it. Nothing is printed. Throws std::bad_alloc
// only.
core::Result<GreyImage> decodePicture(std::string_view bytes);

}  // namespace tallybox::image

#endif  // TALLYBOX_IMAGE_PICTURE_FILE_H_
