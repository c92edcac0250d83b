#include "image/qr_search.h"

#include <algorithm>
#include <new>
#include <utility>

namespace tallybox::image {
namespace {

// A black and white copy of a small picture is enlarged until its longer
// side reaches this, at most 3 times (the middle of the enlargements
// tried): 2 to 3 pixels a module for a code of some 50 to 60 modules.
constexpr int kBinarySide = 150;

int longerSide(const GreyView& v) { return std::max(v.width, v.height); }

// The white frame around a try: an eighth of the enlarged picture's longer
// side (some 3 to 4 modules of a small code) and a few pixels more.
int quietZone(const GreyView& v, int scale) { return longerSide(v) * scale / 8 + 4; }

}  // namespace

QRSearch::QRSearch(std::function<bool(std::string_view)> accept, ScanBudget budget)
    : accept_(std::move(accept)), budget_(budget) {}

bool QRSearch::tryScan(const GreyView& view, int scale, int threshold) {
  const int margin = quietZone(view, scale);
  const size_t width = static_cast<size_t>(view.width) * scale + 2 * static_cast<size_t>(margin);
  const size_t height = static_cast<size_t>(view.height) * scale + 2 * static_cast<size_t>(margin);
  if (scans_ >= budget_.scans || width * height > budget_.pixels - pixels_) return false;
  ++scans_;
  pixels_ += width * height;
  const GreyImage framed = framedCopy(view, scale, margin, threshold);
  for (std::string& payload : scanner_.scan(framed)) {
    if (accept_(payload)) {
      found_ = std::move(payload);
      return true;
    }
  }
  return false;
}

bool QRSearch::add(const GreyView& picture) {
  if (found_ || !picture.valid() || longerSide(picture) + 2 * quietZone(picture, 1) > kMaxSide) {
    return found_.has_value();
  }
  try {
    if (tryScan(picture, 1, -1)) return true;
    if (kept_.size() < kMaxKeptPictures) {
      Kept k;
      k.picture = framedCopy(picture, 1, 0);
      k.threshold = twoLevelThreshold(picture);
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
      (void)(enlargedRound(2) || enlargedRound(3) || enlargedRound(4) || binaryRound());
    } catch (const std::bad_alloc&) {
      // The rest of the search is given up.
    }
  }
  kept_.clear();
  kept_.shrink_to_fit();
  return found_.has_value();
}

}  // namespace tallybox::image
