// Reading order for one page: the shown characters, each at its own place,
// grouped into lines by their baselines (within a tolerance relative to the
// font size), lines from top to bottom, characters in a line from left to
// right, so that two strings drawn into each other's gaps (digits and their
// labels) read interleaved. Lines are written each after a line feed, the
// way content-order text begins each text object; two characters of a line
// get a space between them only when the gap between them is wider than a
// fraction of the font size, or a blank of their string stood between them;
// Chinese characters one string spreads by character spacing stay one word.
// Blanks are not placed themselves, and a character drawn again at (almost)
// the same place by another string (a fake bold) is read once.
// The page is read in the direction most of its strings run (after
// /Rotate), so a page drawn sideways still reads by lines; characters
// running another way (a seal's arc, a vertical label) follow the lines,
// consecutive ones joined, so that they never split a line of the main text.
// A string that comes without its glyphs is placed as one piece.
// Not thread-safe; one layout per extraction, reused page after page.
#ifndef TALLYBOX_PDF_TEXT_LAYOUT_H_
#define TALLYBOX_PDF_TEXT_LAYOUT_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/interpreter.h"
#include "pdf/matrix.h"

namespace tallybox::pdf {

class TextLayout {
 public:
  // Baselines closer than this fraction of the smaller font size share a line.
  static constexpr double kBaselineTolerance = 0.5;
  // A gap wider than this fraction of the larger font size is a word break.
  static constexpr double kWordGap = 0.15;
  // A string whose baseline turns more than this (tangent of 20°) from the
  // page's reading direction runs another way.
  static constexpr double kMaxSlope = 0.364;
  // Pieces (characters, or strings without glyphs) placed per page; the
  // text of further ones joins the last placed one, so that a page of
  // millions of tiny strings cannot take gigabytes (real pages hold some
  // thousands of characters).
  static constexpr size_t kMaxPlacedPerPage = 200000;
  // Another string's copy of a character within this fraction of the font
  // size, across and along the line, is the same character drawn again.
  static constexpr double kSamePlace = 0.2;
  // Pieces looked back at for such a copy: copies lie side by side once
  // sorted, and a pile of pieces at one place must not cost its square.
  static constexpr size_t kCopyLookBack = 8;
  static constexpr size_t kTypicalPlaced = 2048;

  // Starts a page shown with its /Rotate of `rotate` degrees (0, 90, 180,
  // 270), so that lines run as the page is displayed.
  void beginPage(int rotate);

  // Adds one shown string of the current page, with its glyphs if it has
  // them.
  void add(const TextRun& run);

  // Appends the page's text in reading order to `*out`, Kangxi and CJK
  // supplement radicals folded, and forgets the page's strings.
  void endPage(std::string* out);

  // A piece in a sort: the coordinate sorted by, and the piece's index
  // (its placing order, which breaks ties).
  struct SortKey {
    double value;
    uint32_t index;
  };

 private:
  struct Placed {
    Point origin, end;  // as displayed, then turned to the reading direction
    double size;
    size_t order;      // placing order: content order, to keep ties stable
    size_t run;        // the string it comes from
    size_t textBegin;  // its text in text_
    size_t textSize;
    bool blankBefore;  // a blank of its string came right before it
    double x0() const { return std::min(origin.x, end.x); }
    double x1() const { return std::max(origin.x, end.x); }
  };

  void place(Point origin, Point end, double size, std::string_view text, bool blankBefore);
  std::string_view textOf(const Placed& p) const {
    return {text_.data() + p.textBegin, p.textSize};
  }
  int readingQuarterTurns() const;
  bool alongLine(const Placed& p) const;
  void writeLines(std::string* out);
  void writeLine(const std::vector<const Placed*>& line, std::string* out) const;
  bool drawnBefore(const std::vector<const Placed*>& line, size_t i) const;

  int rotate_ = 0;
  size_t runCount_ = 0;
  size_t votes_[4] = {0, 0, 0, 0};  // strings running in each quarter turn
  std::vector<Placed> placed_;
  std::string text_;  // the text of every placed piece, one after another
  // Working storage of endPage, kept from page to page.
  std::vector<SortKey> lineKeys_;  // pieces along the lines, by baseline
  std::vector<SortKey> xKeys_;     // one line's pieces, by x
  std::vector<SortKey> scratch_;
  std::vector<size_t> bounds_;
  std::vector<const Placed*> line_;
  std::vector<const Placed*> others_;  // pieces running another way
};

}  // namespace tallybox::pdf

#endif  // TALLYBOX_PDF_TEXT_LAYOUT_H_
