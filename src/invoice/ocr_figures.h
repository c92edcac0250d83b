// Figures in OCR text: amounts, numbers and dates as Tesseract reads them
// off a photo or scan, with the mistakes it makes inside figures mended:
// letters for the digits they resemble (O for 0, l and I for 1, S for 5,
// B for 8), blanks inside a figure, a comma for the decimal point, a point
// lost, a yuan sign read as another glyph, and date marks (年 月 日) misread.
// Letters become digits only inside a figure, never in the text around it.
#ifndef TALLYBOX_INVOICE_OCR_FIGURES_H_
#define TALLYBOX_INVOICE_OCR_FIGURES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"

namespace tallybox::invoice {

struct Figure {
  size_t begin = 0;      // the line's index of its first digit
  size_t end = 0;        // one past its last digit
  std::string whole;     // the digits before the point
  std::string fraction;  // the digits behind it; empty when none was read
  bool point = false;    // a decimal point was read (or a comma standing for one)
  bool mended = false;   // letters read as digits, blanks inside, a comma for the point
  bool marked = false;   // a yuan sign (¥, ￥, Y) before it, or a glyph glued where one stood
  bool dotted = false;   // a second point follows (a date or a version), so no amount
};

// The first figure of `line` (a line of splitOCRLines) that starts at or
// after `from`: digits, with the letters OCR confuses with digits among
// them (at least one real digit, and no more than one such letter for every
// three real ones, one always allowed), single blanks between digit groups
// joined, a comma before three digits skipped as a thousands separator, and
// a point (., a comma before exactly two digits, ·) with one blank at
// most on either side. A letter starts no figure right behind another
// ASCII letter. `marked` is set by a yuan sign (¥ ￥ Y) among the two
// characters other than blanks in front of it (Y#553.0), or, for a figure
// with two decimals, by any non-ASCII glyph glued to it where the sign
// stood (茸281.00). nullopt when the line has no more.
std::optional<Figure> nextFigure(std::u32string_view line, size_t from = 0);

// The figure a label ending at `labelEnd` names: the first one behind it
// with at most four characters other than blanks in between (a colon, a
// parenthesis, a yuan sign or what OCR made of it), however many blanks
// (receipts set their values in a column). nullopt when there is none.
std::optional<Figure> figureBehindLabel(std::u32string_view line, size_t labelEnd);

// Every figure of `line`, left to right.
std::vector<Figure> lineFigures(std::u32string_view line);

// The amounts in fen `f` may stand for, likelier first: as written when it
// has one or two decimals; a point-less figure of three digits or more
// first as one that lost its point before the last two digits (amounts on
// invoices are printed with two decimals), then as whole yuan; a shorter
// one as whole yuan. Empty for a dotted figure, more than two decimals, a
// zero amount or one above 10^13 yuan.
std::vector<int64_t> amountReadings(const Figure& f);

struct DateReading {
  std::string date;     // YYYY-MM-DD
  size_t begin = 0;     // the line's index of its first character
  size_t end = 0;       // one past its last
  bool mended = false;  // a date mark misread, letters for digits, a one-digit month or day
};

// The dates written in `line` that isPlausibleInvoiceDate accepts for
// `today` and the calendar has: a four-digit year, month and day of one
// or two digits each, separated by 年 月 (日 after the day optional), by -
// or / or . used twice, or by any non-ASCII glyph standing for a date
// mark, one blank allowed around each. Clean (not mended) only when written
// 2024年05月03日 or 2024-05-03 (also with / or .) with no letter read as a
// digit. Left to right. Pure.
std::vector<DateReading> lineDates(std::u32string_view line, const core::LocalTime& today);

// The date of eight digits in a row (20240503) that starts the figure at
// or after `from`, as some receipts print it behind their date label:
// mended, since only the label tells it is a date. nullopt otherwise.
std::optional<DateReading> packedDate(std::u32string_view line, size_t from,
                                      const core::LocalTime& today);

// The date of a run of digits that starts at or after `from` in which OCR
// read the date marks as digits, as Tesseract reads 年 as 4 and 月 and 日
// as 8, 9 or 5 in small print: a plausible year, a 4, then month and day of
// two digits each, with one digit between them when the run has eleven
// digits or more (20224068098, 2024406140). Mended always; only a date
// label makes such a run a date. nullopt otherwise.
std::optional<DateReading> markedDigitsDate(std::u32string_view line, size_t from,
                                            const core::LocalTime& today);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_OCR_FIGURES_H_
