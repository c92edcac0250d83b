// Grey pictures as the image library takes and makes them: 8 bits a pixel,
// 0 black to 255 white, rows top to bottom. A GreyView borrows its pixels
// from whoever decoded the picture; a GreyImage owns them. Beside them, the
// two changes a code reader asks of a picture: enlargement by a whole
// factor inside a white frame, and black and white at one threshold.
// Pure functions; thread-safe.
#ifndef TALLYBOX_IMAGE_GREY_IMAGE_H_
#define TALLYBOX_IMAGE_GREY_IMAGE_H_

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

// The threshold that best splits the picture's grey levels into two
// classes (Otsu's method): pixels at or below it are the dark class. A
// printed code holds two levels plus the noise of its compression, so one
// threshold for the whole picture suits it. 127 for a picture of one level.
// REQUIRES: view.valid().
int twoLevelThreshold(const GreyView& view);

// A copy of `view` enlarged `scale` times (each pixel becomes a block of
// scale x scale, so module edges stay sharp) inside a white frame `margin`
// pixels wide. With `threshold` of 0 to 255, each pixel is first made black
// (at or below it) or white; with -1 it keeps its grey.
// REQUIRES: view.valid(), scale >= 1, margin >= 0, and the result's sides
// within kMaxSide. Throws std::bad_alloc only.
GreyImage framedCopy(const GreyView& view, int scale, int margin, int threshold = -1);

}  // namespace tallybox::image

#endif  // TALLYBOX_IMAGE_GREY_IMAGE_H_
