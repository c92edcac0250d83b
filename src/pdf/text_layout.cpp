#include "pdf/text_layout.h"

#include <algorithm>
#include <cmath>

#include "pdf/radical_fold.h"

namespace tallybox::pdf {

namespace {

bool isSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

void TextLayout::beginPage(int rotate) {
  rotate_ = rotate;
  runs_.clear();
}

Point TextLayout::display(Point p) const {
  switch (rotate_) {
    case 90:
      return Point{p.y, -p.x};
    case 180:
      return Point{-p.x, -p.y};
    case 270:
      return Point{-p.y, p.x};
    default:
      return p;
  }
}

void TextLayout::add(const TextRun& run) {
  if (run.text.empty()) return;
  Point a = display(run.origin);
  Point b = display(run.end);
  // Absurd matrices overflow; the text is kept, placed at the origin.
  for (double* v : {&a.x, &a.y, &b.x}) {
    if (!std::isfinite(*v)) *v = 0;
  }
  if (runs_.size() >= kMaxRunsPerPage) {
    runs_.back().text += run.text;
    return;
  }
  double size = std::isfinite(run.size) ? run.size : 0;
  // Text drawn right to left (a mirrored matrix) still spans [x0, x1].
  runs_.push_back(
      Placed{std::min(a.x, b.x), std::max(a.x, b.x), a.y, size, runs_.size(), run.text});
}

void TextLayout::endPage(std::string* out) {
  std::vector<const Placed*> order;
  order.reserve(runs_.size());
  for (const Placed& p : runs_) order.push_back(&p);
  std::stable_sort(order.begin(), order.end(),
                   [](const Placed* l, const Placed* r) { return l->y > r->y; });

  std::vector<const Placed*> line;
  std::string text;
  for (size_t i = 0; i < order.size();) {
    // The first (highest) string anchors the line, so a run of slightly
    // sloping baselines cannot drift into the next line.
    const Placed* anchor = order[i];
    line.clear();
    for (; i < order.size(); ++i) {
      const Placed* p = order[i];
      double tolerance = kBaselineTolerance * std::min(anchor->size, p->size);
      if (anchor->y - p->y > tolerance) break;
      line.push_back(p);
    }
    writeLine(line, &text);
  }
  out->append(foldRadicals(text));
  runs_.clear();
}

void TextLayout::writeLine(std::vector<const Placed*>& line, std::string* out) const {
  std::stable_sort(line.begin(), line.end(), [](const Placed* l, const Placed* r) {
    return l->x0 != r->x0 ? l->x0 < r->x0 : l->order < r->order;
  });
  out->push_back('\n');
  const Placed* prev = nullptr;
  for (const Placed* p : line) {
    if (prev != nullptr) {
      double size = std::max(prev->size, p->size);
      // The same string drawn again at (almost) the same place is a fake
      // bold or a shadow, not more text.
      if (p->text == prev->text && std::abs(p->x0 - prev->x0) < 0.2 * size &&
          std::abs(p->y - prev->y) < 0.2 * size) {
        continue;
      }
      if (p->x0 - prev->x1 > kWordGap * size && !isSpaceByte(out->back()) &&
          !isSpaceByte(p->text.front())) {
        out->push_back(' ');
      }
    }
    out->append(p->text);
    prev = p;
  }
}

}  // namespace tallybox::pdf
