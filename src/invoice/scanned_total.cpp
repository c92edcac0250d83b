#include "invoice/scanned_total.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "invoice/capital_amount.h"
#include "invoice/ocr_figures.h"
#include "invoice/ocr_lines.h"

namespace tallybox::invoice {
namespace {

enum class Source { kFigure, kCapital, kSum, kMarked };

struct TotalReading {
  std::vector<int64_t> fen;  // likelier first
  Source source;
  bool clean;
  size_t line;
  size_t at;  // where on its line, to tell two readings of one place apart
};

// Labels an amount stands behind on receipts, longer ones first so that
// 金额 is not taken out of 合计金额.
constexpr std::array<std::u32string_view, 6> kAmountLabels = {U"合计金额", U"实收金额", U"应收金额",
                                                              U"总金额",   U"金额",     U"票价"};
// Longer than the longest amount an invoice spells (9999 亿 and fen).
constexpr size_t kMaxCapitalChars = 40;
// Lines around a lone 合计 searched for its amounts when OCR set them apart.
constexpr size_t kRowReach = 2;

bool isCleanAmount(const Figure& f) { return !f.mended && f.point && f.fraction.size() == 2; }

// Whether `f` may be an invoice's total as printed in figures: always with
// its decimals, so a point-less figure is one that lost its point and has
// three digits at least; one or two digits alone are a misread mark.
bool mayBeTotal(const Figure& f) {
  return !amountReadings(f).empty() && (f.point || f.whole.size() >= 3);
}

std::optional<Figure> figureBehind(std::u32string_view line, size_t end, bool printedTotal) {
  std::optional<Figure> f = figureBehindLabel(line, end);
  if (!f || amountReadings(*f).empty() || (printedTotal && !mayBeTotal(*f))) return std::nullopt;
  return f;
}

// The last figure of the line behind `from` that may be the total.
std::optional<Figure> lastTotalBehind(std::u32string_view line, size_t from) {
  std::optional<Figure> last;
  for (std::optional<Figure> f = nextFigure(line, from); f; f = nextFigure(line, f->end)) {
    if (mayBeTotal(*f)) last = f;
  }
  return last;
}

void addFigure(std::vector<TotalReading>* out, const Figure& f, bool exactLabel, size_t line) {
  out->push_back(
      {amountReadings(f), Source::kFigure, exactLabel && isCleanAmount(f), line, f.begin});
}

void figureReadings(const std::vector<std::u32string>& lines, std::vector<TotalReading>* out) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::u32string_view line = lines[i];
    if (const std::optional<LabelHit> hit = findLabel(line, U"小写")) {
      if (const std::optional<Figure> f = figureBehind(line, hit->end, true)) {
        addFigure(out, *f, true, i);
      }
      continue;
    }
    if (const std::optional<LabelHit> hit = findLabel(line, U"价税合计")) {
      if (const std::optional<Figure> f = lastTotalBehind(line, hit->end)) {
        addFigure(out, *f, hit->exact, i);
      }
      continue;
    }
    for (std::u32string_view label : kAmountLabels) {
      const std::optional<LabelHit> hit = findLabel(line, label);
      if (!hit) continue;
      if (const std::optional<Figure> f = figureBehind(line, hit->end, false)) {
        addFigure(out, *f, hit->exact, i);
      }
      break;
    }
  }
}

// A fare printed as ¥553.0元: the jiao is its last digit, and a digit
// behind it is the 元 misread.
void fareReading(const std::vector<std::u32string>& lines, std::vector<TotalReading>* out) {
  for (size_t i = 0; i < lines.size(); ++i) {
    for (const Figure& f : lineFigures(lines[i])) {
      if (!f.marked || f.dotted || f.whole.size() > 6) continue;
      int64_t fen = 0;
      for (char c : f.whole) fen = fen * 10 + (c - '0');
      fen = fen * 100 + (f.fraction.empty() ? 0 : (f.fraction[0] - '0') * 10);
      if (fen <= 0) continue;
      const bool yuanBehind = f.end < lines[i].size() && lines[i][f.end] == U'元';
      out->push_back(
          {{fen}, Source::kFigure, !f.mended && f.fraction.size() == 1 && yuanBehind, i, f.begin});
      return;
    }
  }
}

void capitalReadings(const std::vector<std::u32string>& lines, std::vector<TotalReading>* out) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::u32string compact = compactLine(lines[i]);
    for (size_t start = 0; start < compact.size();) {
      if (!isCapitalAmountChar(compact[start])) {
        ++start;
        continue;
      }
      size_t end = start;
      while (end < compact.size() && isCapitalAmountChar(compact[end])) ++end;
      if (end - start > kMaxCapitalChars) {
        start = end;
        continue;
      }
      if (const std::optional<int64_t> fen =
              parseCapitalAmount(std::u32string_view(compact).substr(start, end - start))) {
        // A run glued to an unknown ideograph may be the tail of a longer
        // amount whose head was misread.
        const bool whole =
            start == 0 || !isIdeograph(compact[start - 1]) || compact[start - 1] == U'写';
        out->push_back({{*fen}, Source::kCapital, whole, i, start});
      }
      start = end;
    }
  }
}

// The amounts of a line: its figures that read as amounts and are no rate.
std::vector<Figure> amountFigures(std::u32string_view line) {
  std::vector<Figure> out;
  for (const Figure& f : lineFigures(line)) {
    const bool rate = f.end < line.size() && line[f.end] == U'%';
    if (!rate && !amountReadings(f).empty()) out.push_back(f);
  }
  return out;
}

