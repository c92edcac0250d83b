// Lines, labels and figures of OCR text, on short strings made the way
// Tesseract misreads invoices.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "invoice/ocr_figures.h"
#include "invoice/ocr_lines.h"

namespace tallybox::invoice {
namespace {

std::u32string line(std::string_view utf8) {
  const std::vector<std::u32string> lines = splitOCRLines(utf8);
  EXPECT_EQ(lines.size(), 1u) << utf8;
  return lines.front();
}

TEST(OCRLinesTest, FoldsFullWidthFormsAndBlanks) {
  const std::vector<std::u32string> lines = splitOCRLines(
      "发票号码：１２３４５６７８\r\n价税合计（小写）\t￥１．００\xE3\x80\x80元\n\xFF");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(toUTF8(lines[0]), "发票号码:12345678");
  EXPECT_EQ(toUTF8(lines[1]), "价税合计(小写) ￥1.00 元");
  EXPECT_EQ(toUTF8(lines[2]), "\xEF\xBF\xBD");
}

struct LabelCase {
  const char* line;
  const char* label;
  const char* matched;  // the text the hit covers; nullptr: no hit
  bool exact;
  bool rival;
};

const LabelCase kLabelCases[] = {
    {"发票号码: 12345678", "发票号码", "发票号码", true, false},
    {"发 票 号 码 : 12345678", "发票号码", "发 票 号 码", true, false},
    {"开术日期 : 2024年06月28日", "开票日期", "开术日期", false, false},
    {"票号码 : 12345678", "发票号码", "票号码", false, false},
    {"发柔号码 12345678", "发票号码", "发柔号码", false, false},
    {"发票票号码 12345678", "发票号码", "发票票号码", false, false},
    {"价税合汁(大写)", "价税合计", "价税合汁", false, false},
    // The other label exactly, or a reading as close to both.
    {"发票代码 : 032001900211", "发票号码", nullptr, false, false},
    {"发票柔码 : 12345678", "发票号码", "发票柔码", false, true},
    {"发票代码 032001900211 发票号码 36728104", "发票号码", "发票号码", true, false},
    // Two of four characters, or any miss of a short label, is no label.
    {"发柔号吗 12345678", "发票号码", nullptr, false, false},
    {"校验吗: 1", "校验码", "校验吗", false, false},
    {"检验吗: 1", "校验码", nullptr, false, false},
    {"小与) 1.00", "小写", nullptr, false, false},
    {"", "发票号码", nullptr, false, false},
};

TEST(OCRLinesTest, FindLabelTable) {
  for (const LabelCase& c : kLabelCases) {
    const std::u32string l = line(c.line);
    const std::u32string label = line(c.label);
    const std::optional<LabelHit> hit = findLabel(l, label);
    if (c.matched == nullptr) {
      EXPECT_FALSE(hit) << c.line;
      continue;
    }
    ASSERT_TRUE(hit) << c.line;
    EXPECT_EQ(toUTF8(std::u32string_view(l).substr(hit->begin, hit->end - hit->begin)), c.matched)
        << c.line;
    EXPECT_EQ(hit->exact, c.exact) << c.line;
    EXPECT_EQ(hit->rival, c.rival) << c.line;
  }
}

TEST(OCRLinesTest, FindLabelStartsWhereAsked) {
  const std::u32string l = line("号码 1 发票号码 2 发柔号码 3");
  const std::optional<LabelHit> first = findLabel(l, U"发票号码");
  ASSERT_TRUE(first);
  const std::optional<LabelHit> second = findLabel(l, U"发票号码", first->end);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->exact);
  EXPECT_GT(second->begin, first->end);
  EXPECT_FALSE(findLabel(l, U"发票号码", second->end));
}

struct AmountCase {
  const char* line;
  std::vector<int64_t> fen;  // amountReadings of the first figure; empty: none
  bool mended;
  bool marked;
};

const std::vector<AmountCase> kAmountCases = {
    {"¥281.00", {28100}, false, true},
    {"茸281.00", {28100}, false, true},
    {"Y318.00", {31800}, false, true},
    {"¥ 318.60 ", {31860}, false, true},
    {"羊 281.00", {28100}, false, false},
    {"(小写) ¥ 31860", {31860, 3186000}, false, true},
    {"¥ 9434", {9434, 943400}, false, true},
    {"合计 56", {5600}, false, false},
    {"3 18.60", {31860}, true, false},
    {"318. 60", {31860}, true, false},
    {"318,60元", {31860}, true, false},
    {"1,234.00", {123400}, false, false},
    {"3l8.60", {31860}, true, false},
    {"2B1.95", {28195}, true, false},
    {"¥553.0元", {55300}, false, true},
    {"300.00      6%      18.00", {30000}, false, false},
    // Not amounts: a date, a unit price, no digit at all, too many letters.
    {"2024.05.03", {}, false, false},
    {"4.424778761", {}, false, false},
    {"0.00", {}, false, false},
};

TEST(OCRFiguresTest, AmountTable) {
  for (const AmountCase& c : kAmountCases) {
    const std::u32string l = line(c.line);
    const std::optional<Figure> f = nextFigure(l);
    ASSERT_TRUE(f) << c.line;
    EXPECT_EQ(amountReadings(*f), c.fen) << c.line;
    EXPECT_EQ(f->mended, c.mended) << c.line;
    EXPECT_EQ(f->marked, c.marked) << c.line;
  }
}

TEST(OCRFiguresTest, LettersCountAsDigitsOnlyInsideFigures) {
  // Words stay words: no real digit, or too few of them for their letters.
  for (const char* text : {"SASS HAH", "Shanghaihongqiao", "Bo", "OS1", "ISBN"}) {
    EXPECT_FALSE(nextFigure(line(text))) << text;
  }
  const std::vector<Figure> figures = lineFigures(line("Mate60 户号:32O1006789 ¥3008.85 ¥390.15"));
  ASSERT_EQ(figures.size(), 4u);
  EXPECT_EQ(figures[0].whole, "60");
  EXPECT_EQ(figures[1].whole, "3201006789");
  EXPECT_TRUE(figures[1].mended);
  EXPECT_EQ(figures[2].whole + "." + figures[2].fraction, "3008.85");
  EXPECT_EQ(figures[3].whole + "." + figures[3].fraction, "390.15");
}

TEST(OCRFiguresTest, FigureBehindLabelAllowsAColumnOfBlanksNotOtherWords) {
  const std::u32string taxi = line("金额                    35.00元");
  ASSERT_TRUE(figureBehindLabel(taxi, 2));
  EXPECT_EQ(figureBehindLabel(taxi, 2)->whole, "35");
  EXPECT_TRUE(figureBehindLabel(line("小写) ¥ 318.60"), 2));
  EXPECT_FALSE(figureBehindLabel(line("金额 税率/征收率 税额 13%"), 2));
}

struct DateCase {
  const char* line;
  const char* date;  // nullptr: none
  bool mended;
};

const DateCase kDateCases[] = {
    {"开票日期: 2024年06月28日", "2024-06-28", false},
    {"开票日期 : 2024 年 07 月 08 日", "2024-07-08", false},
    {"日期 2024-05-03", "2024-05-03", false},
    {"2024/05/03", "2024-05-03", false},
    {"2024.05.03", "2024-05-03", false},
    {"2024年06月26晶", "2024-06-26", true},
    {"2024年06月28", "2024-06-28", true},
    {"2O24年O6月28日", "2024-06-28", true},
    {"2024年5月3日", "2024-05-03", true},
    {"2024年03月15日 08:30开", "2024-03-15", false},
    {"2024柔06术28日", "2024-06-28", true},
    // Not dates: a month or day off the calendar, a year no invoice bears,
    // separators that disagree, digits of a longer run.
    {"2024年13月01日", nullptr, false},
    {"2023年02月29日", nullptr, false},
    {"1989年01月01日", nullptr, false},
    {"2024-05/03", nullptr, false},
    {"2024-05月03", nullptr, false},
    {"120240503", nullptr, false},
    {"20244703159 08:30开", nullptr, false},
    {"电话 0755-26000000", nullptr, false},
};

TEST(OCRFiguresTest, DateTable) {
  const core::LocalTime today{2025, 6, 1};
  for (const DateCase& c : kDateCases) {
    const std::vector<DateReading> dates = lineDates(line(c.line), today);
    if (c.date == nullptr) {
      EXPECT_TRUE(dates.empty()) << c.line << " -> " << dates.front().date;
      continue;
    }
    ASSERT_FALSE(dates.empty()) << c.line;
    EXPECT_EQ(dates.front().date, c.date) << c.line;
    EXPECT_EQ(dates.front().mended, c.mended) << c.line;
  }
}

TEST(OCRFiguresTest, PackedDateOnlyOfEightDigits) {
  const core::LocalTime today{2025, 6, 1};
  const std::optional<DateReading> d = packedDate(line("日期 20240503"), 2, today);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->date, "2024-05-03");
  EXPECT_TRUE(d->mended);
  EXPECT_FALSE(packedDate(line("日期 202405031"), 2, today));
  EXPECT_FALSE(packedDate(line("日期 20241303"), 2, today));
}

}  // namespace
}  // namespace tallybox::invoice
