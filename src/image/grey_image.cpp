#include "image/grey_image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace tallybox::image {

bool GreyView::valid() const {
  return pixels != nullptr && width >= 1 && height >= 1 && width <= kMaxSide &&
         height <= kMaxSide && stride >= static_cast<size_t>(width);
}

namespace {

// Whether the `width` pixels of `row` are all black (0) or white (255), as
// most codes are stored; if so, `*black` counts the black ones. Eight
// pixels at a time: a byte is 0 or 255 when rotating its bits changes
// nothing, and a black one has its low bit clear.
bool blackAndWhite(const uint8_t* row, int width, uint32_t* black) {
  constexpr uint64_t kLowBits = 0x0101010101010101;
  uint64_t grey = 0;
  uint32_t count = 0;
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    uint64_t w;
    std::memcpy(&w, row + x, 8);
    grey |= w ^ (((w << 1) & ~kLowBits) | ((w >> 7) & kLowBits));
    // The black bytes' low bits summed into the top byte by one product.
    count += static_cast<uint32_t>(((~w & kLowBits) * kLowBits) >> 56);
  }
  for (; x < width; ++x) {
    grey |= static_cast<uint64_t>(row[x] != 0 && row[x] != 255);
    count += row[x] == 0;
  }
  *black = count;
  return grey == 0;
}

}  // namespace

Histogram histogramOf(const GreyView& view) {
  // Four counts kept apart and added at the end: a code's long runs of one
  // level would otherwise make each count wait for the one before.
  std::array<Histogram, 4> part{};
  for (int y = 0; y < view.height; ++y) {
    const uint8_t* row = view.pixels + static_cast<size_t>(y) * view.stride;
    if (uint32_t black = 0; blackAndWhite(row, view.width, &black)) {
      part[0][0] += black;
      part[0][255] += static_cast<uint32_t>(view.width) - black;
      continue;
    }
    int x = 0;
    for (; x + 4 <= view.width; x += 4) {
      ++part[0][row[x]];
      ++part[1][row[x + 1]];
      ++part[2][row[x + 2]];
      ++part[3][row[x + 3]];
    }
    for (; x < view.width; ++x) ++part[0][row[x]];
  }
  Histogram histogram{};
  for (int i = 0; i < 256; ++i) histogram[i] = part[0][i] + part[1][i] + part[2][i] + part[3][i];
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
// (from `first`, count(k) of them) and their weights (parts of a pixel at
// its two ends), in 1/256ths, in one array for the whole line.
struct Spans {
  std::vector<int> first;
  std::vector<size_t> start;  // of each pixel's weights, and one past the last
  std::vector<uint16_t> weights;

  int count(size_t k) const { return static_cast<int>(start[k + 1] - start[k]); }
};

Spans spans(int to, double factor) {
  Spans out;
  out.first.resize(static_cast<size_t>(to));
  out.start.resize(static_cast<size_t>(to) + 1);
  out.weights.reserve(static_cast<size_t>(to / factor) + 2 * static_cast<size_t>(to));
  for (int i = 0; i < to; ++i) {
    const double a = i / factor;
    // The last pixel may reach a little past the region: the picture (or
    // white) goes on there.
    const double b = (i + 1) / factor;
    const size_t k = static_cast<size_t>(i);
    out.first[k] = static_cast<int>(a);
    out.start[k] = out.weights.size();
    for (int p = static_cast<int>(a); p < b; ++p) {
      const double w = std::min<double>(p + 1, b) - std::max<double>(p, a);
      out.weights.push_back(static_cast<uint16_t>(std::lround(w * factor * 256)));
    }
  }
  out.start.back() = out.weights.size();
  return out;
}

}  // namespace

GreyImage shrunkRegion(const GreyView& view, int x0, int y0, int width, int height, double factor) {
  const int outWidth = std::max(1, static_cast<int>(std::lround(width * factor)));
  const int outHeight = std::max(1, static_cast<int>(std::lround(height * factor)));
  const Spans columns = spans(outWidth, factor);
  const Spans rows = spans(outHeight, factor);
  // The region copied out first, white outside the picture, as far as the
  // spans reach (a pixel past its end at most), so the sums need no checks.
  const int regionWidth = columns.first.back() + columns.count(columns.first.size() - 1);
  const int regionHeight = rows.first.back() + rows.count(rows.first.size() - 1);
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
    const size_t r = static_cast<size_t>(oy);
    for (int j = 0; j < rows.count(r); ++j) {
      const uint32_t rowWeight = rows.weights[rows.start[r] + static_cast<size_t>(j)];
      const uint8_t* src = region.data() + static_cast<size_t>(rows.first[r] + j) * regionWidth;
      for (int ox = 0; ox < outWidth; ++ox) {
        const size_t c = static_cast<size_t>(ox);
        const uint8_t* p = src + columns.first[c];
        const uint16_t* w = columns.weights.data() + columns.start[c];
        uint32_t v = 0;
        for (int i = 0; i < columns.count(c); ++i) v += w[i] * uint32_t{p[i]};
        sum[c] += v * rowWeight;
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
