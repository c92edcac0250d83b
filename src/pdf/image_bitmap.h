// The samples of one PDF image turned into an 8-bit grey bitmap, as a reader
// of printed codes wants it: every colour space reduced to its lightness,
// Decode arrays applied, palettes looked up, stencil masks painted black on
// white. Pure: no PDF objects, no I/O, so it can be tested and fuzzed alone.
#ifndef TALLYBOX_PDF_IMAGE_BITMAP_H_
#define TALLYBOX_PDF_IMAGE_BITMAP_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tallybox::pdf {

// 0 is black, 255 white; rows top to bottom as the image's data stores them.
struct GreyBitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height bytes, row-major
};

enum class ColourKind {
  kGrey,     // one component, 1 is white
  kRGB,      // three components
  kCMYK,     // four components, 1 is full ink
  kInk,      // one component of a Separation colour space: 1 is full ink
  kIndexed,  // one index into `palette`, whose entries are in `paletteBase`
  kStencil,  // an image mask: 1 bit, 0 paints (with the default Decode)
};

// How one image's samples are laid out, read from its dictionary.
struct SampleFormat {
  int width = 0;
  int height = 0;
  int bitsPerComponent = 8;  // 1, 2, 4, 8 or 16 (1 for kStencil)
  ColourKind colour = ColourKind::kGrey;
  // Two numbers per component; empty for the default (0 1 for each
  // component, 0 and 2^bits-1 for an index).
  std::vector<double> decode;
  // kIndexed only: the colour space of the entries (kGrey, kRGB, kCMYK or
  // kInk), the highest index, and (hival + 1) entries of 8-bit components.
  ColourKind paletteBase = ColourKind::kGrey;
  int hival = 0;
  std::string palette;
};

// Images wider or taller than this are refused, so that a hostile
// dictionary cannot make the bitmap large.
inline constexpr int kMaxBitmapSide = 4096;

// Components per sample of `colour` (1 for kIndexed and kStencil).
int componentCount(ColourKind colour);

// Bytes of sample data `format` needs: whole rows, each padded to a byte.
// 0 when the format is invalid or its sides exceed kMaxBitmapSide.
size_t sampleBytes(const SampleFormat& format);

// The grey bitmap of `samples` laid out as `format` says. Bytes beyond
// sampleBytes(format) are ignored. Errors: "bad image format: ..." (a side
// below 1 or above kMaxBitmapSide, bits not allowed for the colour, a
// Decode array of the wrong length, a palette shorter than its entries),
// "image data too short: N of M bytes". Pure and thread-safe.
core::Result<GreyBitmap> toGreyBitmap(const SampleFormat& format, std::string_view samples);

// Lays `alpha` (same size, 255 opaque) over white: where the image is
// transparent, white shows. False, with `image` unchanged, when the sizes
// differ.
bool applySoftMask(const GreyBitmap& alpha, GreyBitmap* image);

}  // namespace tallybox::pdf

#endif  // TALLYBOX_PDF_IMAGE_BITMAP_H_
