#include "image/qr_search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>

namespace tallybox::image {
namespace {

// A black and white copy of a small picture is enlarged until its longer
// side reaches this, at most 3 times (the middle of the enlargements
// tried): 2 to 3 pixels a module for a code of some 50 to 60 modules.
constexpr int kBinarySide = 150;

// zbar reads modules of two pixels as surely as larger ones, and its time
// grows with the pixels it scans, so the first try shrinks a picture whose
// modules are larger to about this many pixels a module.
constexpr double kCompactModule = 2.0;

// The first try keeps this many modules of margin around the dark part:
// zbar finds a code with one module of white beside it as surely as with
// the standard four, and every module more is pixels scanned for nothing.
constexpr int kCompactMargin = 1;

// Pictures whose darkest and lightest pixels differ by less are not read.
constexpr int kMinContrast = 24;

int contrast(const Histogram& h) {
  int lo = 0;
  int hi = 255;
  while (lo < 255 && h[lo] == 0) ++lo;
  while (hi > 0 && h[hi] == 0) --hi;
  return hi - lo;
}

int longerSide(const GreyView& v) { return std::max(v.width, v.height); }

// The white frame around a later try: an eighth of the enlarged picture's
// longer side (some 3 to 4 modules of a small code) and a few pixels more.
int quietZone(const GreyView& v, int scale) { return longerSide(v) * scale / 8 + 4; }

// The width of a module, if the dark part is a code: the shorter runs of
// one colour along a few rows and columns through it (a code's runs are
// whole numbers of modules, and one-module runs are the commonest). 1 for
// runs too short or too few to tell.
int moduleWidth(const GreyView& v, int threshold, const Extent& e) {
  std::vector<int> runs;
  auto measure = [&](const uint8_t* p, size_t step, int n) {
    bool dark = *p <= threshold;
    int length = 0;
    for (int i = 0; i < n; ++i, p += step) {
      if ((*p <= threshold) != dark) {
        runs.push_back(length);
        dark = !dark;
        length = 0;
      }
      ++length;
    }
  };
  for (int k = 1; k <= 3; ++k) {
    const int y = e.y0 + (e.y1 - e.y0) * k / 4;
    const int x = e.x0 + (e.x1 - e.x0) * k / 4;
    measure(v.pixels + static_cast<size_t>(y) * v.stride + e.x0, 1, e.x1 - e.x0);
    measure(v.pixels + static_cast<size_t>(e.y0) * v.stride + x, v.stride, e.y1 - e.y0);
  }
  if (runs.size() < 12) return 1;
  std::nth_element(runs.begin(), runs.begin() + runs.size() / 5, runs.end());
  return std::max(1, runs[runs.size() / 5]);
}

// QR codes are squares of 21 modules (version 1) to 177 (version 40), four
// more a version; a code's dark pixels span the whole square, as three of
// its corners hold finder patterns.
constexpr int kMinCodeModules = 21;
constexpr int kMaxCodeModules = 177;

// The side in modules of the version nearest to `modules`; 0 when none
// is within a module.
int codeSide(double modules) {
  const long version = std::lround((modules - 17) / 4);
  const int side = 17 + 4 * static_cast<int>(std::clamp<long>(version, 1, 40));
  return std::abs(modules - side) <= 1 ? side : 0;
}

// Whether the 7 x 7 modules of `grid` from (col, row) are a finder pattern:
// a dark ring, a light ring, a dark square of three in the middle.
bool isFinder(const GreyImage& grid, int col, int row) {
  for (int r = 0; r < 7; ++r) {
    const uint8_t* line = grid.pixels.data() + static_cast<size_t>(row + r) * grid.width + col;
    for (int c = 0; c < 7; ++c) {
      const bool ring = r == 0 || r == 6 || c == 0 || c == 6;
      const bool middle = r >= 2 && r <= 4 && c >= 2 && c <= 4;
      if ((line[c] == 0) != (ring || middle)) return false;
    }
  }
  return true;
}

// The length in pixels of a finder pattern's edge, if the dark part `e` is
// a code with modules about `module` pixels wide: the dark runs from its
// four corners along its top and bottom rows (half a module in, past an
// edge pixel of a lighter grey), of which three lie on finder patterns (the
// code may be turned), so their middle is one.
int finderEdge(const GreyView& v, int threshold, const Extent& e, int module) {
  auto run = [&](const uint8_t* row, int from, int step) {
    int x = from;
    for (int skipped = 0; skipped < module && x >= e.x0 && x < e.x1 && row[x] > threshold;
         ++skipped) {
      x += step;
    }
    int length = 0;
    for (; x >= e.x0 && x < e.x1 && row[x] <= threshold; x += step) ++length;
    return length;
  };
  const int in = std::min(module / 2, (e.y1 - e.y0) / 2);
  const uint8_t* top = v.pixels + static_cast<size_t>(e.y0 + in) * v.stride;
  const uint8_t* bottom = v.pixels + static_cast<size_t>(e.y1 - 1 - in) * v.stride;
  int runs[4] = {run(top, e.x0, 1), run(top, e.x1 - 1, -1), run(bottom, e.x0, 1),
                 run(bottom, e.x1 - 1, -1)};
  std::sort(runs, runs + 4);
  return (runs[1] + runs[2]) / 2;
}

// The code of `side` x `side` modules over the dark part `e`, one pixel a
// module taken at each module's middle, black or white at `threshold`, in a
// white frame of one pixel; empty unless three of its corners then hold
// finder patterns (the modules were found where they are).
GreyImage moduleGrid(const GreyView& v, int threshold, const Extent& e, int side) {
  const int width = e.x1 - e.x0;
  const int height = e.y1 - e.y0;
  GreyImage grid{side + 2, side + 2,
                 std::vector<uint8_t>(static_cast<size_t>(side + 2) * (side + 2), 255)};
  std::vector<int> columns(static_cast<size_t>(side));
  for (int i = 0; i < side; ++i)
    columns[static_cast<size_t>(i)] = e.x0 + (2 * i + 1) * width / (2 * side);
  for (int j = 0; j < side; ++j) {
    const uint8_t* src =
        v.pixels + static_cast<size_t>(e.y0 + (2 * j + 1) * height / (2 * side)) * v.stride;
    uint8_t* dst = grid.pixels.data() + static_cast<size_t>(j + 1) * grid.width + 1;
    for (int i = 0; i < side; ++i)
      dst[i] = src[columns[static_cast<size_t>(i)]] <= threshold ? 0 : 255;
  }
  const int far = side - 7 + 1;
  const int finders = isFinder(grid, 1, 1) + isFinder(grid, far, 1) + isFinder(grid, 1, far) +
                      isFinder(grid, far, far);
  if (finders < 3) return GreyImage();
  return grid;
}

}  // namespace

QRSearch::QRSearch(std::function<bool(std::string_view)> accept, ScanBudget budget)
    : accept_(std::move(accept)), budget_(budget) {}

bool QRSearch::charge(size_t pixels) {
  if (scans_ >= budget_.scans || pixels > budget_.pixels - pixels_) return false;
  ++scans_;
  pixels_ += pixels;
  return true;
}

// zbar's scanner is made once per thread: making one (its decoders and
// their tables) costs more than scanning a small code.
QRScanner& threadScanner() {
  thread_local QRScanner scanner;
  return scanner;
}

bool QRSearch::scanFor(const GreyImage& image, bool* read) {
  std::vector<std::string> payloads = threadScanner().scan(image);
  if (read != nullptr) *read = !payloads.empty();
  for (std::string& payload : payloads) {
    if (accept_(payload)) {
      found_ = std::move(payload);
      return true;
    }
  }
  return false;
}

bool QRSearch::tryScan(const GreyView& view, int scale, int threshold) {
  const int margin = quietZone(view, scale);
  const size_t width = static_cast<size_t>(view.width) * scale + 2 * static_cast<size_t>(margin);
  const size_t height = static_cast<size_t>(view.height) * scale + 2 * static_cast<size_t>(margin);
  if (!charge(width * height)) return false;
  return scanFor(framedCopy(view, scale, margin, threshold));
}

bool QRSearch::tryGrid(const GreyView& view, int threshold, const Extent& dark, int module,
                       bool* read) {
  const int width = dark.x1 - dark.x0;
  const int height = dark.y1 - dark.y0;
  if (width < kMinCodeModules || std::abs(width - height) > std::max(2, width / 20)) return false;
  // The code's side in modules: from the finder patterns' edges, seven
  // modules each, and from the module's width measured (a whole number of
  // pixels, so a code drawn at a pitch between two of them may fit one of
  // the neighbouring versions instead).
  const int finder = finderEdge(view, threshold, dark, module);
  int sides[4] = {finder >= 7 ? codeSide(7.0 * width / finder) : 0,
                  codeSide(static_cast<double>(width) / module), 0, 0};
  sides[2] = sides[1] - 4;
  sides[3] = sides[1] + 4;
  for (size_t i = 0; i < 4; ++i) {
    const int side = sides[i];
    if (side < kMinCodeModules || side > kMaxCodeModules || width < side ||
        std::find(sides, sides + i, side) != sides + i) {
      continue;
    }
    GreyImage grid = moduleGrid(view, threshold, dark, side);
    if (grid.pixels.empty()) continue;
    return charge(grid.pixels.size()) && scanFor(grid, read);
  }
  return false;
}

bool QRSearch::tryCompact(const GreyView& view, const Extent& dark, int module) {
  const int margin = kCompactMargin * module;
  const double factor = std::min(1.0, kCompactModule / module);
  const int width = dark.x1 - dark.x0 + 2 * margin;
  const int height = dark.y1 - dark.y0 + 2 * margin;
  const double pixels = width * factor * height * factor;
  if (!charge(static_cast<size_t>(pixels) + 1)) return false;
  return scanFor(shrunkRegion(view, dark.x0 - margin, dark.y0 - margin, width, height, factor));
}

bool QRSearch::add(const GreyView& picture) {
  if (found_ || !picture.valid() || longerSide(picture) + 2 * quietZone(picture, 1) > kMaxSide) {
    return found_.has_value();
  }
  try {
    const Histogram histogram = histogramOf(picture);
    // A picture of one level, or nearly, holds no code to read.
    if (contrast(histogram) < kMinContrast) return false;
    const int threshold = twoLevelThreshold(histogram);
    const Extent dark = darkExtent(picture, threshold);
    const int module = moduleWidth(picture, threshold, dark);
    bool read = false;
    if (tryGrid(picture, threshold, dark, module, &read)) return true;
    // A code read whole and not wanted would only be offered again.
    if (read) return false;
    if (tryCompact(picture, dark, module)) return true;
    if (kept_.size() < kMaxKeptPictures) {
      Kept k;
      k.picture = framedCopy(picture, 1, 0);
      k.threshold = threshold;
      kept_.push_back(std::move(k));
    }
  } catch (const std::bad_alloc&) {
    // Nothing read from this picture.
  }
  return false;
}

bool QRSearch::enlargedRound(int scale) {
  for (const Kept& k : kept_) {
    const GreyView v = k.picture.view();
    if (longerSide(v) * scale <= kMaxEnlargedSide && tryScan(v, scale, -1)) return true;
  }
  return false;
}

bool QRSearch::binaryRound() {
  for (const Kept& k : kept_) {
    const GreyView v = k.picture.view();
    const int scale = std::clamp((kBinarySide + longerSide(v) - 1) / longerSide(v), 1, 3);
    if (tryScan(v, scale, k.threshold)) return true;
  }
  return false;
}

bool QRSearch::finish() {
  if (!found_) {
    std::stable_sort(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) {
      return a.picture.pixels.size() < b.picture.pixels.size();
    });
    try {
      (void)(enlargedRound(1) || enlargedRound(2) || enlargedRound(3) || enlargedRound(4) ||
             binaryRound());
    } catch (const std::bad_alloc&) {
      // The rest of the search is given up.
    }
  }
  kept_.clear();
  kept_.shrink_to_fit();
  return found_.has_value();
}

}  // namespace tallybox::image
