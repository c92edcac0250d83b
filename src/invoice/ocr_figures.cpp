#include "invoice/ocr_figures.h"

#include <algorithm>
#include <charconv>

#include "invoice/ocr_lines.h"
#include "invoice/recognition.h"

namespace tallybox::invoice {
namespace {

// More digits than any amount or invoice number has: a longer run is a
// code of some other kind, and would overflow the sums.
constexpr size_t kMaxFigureDigits = 20;
constexpr size_t kMaxAmountDigits = 13;
// Letters read as digits a date may hold: as for any figure, one for every
// three real digits.
constexpr size_t kMaxDateLetters = 2;
// Characters other than blanks a label and its figure may have between them.
constexpr size_t kMaxLabelGap = 4;

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// The digit a character stands for inside a figure, -1 for none. Letters
// are the shapes Tesseract's Latin and Chinese models read for digits in
// small or blurred print.
int digitOf(char32_t c, bool* letter) {
  *letter = false;
  if (isDigit(c)) return static_cast<int>(c - U'0');
  *letter = true;
  switch (c) {
    case U'O':
    case U'o':
    case U'D':
    case U'Q':
      return 0;
    case U'l':
    case U'I':
    case U'i':
    case U'|':
      return 1;
    case U'Z':
    case U'z':
      return 2;
    case U'S':
    case U's':
      return 5;
    case U'G':
    case U'b':
      return 6;
    case U'B':
      return 8;
    case U'g':
    case U'q':
      return 9;
    default:
      return -1;
  }
}

bool isDigitish(char32_t c) {
  bool letter;
  return digitOf(c, &letter) >= 0;
}

bool isYuanSign(char32_t c) { return c == U'¥' || c == U'￥' || c == U'Y'; }

bool isPoint(char32_t c) { return c == U'.' || c == U'·' || c == U','; }

// Reads the digit characters from `*pos` into `out`, counting real digits
// and letters.
void takeRun(std::u32string_view line, size_t* pos, std::string* out, size_t* digits,
             size_t* letters) {
  bool letter;
  int d;
  while (*pos < line.size() && (d = digitOf(line[*pos], &letter)) >= 0) {
    out->push_back(static_cast<char>('0' + d));
    ++*(letter ? letters : digits);
    ++*pos;
  }
}

bool realDigitsAt(std::u32string_view line, size_t pos, size_t count) {
  if (pos + count > line.size()) return false;
  for (size_t i = pos; i < pos + count; ++i) {
    if (!isDigit(line[i])) return false;
  }
  return pos + count == line.size() || !isDigitish(line[pos + count]);
}

size_t skipOneBlank(std::u32string_view line, size_t pos) {
  return pos < line.size() && isBlank(line[pos]) ? pos + 1 : pos;
}

// The integer part from `*pos`: digit groups, joined across one blank or
// a thousands comma.
void readWhole(std::u32string_view line, size_t* pos, Figure* f, size_t* digits, size_t* letters) {
  takeRun(line, pos, &f->whole, digits, letters);
  for (;;) {
    const size_t p = *pos;
    if (p + 1 < line.size() && isBlank(line[p]) && isDigit(line[p + 1])) {
      f->mended = true;
    } else if (p < line.size() && line[p] == U',' && realDigitsAt(line, p + 1, 3)) {
      // a thousands separator, as printed
    } else {
      return;
    }
    *pos = p + 1;
    takeRun(line, pos, &f->whole, digits, letters);
  }
}

// The point and the digits behind it, when `*pos` has them.
void readFraction(std::u32string_view line, size_t* pos, Figure* f, size_t* digits,
                  size_t* letters) {
  const size_t p = skipOneBlank(line, *pos);
  if (p >= line.size() || !isPoint(line[p])) return;
  const size_t q = skipOneBlank(line, p + 1);
  if (q >= line.size() || !isDigit(line[q])) return;
  size_t end = q;
  std::string fraction;
  size_t fd = 0, fl = 0;
  takeRun(line, &end, &fraction, &fd, &fl);
  // A comma is a point only before exactly two digits; before three it was
  // a thousands separator, already taken.
  if (line[p] == U',' && fraction.size() != 2) return;
  f->point = true;
  f->fraction = std::move(fraction);
  f->mended = f->mended || line[p] != U'.' || p != *pos || q != p + 1;
  *digits += fd;
  *letters += fl;
  *pos = end;
  f->dotted = end + 1 < line.size() && isPoint(line[end]) && isDigit(line[end + 1]);
}

// A yuan sign among the two characters other than blanks before the
// figure (¥, or Y# where OCR split it), or for a figure with two decimals
// any non-ASCII glyph glued where the sign stood (茸281.00).
bool isMarked(std::u32string_view line, const Figure& f) {
  if (f.begin == 0) return false;
  const char32_t glued = line[f.begin - 1];
  size_t seen = 0;
  for (size_t i = f.begin; i > 0 && seen < 2; --i) {
    const char32_t c = line[i - 1];
    if (isBlank(c)) {
      if (i < f.begin && isBlank(line[i])) break;  // two blanks: another word
      continue;
    }
    if (isYuanSign(c)) return true;
    ++seen;
  }
  return glued >= 0x80 && f.point && f.fraction.size() == 2;
}

std::optional<Figure> figureAt(std::u32string_view line, size_t start) {
  Figure f;
  f.begin = start;
  size_t pos = start, digits = 0, letters = 0;
  readWhole(line, &pos, &f, &digits, &letters);
  readFraction(line, &pos, &f, &digits, &letters);
  f.end = pos;
  if (digits == 0 || letters > std::max<size_t>(1, digits / 3)) return std::nullopt;
  if (f.whole.size() > kMaxFigureDigits) return std::nullopt;
  f.mended = f.mended || letters > 0;
  f.marked = isMarked(line, f);
  return f;
}

int toInt(std::string_view digits) {
  int v = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), v);
  return v;
}

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// YYYY-MM-DD of the parts when the calendar has that day and an invoice
// can bear it; empty otherwise.
std::string checkedDate(std::string_view y, std::string_view m, std::string_view d,
                        const core::LocalTime& today) {
  const int year = toInt(y), month = toInt(m), day = toInt(d);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return {};
  // The year has four digits and month and day were checked above.
  std::string date = std::string(y) + "-" + (month < 10 ? "0" : "") + std::to_string(month) + "-" +
                     (day < 10 ? "0" : "") + std::to_string(day);
  return isPlausibleInvoiceDate(date, today) ? date : std::string();
}

