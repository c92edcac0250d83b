#include "pdf/text_layout.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/radical_fold.h"

namespace tallybox::pdf {
namespace {

TextRun run(const std::string& text, double x, double y, double width, double size = 10) {
  return TextRun{text, Point{x, y}, Point{x + width, y}, size};
}

std::string layout(const std::vector<TextRun>& runs, int rotate = 0) {
  TextLayout l;
  l.beginPage(rotate);
  for (const TextRun& r : runs) l.add(r);
  std::string out;
  l.endPage(&out);
  return out;
}

TEST(TextLayout, LinesTopToBottomStringsLeftToRight) {
  EXPECT_EQ(layout({run("c", 50, 100, 5), run("a", 10, 200, 5), run("b", 30, 100, 5),
                    run("z", 10, 100, 5)}),
            "\na\nz b c");
}

TEST(TextLayout, BaselineToleranceFollowsTheSmallerFontSize) {
  // 4 points apart: one line at 10 points (tolerance 5), two at 6 points.
  EXPECT_EQ(layout({run("L", 0, 100, 5), run("V", 20, 96, 5)}), "\nL V");
  EXPECT_EQ(layout({run("L", 0, 100, 5, 6), run("V", 20, 96, 5, 6)}), "\nL\nV");
  // The first string anchors the line, so a slope cannot chain lines.
  EXPECT_EQ(
      layout({run("a", 0, 100, 5), run("b", 10, 96, 5), run("c", 20, 92, 5), run("d", 30, 88, 5)}),
      "\na b\nc d");
}

TEST(TextLayout, SpacesAndDuplicates) {
  EXPECT_EQ(layout({run("ab", 0, 100, 10), run("cd", 11, 100, 10)}), "\nabcd");
  EXPECT_EQ(layout({run("ab", 0, 100, 10), run("cd", 12, 100, 10)}), "\nab cd");
  // No second space where the text already has one.
  EXPECT_EQ(layout({run("ab ", 0, 100, 10), run("cd", 20, 100, 10)}), "\nab cd");
  // Drawn twice, a little offset: fake bold, one text.
  EXPECT_EQ(layout({run("Bold", 0, 100, 20), run("Bold", 0.3, 100.2, 20)}), "\nBold");
  // Overlapping different strings both stay.
  EXPECT_EQ(layout({run("12", 0, 100, 10), run("34", 5, 100, 10)}), "\n1234");
}

TEST(TextLayout, EmptyPageAndDegenerateRuns) {
  EXPECT_EQ(layout({}), "");
  EXPECT_EQ(layout({run("", 0, 0, 0)}), "");
  // Zero-size text and a right-to-left matrix never crash.
  EXPECT_EQ(layout({run("a", 0, 100, 0, 0), run("b", 0, 100, 0, 0)}), "\nab");
  // Mirrored text runs another way than the rest: it follows the lines.
  EXPECT_EQ(layout({TextRun{"r", Point{50, 0}, Point{40, 0}, 10}, run("l", 0, 0, 5)}), "\nl\nr");
}

TEST(TextLayout, NoTextIsLost) {
  // Overflowed coordinates land at the origin.
  double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(layout({TextRun{"far", Point{inf, -inf}, Point{inf, 0}, inf}, run("near", 0, 0, 5)}),
            "\nfarnear");
  // Past the cap, strings join the last placed one.
  std::vector<TextRun> many;
  for (size_t i = 0; i < TextLayout::kMaxPlacedPerPage + 3; ++i) {
    many.push_back(run(i % 2 ? "b" : "a", static_cast<double>(i), 0, 1));
  }
  std::string out = layout(many);
  EXPECT_EQ(out.size(), 1 + TextLayout::kMaxPlacedPerPage + 3);
  EXPECT_EQ(out.substr(out.size() - 5), "ababa");
}

// Characters placed one by one: blanks are not placed but part words, and
// another string's copy at (almost) the same place is read once, even in a
// pile of pieces at one place, whose look-back for copies stays bounded.
// Chinese characters spread by one string's character spacing stay a word;
// spread Latin letters, or Chinese ones of two strings, do not.
TEST(TextLayout, GlyphsOfStrings) {
  // `chars` one after another, `advance` apart, each 90% as wide.
  auto glyphRun = [](const std::vector<std::string>& chars, double x, double y, double advance) {
    static std::vector<GlyphBox> boxes;
    static std::string text;
    boxes.clear();
    text.clear();
    for (const std::string& c : chars) {
      double at = x + advance * static_cast<double>(boxes.size());
      boxes.push_back(GlyphBox{Point{at, y}, Point{at + advance * 0.9, y}, text.size()});
      text += c;
    }
    return TextRun{text, Point{x, y},  Point{x + advance * static_cast<double>(chars.size()), y},
                   10,   boxes.data(), boxes.size()};
  };
  const std::string ming = "\xE5\x90\x8D", cheng = "\xE7\xA7\xB0";  // 名 称
  struct Case {
    std::vector<std::vector<std::string>> runs;  // the i-th string starts at x = 40 i
    double advance;
    std::string reading;
  } cases[] = {
      {{{ming, cheng, "\xEF\xBC\x9A"}}, 20, "\n" + ming + cheng + "\xEF\xBC\x9A"},
      {{{"A", "B"}}, 20, "\nA B"},
      {{{ming, " ", cheng}}, 10, "\n" + ming + " " + cheng},
      {{{ming}, {cheng}}, 10, "\n" + ming + " " + cheng},
  };
  for (const Case& c : cases) {
    TextLayout l;
    l.beginPage(0);
    for (size_t i = 0; i < c.runs.size(); ++i) {
      l.add(glyphRun(c.runs[i], 40.0 * static_cast<double>(i), 0, c.advance));
    }
    std::string out;
    l.endPage(&out);
    EXPECT_EQ(out, c.reading);
  }

  TextLayout l;
  l.beginPage(0);
  l.add(glyphRun({"1", "2", " ", " ", "3", "4"}, 0, 100, 5));
  l.add(glyphRun({"a"}, 12, 100, 5));          // in the blanks between "2" and "3"
  l.add(glyphRun({"1", "2"}, 0.3, 100.2, 5));  // "12" again: a fake bold
  std::string out;
  l.endPage(&out);
  EXPECT_EQ(out, "\n12 a 34");

  l.beginPage(0);
  const size_t pile = 100000;
  for (size_t i = 0; i < pile; ++i) l.add(run(std::to_string(i % 1000) + ",", 0, 0, 0));
  out.clear();
  l.endPage(&out);
  EXPECT_EQ(std::count(out.begin(), out.end(), ','), static_cast<long>(pile));
}

TEST(TextLayout, ReadsInTheDirectionOfMostText) {
  // Page y up, glyph tops towards -x: with /Rotate 90 smaller x is higher.
  std::vector<TextRun> upwards = {TextRun{"b", Point{20, 0}, Point{20, 5}, 10},
                                  TextRun{"a", Point{0, 0}, Point{0, 5}, 10}};
  EXPECT_EQ(layout(upwards, 90), "\na\nb");
  // The same page without /Rotate (drawn sideways) reads the same.
  EXPECT_EQ(layout(upwards, 0), "\na\nb");
  // Upright text under a /Rotate the producer did not draw for still reads
  // by its own lines.
  EXPECT_EQ(layout({run("x", 0, 0, 5), run("y", 0, 20, 5)}, 180), "\ny\nx");
  EXPECT_EQ(layout({run("x", 0, 0, 5), run("y", 20, 0, 5)}, 270), "\nx y");
}

TEST(TextLayout, StringsRunningAnotherWayFollowTheLines) {
  // A seal drawn between a label and its value, its characters on an arc
  // (each turned by 60° or more), and a vertical label at the side.
  std::vector<TextRun> runs = {
      run("No:", 0, 100, 15),
      TextRun{"\xE5\x8F\x91", Point{20, 95}, Point{25, 104}, 10},  // 发, turned 60°
      TextRun{"\xE7\xA5\xA8", Point{26, 104}, Point{31, 95}, 10},  // 票, turned -60°
      run("123", 40, 100, 15),
      TextRun{"V", Point{90, 100}, Point{90, 90}, 10},
      TextRun{"L", Point{90, 90}, Point{90, 80}, 10},
      run("next", 0, 80, 20)};
  EXPECT_EQ(layout(runs), "\nNo: 123\nnext\n\xE5\x8F\x91\xE7\xA5\xA8\nVL");
}

TEST(RadicalFold, Blocks) {
  EXPECT_EQ(foldRadical(0x2F00), 0x4E00u);
  EXPECT_EQ(foldRadical(0x2FD5), 0x9FA0u);
  EXPECT_EQ(foldRadical(0x2E9F), 0x6BCDu);
  EXPECT_EQ(foldRadical(0x2EF3), 0x9F9Fu);
  // Supplement radicals without a compatibility mapping stay.
  EXPECT_EQ(foldRadical(0x2E80), 0x2E80u);
  EXPECT_EQ(foldRadical(0x6708), 0x6708u);
  // Invalid and truncated bytes pass through for the later UTF-8 check.
  EXPECT_EQ(foldRadicals("\xE2\xBD\x89\xE2\xBD\xFF\xE2\xBD"), "\xE6\x9C\x88\xE2\xBD\xFF\xE2\xBD");
}

}  // namespace
}  // namespace tallybox::pdf
