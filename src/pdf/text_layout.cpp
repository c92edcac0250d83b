#include "pdf/text_layout.h"

#include <cmath>

#include "core/utf8.h"
#include "pdf/radical_fold.h"

namespace tallybox::pdf {

namespace {

bool isSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Text that draws nothing a reader would read: ASCII blanks, no-break and
// ideographic spaces.
bool isBlank(std::string_view text) {
  if (text.empty()) return false;
  // Most pieces are one character that no blank starts with.
  unsigned char first = static_cast<unsigned char>(text[0]);
  if (!isSpaceByte(text[0]) && first != 0xC2 && first != 0xE3) return false;
  for (size_t i = 0; i < text.size();) {
    if (isSpaceByte(text[i])) {
      ++i;
    } else if (text.compare(i, 2, "\xC2\xA0") == 0) {
      i += 2;
    } else if (text.compare(i, 3, "\xE3\x80\x80") == 0) {
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

// Chinese and Japanese script, their punctuation and full-width forms:
// text written without spaces between words.
bool isCJK(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

bool startsCJK(std::string_view text) {
  size_t len;
  return !text.empty() && isCJK(core::decodeUTF8(text, 0, &len));
}

bool endsCJK(std::string_view text) {
  if (text.empty()) return false;
  size_t i = text.size();
  for (int back = 0; back < 3 && i > 1 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80;
       ++back) {
    --i;
  }
  size_t len;
  return isCJK(core::decodeUTF8(text, i - 1, &len));
}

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

Point finite(Point p) { return Point{finiteOrZero(p.x), finiteOrZero(p.y)}; }

// Sorts `keys` by `less`, a total order, with `scratch` and `bounds` as
// working storage. Content order mostly is reading order already, in a few
// runs (a column of labels, then one of values; a line's characters left to
// right), so the runs found already sorted are merged pairwise, which costs
// a pass over the keys per halving of the runs instead of a full sort.
template <class Less>
void sortByRuns(std::vector<TextLayout::SortKey>& keys, std::vector<TextLayout::SortKey>& scratch,
                std::vector<size_t>& bounds, Less less) {
  bounds.assign(1, 0);
  for (size_t i = 1; i < keys.size(); ++i) {
    if (less(keys[i], keys[i - 1])) bounds.push_back(i);
  }
  bounds.push_back(keys.size());
  scratch.resize(keys.size());
  while (bounds.size() > 2) {
    // Runs 0+1, 2+3, ... merge into scratch; an odd last run is copied.
    size_t kept = 1;
    for (size_t i = 0; i + 1 < bounds.size(); i += 2) {
      auto lo = keys.begin() + static_cast<std::ptrdiff_t>(bounds[i]);
      auto mid = keys.begin() + static_cast<std::ptrdiff_t>(bounds[i + 1]);
      size_t end = i + 2 < bounds.size() ? bounds[i + 2] : bounds[i + 1];
      auto hi = keys.begin() + static_cast<std::ptrdiff_t>(end);
      std::merge(lo, mid, mid, hi, scratch.begin() + static_cast<std::ptrdiff_t>(bounds[i]), less);
      bounds[kept++] = end;
    }
    bounds.resize(kept);
    keys.swap(scratch);
  }
}

// The orders of lines (top down) and of a line's pieces (left to right);
// function objects, so that the sorts inline them.
struct HigherFirst {
  bool operator()(const TextLayout::SortKey& l, const TextLayout::SortKey& r) const {
    return l.value != r.value ? l.value > r.value : l.index < r.index;
  }
};

struct LeftFirst {
  bool operator()(const TextLayout::SortKey& l, const TextLayout::SortKey& r) const {
    return l.value != r.value ? l.value < r.value : l.index < r.index;
  }
};

}  // namespace

void TextLayout::beginPage(int rotate) {
  rotate_ = rotate;
  runCount_ = 0;
  std::fill(std::begin(votes_), std::end(votes_), 0);
  placed_.clear();
  text_.clear();
  // Enough for most invoice pages at once; a larger page grows from there.
  placed_.reserve(kTypicalPlaced);
}

void TextLayout::add(const TextRun& run) {
  if (run.text.empty()) return;
  int quarters = rotate_ / 90;
  // Absurd matrices overflow; the text is kept, placed at the origin.
  Point a = run.origin;
  Point b = run.end;
  // One test for the common case: the sum is finite only when all are (an
  // overflowing sum of finite values takes the careful way too).
  if (!std::isfinite(a.x + a.y + b.x + b.y)) {
    a = finite(a);
    b = finite(b);
  }
  if (quarters != 0) {
    a = turn(a, quarters);
    b = turn(b, quarters);
  }
  double size = finiteOrZero(run.size);
  // The page's direction is voted by strings; those without an advance (no
  // widths known) do not vote.
  double dx = b.x - a.x, dy = b.y - a.y;
  if (dx != 0 || dy != 0) {
    ++votes_[std::abs(dx) >= std::abs(dy) ? (dx > 0 ? 0 : 2) : (dy > 0 ? 1 : 3)];
  }
  if (run.glyphCount == 0) {
    place(a, b, size, run.text, false);
  } else {
    bool blank = false;
    for (size_t i = 0; i < run.glyphCount; ++i) {
      const GlyphBox& g = run.glyphs[i];
      size_t end = i + 1 < run.glyphCount ? run.glyphs[i + 1].textBegin : run.text.size();
      if (g.textBegin >= end || end > run.text.size()) continue;
      std::string_view text(run.text.data() + g.textBegin, end - g.textBegin);
      if (isBlank(text)) {
        blank = true;
        continue;
      }
      Point from = g.origin, to = g.end;
      if (!std::isfinite(from.x + from.y + to.x + to.y)) {
        from = finite(from);
        to = finite(to);
      }
      if (quarters != 0) {
        from = turn(from, quarters);
        to = turn(to, quarters);
      }
      place(from, to, size, text, blank);
      blank = false;
    }
  }
  ++runCount_;
}

void TextLayout::place(Point origin, Point end, double size, std::string_view text,
                       bool blankBefore) {
  const size_t count = placed_.size();
  if (count >= kMaxPlacedPerPage) {
    // The last placed piece's text ends text_, so it simply grows.
    placed_.back().textSize += text.size();
    text_.append(text);
    return;
  }
  placed_.push_back(
      Placed{origin, end, size, count, runCount_, text_.size(), text.size(), blankBefore});
  text_.append(text);
}

int TextLayout::readingQuarterTurns() const {
  int best = 0;
  for (int q = 1; q < 4; ++q) {
    if (votes_[q] > votes_[best]) best = q;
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
  if (quarters != 0) {
    for (Placed& p : placed_) {
      p.origin = turn(p.origin, quarters);
      p.end = turn(p.end, quarters);
    }
  }
  // Placing order is each piece's index, so keys name pieces by index.
  lineKeys_.clear();
  others_.clear();
  for (const Placed& p : placed_) {
    if (alongLine(p)) {
      lineKeys_.push_back(SortKey{p.origin.y, static_cast<uint32_t>(p.order)});
    } else {
      others_.push_back(&p);
    }
  }

  std::string text;
  text.reserve(text_.size() + text_.size() / 4);
  writeLines(&text);
  // Characters running another way, in content order; consecutive ones (the
  // characters of one arc or column) form one line.
  for (size_t i = 0; i < others_.size(); ++i) {
    if (i == 0 || others_[i]->order != others_[i - 1]->order + 1) text.push_back('\n');
    text += textOf(*others_[i]);
  }
  out->append(foldRadicals(text));
  placed_.clear();
  text_.clear();
}

void TextLayout::writeLines(std::string* out) {
  sortByRuns(lineKeys_, scratch_, bounds_, HigherFirst());
  for (size_t i = 0; i < lineKeys_.size();) {
    // The first (highest) piece anchors the line, so a run of slightly
    // sloping baselines cannot drift into the next line.
    const Placed* anchor = &placed_[lineKeys_[i].index];
    xKeys_.clear();
    for (; i < lineKeys_.size(); ++i) {
      const Placed* p = &placed_[lineKeys_[i].index];
      double tolerance = kBaselineTolerance * std::min(anchor->size, p->size);
      if (anchor->origin.y - p->origin.y > tolerance) break;
      xKeys_.push_back(SortKey{p->x0(), lineKeys_[i].index});
    }
    sortByRuns(xKeys_, scratch_, bounds_, LeftFirst());
    line_.clear();
    for (const SortKey& k : xKeys_) line_.push_back(&placed_[k.index]);
    writeLine(line_, out);
  }
}

// Whether line[i] repeats a character another string drew at (almost) the
// same place; the line is sorted by x, so only the pieces just before it
// can be that close.
bool TextLayout::drawnBefore(const std::vector<const Placed*>& line, size_t i) const {
  const Placed* p = line[i];
  std::string_view text = textOf(*p);
  size_t stop = i > kCopyLookBack ? i - kCopyLookBack : 0;
  for (size_t j = i; j-- > stop;) {
    const Placed* q = line[j];
    double near = kSamePlace * std::max(p->size, q->size);
    if (p->x0() - q->x0() >= near) break;
    if (q->run != p->run && std::abs(p->origin.y - q->origin.y) < near && textOf(*q) == text) {
      return true;
    }
  }
  return false;
}

void TextLayout::writeLine(const std::vector<const Placed*>& line, std::string* out) const {
  out->push_back('\n');
  const Placed* prev = nullptr;
  for (size_t i = 0; i < line.size(); ++i) {
    const Placed* p = line[i];
    std::string_view text = textOf(*p);
    if (prev != nullptr) {
      if (drawnBefore(line, i)) continue;
      double size = std::max(prev->size, p->size);
      bool sameString = prev->run == p->run && prev->order < p->order;
      // Character spacing spreads a Chinese label or name ("名    称") in
      // its box; a reader sees one word, not one per character. Asked only
      // of a gap, the rare case.
      auto spread = [&] {
        return sameString && p->order == prev->order + 1 && !p->blankBefore &&
               endsCJK(textOf(*prev)) && startsCJK(text);
      };
      bool gap = p->x0() - prev->x1() > kWordGap * size && !spread();
      bool blank = p->blankBefore && sameString;
      if ((gap || blank) && !isSpaceByte(out->back()) && !isSpaceByte(text.front())) {
        out->push_back(' ');
      }
    }
    out->append(text);
    prev = p;
  }
}

}  // namespace tallybox::pdf
