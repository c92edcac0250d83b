// Reading order for one page: the shown strings grouped into lines by their
// baselines (within a tolerance relative to the font size), lines from top
// to bottom, strings in a line from left to right. Lines are written each
// after a line feed, the way content-order text begins each text object;
// two strings of a line get a space between them only when the gap between
// them is wider than a fraction of the font size.
// The page is read in the direction most of its text runs (after /Rotate),
// so a page drawn sideways still reads by lines; strings running another
// way (a seal's arc, a vertical label) follow the lines, consecutive ones
// joined, so that they never split a line of the main text.
// Not thread-safe; one layout per extraction, reused page after page.
#ifndef TALLYBOX_PDF_TEXT_LAYOUT_H_
#define TALLYBOX_PDF_TEXT_LAYOUT_H_

#include <cstddef>
#include <string>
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
  // Strings placed per page; the text of further strings joins the last
  // placed one, so that a page of millions of tiny strings cannot take
  // gigabytes (real pages hold hundreds).
  static constexpr size_t kMaxRunsPerPage = 200000;

  // Starts a page shown with its /Rotate of `rotate` degrees (0, 90, 180,
  // 270), so that lines run as the page is displayed.
  void beginPage(int rotate);

  // Adds one shown string of the current page.
  void add(const TextRun& run);

  // Appends the page's text in reading order to `*out`, Kangxi and CJK
  // supplement radicals folded, and forgets the page's strings.
  void endPage(std::string* out);

 private:
  struct Placed {
    Point origin, end;  // as displayed, then turned to the reading direction
    double size;
    size_t order;  // content order, to keep ties stable
    std::string text;
    double x0() const { return std::min(origin.x, end.x); }
    double x1() const { return std::max(origin.x, end.x); }
  };

  int readingQuarterTurns() const;
  bool alongLine(const Placed& p) const;
  void writeLines(std::vector<const Placed*>& order, std::string* out) const;
  void writeLine(std::vector<const Placed*>& line, std::string* out) const;

  int rotate_ = 0;
  std::vector<Placed> runs_;
};

}  // namespace tallybox::pdf

#endif  // TALLYBOX_PDF_TEXT_LAYOUT_H_