// Up to `most` digit characters from `*pos`, single blanks between them
// skipped (2 0 2 3 年, as OCR spaces a spread date).
std::string digitsAt(std::u32string_view line, size_t* pos, size_t most, size_t* letters,
                     bool* spaced) {
  std::string out;
  bool letter;
  int d;
  while (out.size() < most && *pos < line.size()) {
    size_t p = *pos;
    if (!out.empty() && isBlank(line[p]) && p + 1 < line.size() && isDigit(line[p + 1])) {
      ++p;
      *spaced = true;
    }
    if ((d = digitOf(line[p], &letter)) < 0) break;
    out.push_back(static_cast<char>('0' + d));
    *letters += letter ? 1 : 0;
    *pos = p + 1;
  }
  return out;
}

// A date mark as read: the mark itself, or any glyph OCR put in its place:
// a non-ASCII one or a letter that stands for no digit (年 read as F).
bool isDateMark(char32_t c, char32_t expected) {
  if (c == expected) return true;
  if (isDigitish(c) || isBlank(c)) return false;
  return c >= 0x80 || isASCIILetter(c);
}

bool isASCIISeparator(char32_t c) { return c == U'-' || c == U'/' || c == U'.'; }

// The date that starts at `i`, when one does.
std::optional<DateReading> dateAt(std::u32string_view line, size_t i,
                                  const core::LocalTime& today) {
  size_t pos = i, letters = 0;
  bool spaced = false;
  const std::string year = digitsAt(line, &pos, 4, &letters, &spaced);
  if (year.size() != 4 || (pos < line.size() && isDigitish(line[pos]))) return std::nullopt;
  pos = skipOneBlank(line, pos);
  if (pos >= line.size()) return std::nullopt;
  const char32_t first = line[pos];
  const bool ascii = isASCIISeparator(first);
  if (!ascii && !isDateMark(first, U'年')) return std::nullopt;
  pos = skipOneBlank(line, pos + 1);
  const std::string month = digitsAt(line, &pos, 2, &letters, &spaced);
  pos = skipOneBlank(line, pos);
  if (month.empty() || pos >= line.size()) return std::nullopt;
  const char32_t second = line[pos];
  if (ascii ? second != first : !isDateMark(second, U'月')) return std::nullopt;
  pos = skipOneBlank(line, pos + 1);
  const std::string day = digitsAt(line, &pos, 2, &letters, &spaced);
  if (day.empty() || (pos < line.size() && isDigitish(line[pos]))) return std::nullopt;
  if (letters > kMaxDateLetters) return std::nullopt;
  DateReading r;
  r.date = checkedDate(year, month, day, today);
  if (r.date.empty()) return std::nullopt;
  r.begin = i;
  r.end = pos;
  bool dayMark = ascii;
  if (!ascii) {
    const size_t k = skipOneBlank(line, pos);
    if (k < line.size() && line[k] == U'日') {
      r.end = k + 1;
      dayMark = true;
    } else if (pos < line.size() && isDateMark(line[pos], U'日')) {
      r.end = pos + 1;  // a misread 日, glued to the day
    }
  }
  const bool marks = ascii || (first == U'年' && second == U'月' && dayMark);
  r.mended = letters > 0 || spaced || month.size() != 2 || day.size() != 2 || !marks;
  return r;
}

}  // namespace