bool isTotalRow(std::u32string_view compact) {
  const size_t at = compact.find(U'合');
  if (at == std::u32string_view::npos || at > 2) return false;
  return compact.find(U"价税") == std::u32string_view::npos && compact.find(U"金额") > at + 2;
}

// Whether the line holds nothing but exactly two marked figures: the amounts
// of a 合计 row that OCR put on a line of their own.
bool isTwoAmountLine(std::u32string_view line) {
  const std::vector<Figure> figures = lineFigures(line);
  if (figures.size() != 2 || !figures[0].marked || !figures[1].marked) return false;
  size_t covered = 0;
  for (const Figure& f : figures) covered += f.end - f.begin;
  size_t other = 0;
  for (char32_t c : line) other += isBlank(c) ? 0 : 1;
  return other <= covered + 4;  // the figures and their two signs
}

void addSum(std::vector<TotalReading>* out, const Figure& before, const std::vector<int64_t>& tax,
            size_t line, ScannedTotal* parts) {
  const std::vector<int64_t> amount = amountReadings(before);
  std::vector<int64_t> sums;
  for (int64_t a : amount) {
    for (int64_t t : tax) {
      if (std::find(sums.begin(), sums.end(), a + t) == sums.end()) sums.push_back(a + t);
    }
  }
  out->push_back({sums, Source::kSum, isCleanAmount(before), line, before.begin});
  if (parts->amountBeforeTaxFen < 0) {
    parts->amountBeforeTaxFen = amount[0];
    parts->taxFen = tax[0];
  }
}

// The amounts of the 合计 row on line `i` (a row whose label OCR read), or
// of a line of just two marked figures near it when OCR put them apart.
std::vector<Figure> rowAmounts(const std::vector<std::u32string>& lines, size_t i, size_t* row) {
  *row = i;
  std::vector<Figure> figures = amountFigures(lines[i]);
  for (size_t j = i > kRowReach ? i - kRowReach : 0;
       figures.empty() && j < lines.size() && j <= i + kRowReach; ++j) {
    if (j != i && isTwoAmountLine(lines[j])) {
      figures = amountFigures(lines[j]);
      *row = j;
    }
  }
  return figures;
}

// The line above the 价税合计 line `i` when it holds exactly two marked
// amounts: the 合计 row, which sits right above it on every layout, with
// its label misread.
std::optional<size_t> rowAboveTotal(const std::vector<std::u32string>& lines, size_t i) {
  for (size_t j = i; j > 0 && j + kRowReach > i; --j) {
    const std::vector<Figure> figures = amountFigures(lines[j - 1]);
    if (figures.empty()) continue;
    if (figures.size() == 2 && figures[0].marked && figures[1].marked) return j - 1;
    return std::nullopt;
  }
  return std::nullopt;
}

void sumReadings(const std::vector<std::u32string>& lines, std::vector<TotalReading>* out,
                 ScannedTotal* parts) {
  std::vector<bool> used(lines.size(), false);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::u32string compact = compactLine(lines[i]);
    size_t row = i;
    std::vector<Figure> figures;
    if (isTotalRow(compact)) {
      figures = rowAmounts(lines, i, &row);
    } else if (findLabel(lines[i], U"价税合计")) {
      const std::optional<size_t> above = rowAboveTotal(lines, i);
      if (!above || used[*above]) continue;
      row = *above;
      figures = amountFigures(lines[row]);
    }
    if (figures.empty() || used[row]) continue;
    used[row] = true;
    if (figures.size() == 2) {
      addSum(out, figures[0], amountReadings(figures[1]), row, parts);
    } else if (figures.size() == 1 && (compact.find(U"***") != std::u32string::npos ||
                                       compact.find(U"免税") != std::u32string::npos)) {
      addSum(out, figures[0], {0}, row, parts);
    }
  }
}

void markedReading(const std::vector<std::u32string>& lines, std::vector<TotalReading>* out) {
  std::optional<TotalReading> best;
  for (size_t i = 0; i < lines.size(); ++i) {
    for (const Figure& f : lineFigures(lines[i])) {
      const std::vector<int64_t> fen = amountReadings(f);
      if (!f.marked || fen.empty()) continue;
      if (!best || fen[0] > best->fen[0])
        best = TotalReading{{fen[0]}, Source::kMarked, false, i, f.begin};
    }
  }
  if (best) out->push_back(*best);
}

std::optional<int64_t> commonValue(const TotalReading& a, const TotalReading& b) {
  if (a.line == b.line && a.at == b.at && a.source == b.source) return std::nullopt;
  for (int64_t x : a.fen) {
    if (std::find(b.fen.begin(), b.fen.end(), x) != b.fen.end()) return x;
  }
  return std::nullopt;
}

}  // namespace

ScannedTotal readScannedTotal(const std::vector<std::u32string>& lines, bool fareToJiao) {
  ScannedTotal total;
  std::vector<TotalReading> readings;
  if (fareToJiao) fareReading(lines, &readings);
  figureReadings(lines, &readings);
  capitalReadings(lines, &readings);
  sumReadings(lines, &readings, &total);
  for (size_t i = 0; i < readings.size(); ++i) {
    for (size_t j = i + 1; j < readings.size(); ++j) {
      if (const std::optional<int64_t> fen = commonValue(readings[i], readings[j])) {
        total.fen = *fen;
        total.reading = Reading::kConfirmed;
        return total;
      }
    }
  }
  if (readings.empty()) markedReading(lines, &readings);
  if (readings.empty()) return total;
  const TotalReading& first = readings.front();
  total.fen = first.fen.front();
  total.reading = first.clean ? Reading::kClean : Reading::kRepaired;
  return total;
}

}  // namespace tallybox::invoice
