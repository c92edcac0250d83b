// Grey pictures as the image library takes and makes them: 8 bits a pixel,
// 0 black to 255 white, rows top to bottom. A GreyView borrows its pixels
// from whoever decoded the picture; a GreyImage owns them. Beside them, what
// a code reader asks of a picture: where its dark pixels lie, the two-level
// threshold, enlargement by a whole factor inside a white frame (optionally
// in black and white), and a region shrunk by averaging.
// Pure functions; thread-safe.
#ifndef TALLYBOX_IMAGE_GREY_IMAGE_H_
#define TALLYBOX_IMAGE_GREY_IMAGE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tallybox::image {

// Pictures with a longer side are refused: no code or page scan needs it,
// and it keeps every size computed here far from overflow.
inline constexpr int kMaxSide = 16384;

// Borrowed pixels: row r starts at pixels + r * stride. The owner keeps
// them alive and unchanged while the view is used.
struct GreyView {
  const uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  size_t stride = 0;  // bytes from one row to the next, at least width

  // Sides from 1 to kMaxSide, a stride of at least the width, and pixels.
  bool valid() const;
};

struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height bytes, no padding

  GreyView view() const { return {pixels.data(), width, height, static_cast<size_t>(width)}; }
};

// How many pixels of each grey level a picture has.
using Histogram = std::array<uint32_t, 256>;
// REQUIRES: view.valid().
Histogram histogramOf(const GreyView& view);

// The threshold that best splits the picture's grey levels into two
// classes (Otsu's method): pixels at or below it are the dark class. A
// printed code holds two levels plus the noise of its compression, so one
// threshold for the whole picture suits it. 127 for a picture of one level.
// REQUIRES: view.valid().
int twoLevelThreshold(const GreyView& view);
int twoLevelThreshold(const Histogram& histogram);

// The smallest rectangle holding every pixel at or below `threshold`;
// empty() when there is none. x1 and y1 are one past the last.
struct Extent {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};
Extent darkExtent(const GreyView& view, int threshold);

// The region of `view` from (x0, y0), `width` x `height` pixels (it may
// reach past the picture's edges: white there), shrunk by `factor` (0 <
// factor <= 1) with each new pixel the average of the area it covers. The
// result has round(width * factor) x round(height * factor) pixels, at
// least 1 x 1. REQUIRES: view.valid(), width and height from 1 to kMaxSide.
// Throws std::bad_alloc only.
GreyImage shrunkRegion(const GreyView& view, int x0, int y0, int width, int height, double factor);

// A copy of `view` enlarged `scale` times (each pixel becomes a block of
// scale x scale, so module edges stay sharp) inside a white frame `margin`
// pixels wide. With `threshold` of 0 to 255, each pixel is first made black
// (at or below it) or white; with -1 it keeps its grey.
// REQUIRES: view.valid(), scale >= 1, margin >= 0, and the result's sides
// within kMaxSide. Throws std::bad_alloc only.
GreyImage framedCopy(const GreyView& view, int scale, int margin, int threshold = -1);

}  // namespace tallybox::image

#endif  // TALLYBOX_IMAGE_GREY_IMAGE_H_
