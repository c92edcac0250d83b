#include "image/grey_image.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tallybox::image {

bool GreyView::valid() const {
  return pixels != nullptr && width >= 1 && height >= 1 && width <= kMaxSide &&
         height <= kMaxSide && stride >= static_cast<size_t>(width);
}

Histogram histogramOf(const GreyView& view) {
  Histogram histogram{};
  for (int y = 0; y < view.height; ++y) {
    const uint8_t* row = view.pixels + static_cast<size_t>(y) * view.stride;
    for (int x = 0; x < view.width; ++x) ++histogram[row[x]];
  }
  return histogram;
}

int twoLevelThreshold(const Histogram& histogram) {
  double total = 0;
  double sum = 0;
  for (int i = 0; i < 256; ++i) {
    total += histogram[i];
    sum += i * static_cast<double>(histogram[i]);
  }
  double darkSum = 0;
  double darkCount = 0;
  double best = -1;
  int threshold = 127;
  for (int i = 0; i < 255; ++i) {
    darkCount += histogram[i];
    darkSum += i * static_cast<double>(histogram[i]);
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

int twoLevelThreshold(const GreyView& view) { return twoLevelThreshold(histogramOf(view)); }

Extent darkExtent(const GreyView& view, int threshold) {
  Extent e{view.width, view.height, 0, 0};
  for (int y = 0; y < view.height; ++y) {
    const uint8_t* row = view.pixels + static_cast<size_t>(y) * view.stride;
    int first = 0;
    while (first < view.width && row[first] > threshold) ++first;
    if (first == view.width) continue;
    int last = view.width - 1;
    while (row[last] > threshold) --last;
    e.x0 = std::min(e.x0, first);
    e.x1 = std::max(e.x1, last + 1);
    e.y0 = std::min(e.y0, y);
    e.y1 = y + 1;
  }
  return e;
}

namespace {

// For each pixel of a line shrunk by `factor`, the source pixels it covers
// and their weights (parts of a pixel at its two ends), in 1/256ths.
struct Span {
  int first = 0;
  std::vector<uint16_t> weights;
};

std::vector<Span> spans(int from, int to, double factor) {
  std::vector<Span> out(static_cast<size_t>(to));
  for (int i = 0; i < to; ++i) {
    const double a = i / factor;
    // The last pixel may reach a little past the region: the picture (or
    // white) goes on there.
    const double b = (i + 1) / factor;
    Span& s = out[static_cast<size_t>(i)];
    s.first = from + static_cast<int>(a);
    for (int p = static_cast<int>(a); p < b; ++p) {
      const double w = std::min<double>(p + 1, b) - std::max<double>(p, a);
      s.weights.push_back(static_cast<uint16_t>(std::lround(w * factor * 256)));
    }
  }
  return out;
}

}  // namespace

GreyImage shrunkRegion(const GreyView& view, int x0, int y0, int width, int height, double factor) {
  const int outWidth = std::max(1, static_cast<int>(std::lround(width * factor)));
  const int outHeight = std::max(1, static_cast<int>(std::lround(height * factor)));
  const std::vector<Span> columns = spans(0, outWidth, factor);
  const std::vector<Span> rows = spans(0, outHeight, factor);
  // The region copied out first, white outside the picture, as far as the
  // spans reach (a pixel past its end at most), so the sums need no checks.
  const int regionWidth = columns.back().first + static_cast<int>(columns.back().weights.size());
  const int regionHeight = rows.back().first + static_cast<int>(rows.back().weights.size());
  std::vector<uint8_t> region(static_cast<size_t>(regionWidth) * regionHeight, 255);
  for (int y = std::max(0, y0); y < std::min(view.height, y0 + regionHeight); ++y) {
    const int from = std::max(0, x0);
    const int to = std::min(view.width, x0 + regionWidth);
    if (from >= to) break;
    std::copy(view.pixels + static_cast<size_t>(y) * view.stride + from,
              view.pixels + static_cast<size_t>(y) * view.stride + to,
              region.data() + static_cast<size_t>(y - y0) * regionWidth + (from - x0));
  }
  // Each row shrunk across, then the shrunk rows averaged down.
  std::vector<uint32_t> sum(static_cast<size_t>(outWidth));
  GreyImage out;
  out.width = outWidth;
  out.height = outHeight;
  out.pixels.resize(static_cast<size_t>(outWidth) * static_cast<size_t>(outHeight));
  for (int oy = 0; oy < outHeight; ++oy) {
    std::fill(sum.begin(), sum.end(), 0);
    const Span& r = rows[static_cast<size_t>(oy)];
    for (size_t j = 0; j < r.weights.size(); ++j) {
      const uint8_t* src = region.data() + static_cast<size_t>(r.first + j) * regionWidth;
      for (int ox = 0; ox < outWidth; ++ox) {
        const Span& c = columns[static_cast<size_t>(ox)];
        const uint8_t* p = src + c.first;
        uint32_t v = 0;
        for (size_t i = 0; i < c.weights.size(); ++i) v += c.weights[i] * uint32_t{p[i]};
        sum[static_cast<size_t>(ox)] += v * r.weights[j];
      }
    }
    uint8_t* dst = out.pixels.data() + static_cast<size_t>(oy) * outWidth;
    for (int ox = 0; ox < outWidth; ++ox) {
      dst[ox] = static_cast<uint8_t>(
          std::min<uint32_t>(255, (sum[static_cast<size_t>(ox)] + 32768) >> 16));
    }
  }
  return out;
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
