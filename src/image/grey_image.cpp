#include "image/grey_image.h"

#include <algorithm>
#include <array>

namespace tallybox::image {

bool GreyView::valid() const {
  return pixels != nullptr && width >= 1 && height >= 1 && width <= kMaxSide &&
         height <= kMaxSide && stride >= static_cast<size_t>(width);
}

int twoLevelThreshold(const GreyView& view) {
  std::array<double, 256> histogram{};
  for (int y = 0; y < view.height; ++y) {
    const uint8_t* row = view.pixels + static_cast<size_t>(y) * view.stride;
    for (int x = 0; x < view.width; ++x) ++histogram[row[x]];
  }
  const double total = static_cast<double>(view.width) * view.height;
  double sum = 0;
  for (int i = 0; i < 256; ++i) sum += i * histogram[i];
  double darkSum = 0;
  double darkCount = 0;
  double best = -1;
  int threshold = 127;
  for (int i = 0; i < 255; ++i) {
    darkCount += histogram[i];
    darkSum += i * histogram[i];
    const double lightCount = total - darkCount;
    if (darkCount == 0 || lightCount == 0) continue;
    const double gap = darkSum / darkCount - (sum - darkSum) / lightCount;
    const double between = darkCount * lightCount * gap * gap;
    if (between > best) {
      best = between;
      threshold = i;
    }
  }
  return threshold;
}

GreyImage framedCopy(const GreyView& view, int scale, int margin, int threshold) {
  GreyImage out;
  out.width = view.width * scale + 2 * margin;
  out.height = view.height * scale + 2 * margin;
  out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), 255);
  std::array<uint8_t, 256> level;
  for (int i = 0; i < 256; ++i) {
    level[i] = threshold < 0 ? static_cast<uint8_t>(i) : (i <= threshold ? 0 : 255);
  }
  const size_t outWidth = static_cast<size_t>(out.width);
  for (int y = 0; y < view.height; ++y) {
    const uint8_t* src = view.pixels + static_cast<size_t>(y) * view.stride;
    uint8_t* first = out.pixels.data() + static_cast<size_t>(margin + y * scale) * outWidth +
                     static_cast<size_t>(margin);
    for (int x = 0; x < view.width; ++x) {
      std::fill_n(first + static_cast<size_t>(x) * scale, scale, level[src[x]]);
    }
    // The other rows of the block repeat the first.
    for (int r = 1; r < scale; ++r) {
      std::copy_n(first, static_cast<size_t>(view.width) * scale, first + r * outWidth);
    }
  }
  return out;
}

}  // namespace tallybox::image
