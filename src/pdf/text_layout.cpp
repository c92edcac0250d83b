#include "pdf/text_layout.h"

#include <algorithm>
#include <cmath>

#include "pdf/radical_fold.h"

namespace tallybox::pdf {

namespace {

bool isSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// `p` turned clockwise by `quarters` quarter turns.
Point turn(Point p, int quarters) {
  switch (quarters & 3) {
    case 1:
      return Point{p.y, -p.x};
    case 2:
      return Point{-p.x, -p.y};
    case 3:
      return Point{-p.y, p.x};
    default:
      return p;
  }
}

double finiteOrZero(double v) { return std::isfinite(v) ? v : 0; }

}  // namespace

void TextLayout::beginPage(int rotate) {
  rotate_ = rotate;
  runs_.clear();
}

void TextLayout::add(const TextRun& run) {
  if (run.text.empty()) return;
  if (runs_.size() >= kMaxRunsPerPage) {
    runs_.back().text += run.text;
    return;
  }
  // Absurd matrices overflow; the text is kept, placed at the origin.
  Point a{finiteOrZero(run.origin.x), finiteOrZero(run.origin.y)};
  Point b{finiteOrZero(run.end.x), finiteOrZero(run.end.y)};
  runs_.push_back(Placed{turn(a, rotate_ / 90), turn(b, rotate_ / 90), finiteOrZero(run.size),
                         runs_.size(), run.text});
}

// The quarter turns that bring most strings' baselines to run left to
// right; strings without an advance (no widths known) do not vote.
int TextLayout::readingQuarterTurns() const {
  size_t votes[4] = {0, 0, 0, 0};
  for (const Placed& p : runs_) {
    double dx = p.end.x - p.origin.x;
    double dy = p.end.y - p.origin.y;
    if (dx == 0 && dy == 0) continue;
    if (std::abs(dx) >= std::abs(dy)) {
      ++votes[dx > 0 ? 0 : 2];
    } else {
      ++votes[dy > 0 ? 1 : 3];
    }
  }
  int best = 0;
  for (int q = 1; q < 4; ++q) {
    if (votes[q] > votes[best]) best = q;
  }
  return best;
}

bool TextLayout::alongLine(const Placed& p) const {
  double dx = p.end.x - p.origin.x;
  double dy = p.end.y - p.origin.y;
  if (dx == 0 && dy == 0) return true;
  return dx > 0 && std::abs(dy) <= kMaxSlope * dx;
}

void TextLayout::endPage(std::string* out) {
  int quarters = readingQuarterTurns();
  for (Placed& p : runs_) {
    p.origin = turn(p.origin, quarters);
    p.end = turn(p.end, quarters);
  }
  std::vector<const Placed*> lines;
  std::vector<const Placed*> others;
  lines.reserve(runs_.size());
  for (const Placed& p : runs_) (alongLine(p) ? lines : others).push_back(&p);

  std::string text;
  writeLines(lines, &text);
  // Strings running another way, in content order; consecutive ones (the
  // characters of one arc or column) form one line.
  for (size_t i = 0; i < others.size(); ++i) {
    if (i == 0 || others[i]->order != others[i - 1]->order + 1) text.push_back('\n');
    text += others[i]->text;
  }
  out->append(foldRadicals(text));
  runs_.clear();
}

void TextLayout::writeLines(std::vector<const Placed*>& order, std::string* out) const {
  std::stable_sort(order.begin(), order.end(),
                   [](const Placed* l, const Placed* r) { return l->origin.y > r->origin.y; });
  std::vector<const Placed*> line;
  for (size_t i = 0; i < order.size();) {
    // The first (highest) string anchors the line, so a run of slightly
    // sloping baselines cannot drift into the next line.
    const Placed* anchor = order[i];
    line.clear();
    for (; i < order.size(); ++i) {
      const Placed* p = order[i];
      double tolerance = kBaselineTolerance * std::min(anchor->size, p->size);
      if (anchor->origin.y - p->origin.y > tolerance) break;
      line.push_back(p);
    }
    writeLine(line, out);
  }
}

void TextLayout::writeLine(std::vector<const Placed*>& line, std::string* out) const {
  std::stable_sort(line.begin(), line.end(), [](const Placed* l, const Placed* r) {
    return l->x0() != r->x0() ? l->x0() < r->x0() : l->order < r->order;
  });
  out->push_back('\n');
  const Placed* prev = nullptr;
  for (const Placed* p : line) {
    if (prev != nullptr) {
      double size = std::max(prev->size, p->size);
      // The same string drawn again at (almost) the same place is a fake
      // bold or a shadow, not more text.
      if (p->text == prev->text && std::abs(p->x0() - prev->x0()) < 0.2 * size &&
          std::abs(p->origin.y - prev->origin.y) < 0.2 * size) {
        continue;
      }
      if (p->x0() - prev->x1() > kWordGap * size && !isSpaceByte(out->back()) &&
          !isSpaceByte(p->text.front())) {
        out->push_back(' ');
      }
    }
    out->append(p->text);
    prev = p;
  }
}

}  // namespace tallybox::pdf