std::optional<Figure> nextFigure(std::u32string_view line, size_t from) {
  for (size_t i = from; i < line.size(); ++i) {
    bool letter;
    if (digitOf(line[i], &letter) < 0) continue;
    if (letter && i > 0 && isASCIILetter(line[i - 1])) continue;
    if (std::optional<Figure> f = figureAt(line, i)) return f;
    // Not a figure: go on behind this run of digit characters.
    while (i + 1 < line.size() && isDigitish(line[i + 1])) ++i;
  }
  return std::nullopt;
}

std::optional<Figure> figureBehindLabel(std::u32string_view line, size_t labelEnd) {
  std::optional<Figure> f = nextFigure(line, labelEnd);
  if (!f) return std::nullopt;
  const size_t gap =
      static_cast<size_t>(std::count_if(line.begin() + static_cast<std::ptrdiff_t>(labelEnd),
                                        line.begin() + static_cast<std::ptrdiff_t>(f->begin),
                                        [](char32_t c) { return !isBlank(c); }));
  if (gap > kMaxLabelGap) return std::nullopt;
  return f;
}

std::vector<Figure> lineFigures(std::u32string_view line) {
  std::vector<Figure> out;
  for (std::optional<Figure> f = nextFigure(line); f; f = nextFigure(line, f->end)) {
    out.push_back(*f);
  }
  return out;
}

std::vector<int64_t> amountReadings(const Figure& f) {
  if (f.dotted || f.fraction.size() > 2 || f.whole.size() > kMaxAmountDigits) return {};
  int64_t whole = 0;
  std::from_chars(f.whole.data(), f.whole.data() + f.whole.size(), whole);
  std::vector<int64_t> out;
  if (f.point) {
    const int64_t cents = f.fraction.size() == 2 ? toInt(f.fraction) : toInt(f.fraction) * 10;
    out.push_back(whole * 100 + cents);
  } else {
    if (f.whole.size() >= 3) out.push_back(whole);  // the point lost: its fen as read
    out.push_back(whole * 100);
  }
  std::erase(out, 0);
  return out;
}

std::vector<DateReading> lineDates(std::u32string_view line, const core::LocalTime& today) {
  std::vector<DateReading> out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (!isDigitish(line[i]) || (i > 0 && isDigitish(line[i - 1]))) continue;
    if (std::optional<DateReading> d = dateAt(line, i, today)) {
      i = d->end - 1;
      out.push_back(std::move(*d));
    }
  }
  return out;
}

std::optional<DateReading> packedDate(std::u32string_view line, size_t from,
                                      const core::LocalTime& today) {
  const std::optional<Figure> f = nextFigure(line, from);
  if (!f || f->point || f->whole.size() != 8) return std::nullopt;
  const std::string_view w = f->whole;
  DateReading r;
  r.date = checkedDate(w.substr(0, 4), w.substr(4, 2), w.substr(6, 2), today);
  if (r.date.empty()) return std::nullopt;
  r.begin = f->begin;
  r.end = f->end;
  r.mended = true;
  return r;
}

std::optional<DateReading> markedDigitsDate(std::u32string_view line, size_t from,
                                            const core::LocalTime& today) {
  const std::optional<Figure> f = nextFigure(line, from);
  if (!f || f->point) return std::nullopt;
  const std::string_view w = f->whole;
  if (w.size() < 10 || w.size() > 12 || w[4] != '4') return std::nullopt;
  const size_t day = w.size() >= 11 ? 8 : 7;
  DateReading r;
  r.date = checkedDate(w.substr(0, 4), w.substr(5, 2), w.substr(day, 2), today);
  if (r.date.empty()) return std::nullopt;
  r.begin = f->begin;
  r.end = f->end;
  r.mended = true;
  return r;
}

}  // namespace tallybox::invoice
