#include "image/picture_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "image/jpeg_header.h"
#include "image/leptonica_pix.h"

namespace tallybox::image {
namespace {

bool takenFormat(l_int32 format) {
  return format == IFF_JFIF_JPEG || format == IFF_PNG || format == IFF_BMP ||
         L_FORMAT_IS_TIFF(format);
}

// The JPEG decoder's own reduction (1, 2, 4 or 8) that brings a picture
// within the decoded cap and nearest above the kept one: decoding at a
// lower size costs a fraction of the time and memory, and the final shrink
// by area averaging follows anyway.
l_int32 jpegReduction(size_t pixels) {
  l_int32 reduction = 1;
  while (reduction < 8 && pixels / (size_t{4} * reduction * reduction) >= kMaxPicturePixels) {
    reduction *= 2;
  }
  return reduction;
}

// A BMP's size from its info header: Leptonica's header reader decodes a
// BMP whole, which is what the size check is to avoid. The height is
// negative for rows stored top down.
bool bmpSize(std::string_view bytes, l_int32* w, l_int32* h) {
  if (bytes.size() < 26) return false;
  auto le32 = [&](size_t i) {
    return static_cast<int32_t>(uint32_t(uint8_t(bytes[i])) | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                                uint32_t(uint8_t(bytes[i + 2])) << 16 |
                                uint32_t(uint8_t(bytes[i + 3])) << 24);
  };
  const int32_t width = le32(18);
  const int32_t height = le32(22);
  if (width <= 0 || height == 0 || height == INT32_MIN) return false;
  *w = width;
  *h = height < 0 ? -height : height;
  return true;
}

bool readSize(std::string_view bytes, l_int32* format, l_int32* w, l_int32* h) {
  if (*format == IFF_BMP) return bmpSize(bytes, w, h);
  l_int32 bps = 0, spp = 0, cmap = 0;
  const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
  return pixReadHeaderMem(data, bytes.size(), format, w, h, &bps, &spp, &cmap) == 0 && *w > 0 &&
         *h > 0;
}

PixPtr decodeWithin(std::string_view bytes, l_int32 format, size_t pixels) {
  const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
  if (format == IFF_JFIF_JPEG) {
    l_int32 warnings = 0;
    return PixPtr(pixReadMemJpeg(data, bytes.size(), 0, jpegReduction(pixels), &warnings, 0));
  }
  return PixPtr(pixReadMem(data, bytes.size()));
}

// EXIF orientation 1 to 8 undone: the quarter turns clockwise, then
// whether the result is mirrored left to right.
PixPtr upright(PixPtr pix, int orientation) {
  static constexpr int kQuads[9] = {0, 0, 0, 2, 2, 1, 1, 3, 3};
  static constexpr bool kMirror[9] = {false, false, true, false, true, true, false, true, false};
  if (orientation < 1 || orientation > 8) return pix;
  if (kQuads[orientation] != 0) pix.reset(pixRotateOrth(pix.get(), kQuads[orientation]));
  if (pix && kMirror[orientation]) pix.reset(pixFlipLR(nullptr, pix.get()));
  return pix;
}

PixPtr withinCap(PixPtr pix) {
  const double pixels = double(pixGetWidth(pix.get())) * pixGetHeight(pix.get());
  if (pixels <= double(kMaxPicturePixels) && pixGetWidth(pix.get()) <= kMaxSide &&
      pixGetHeight(pix.get()) <= kMaxSide) {
    return pix;
  }
  double factor = std::sqrt(double(kMaxPicturePixels) / pixels);
  factor = std::min(factor, double(kMaxSide) / pixGetWidth(pix.get()));
  factor = std::min(factor, double(kMaxSide) / pixGetHeight(pix.get()));
  // Whole pixels rounded down keep the result within the cap; Leptonica
  // averages areas when it shrinks a grey picture this much.
  const auto w = std::max<l_int32>(1, l_int32(pixGetWidth(pix.get()) * factor));
  const auto h = std::max<l_int32>(1, l_int32(pixGetHeight(pix.get()) * factor));
  return PixPtr(pixScaleToSize(pix.get(), w, h));
}

}  // namespace

core::Result<GreyImage> decodePicture(std::string_view bytes) {
  quietLeptonica();
  const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
  l_int32 format = IFF_UNKNOWN;
  l_int32 w = 0, h = 0;
  if (bytes.size() < 12 || findFileFormatBuffer(data, &format) != 0 || !takenFormat(format)) {
    return core::Result<GreyImage>::Error("not a picture file (JPEG, PNG, BMP or TIFF)");
  }
  if (!readSize(bytes, &format, &w, &h)) {
    return core::Result<GreyImage>::Error("damaged picture file");
  }
  const size_t pixels = size_t(w) * size_t(h);
  const l_int32 reduction = format == IFF_JFIF_JPEG ? jpegReduction(pixels) : 1;
  if (pixels / (size_t(reduction) * reduction) > kMaxDecodedPixels) {
    return core::Result<GreyImage>::Error("picture too large: " + std::to_string(w) + "x" +
                                          std::to_string(h));
  }
  PixPtr pix = decodeWithin(bytes, format, pixels);
  if (pix) pix.reset(pixConvertTo8(pix.get(), 0));
  if (pix) pix = withinCap(std::move(pix));
  if (pix && format == IFF_JFIF_JPEG) {
    const core::Result<JPEGHeader> header = readJPEGHeader(bytes);
    if (header.ok()) pix = upright(std::move(pix), header.value().orientation);
  }
  if (!pix) return core::Result<GreyImage>::Error("damaged picture file");
  return greyFromPix(pix.get());
}

}  // namespace tallybox::image
