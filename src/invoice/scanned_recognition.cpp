#include "invoice/scanned_recognition.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "core/clock.h"
#include "core/state.h"
#include "invoice/category.h"
#include "invoice/invoice_word.h"
#include "invoice/ocr_figures.h"
#include "invoice/ocr_lines.h"
#include "invoice/scanned_seller.h"
#include "invoice/scanned_total.h"

namespace tallybox::invoice {
namespace {

constexpr size_t kMinNumberDigits = 8;
constexpr size_t kMaxNumberDigits = 20;
// Characters between No and its number: a point, a colon, blanks.
constexpr size_t kNoGap = 3;
// Characters of a garbled number label up to its 码.
constexpr size_t kMaxGarbledLabel = 5;
// Label hits looked at on one line: an invoice prints a label once or
// twice on a line; more is a text built to slow us down.
constexpr size_t kMaxHitsPerLine = 4;
// Characters a value on the next line may start after: a line break put
// between a label and its value.
constexpr size_t kNextLineIndent = 3;
// Cues of a paper kind needed before its rules apply.
constexpr int kTrainCues = 2;
constexpr int kTaxiCues = 3;

constexpr std::array<std::u32string_view, 3> kDateLabels = {U"开票日期", U"开具日期", U"日期"};
constexpr std::array<std::u32string_view, 7> kSelfLabels = {
    U"发票号码", U"发票代码", U"开票日期", U"价税合计", U"纳税人识别号", U"校验码", U"机器编号"};
constexpr std::array<std::string_view, 7> kTrainWords = {
    "铁路", "限乘当日当次车", "检票", "二等座", "一等座", "硬座", "12306"};
constexpr std::array<std::string_view, 9> kTaxiWords = {"出租", "上车", "下车",     "里程", "等候",
                                                        "车号", "单价", "监督电话", "TAXI"};

const RE2& serialPattern() {
  static const RE2 re("([A-Z]{1,2}[0-9]{6,7})");
  return re;
}

// The code line along a ticket's bottom: station, window and sale date,
// then the serial.
const RE2& codeLinePattern() {
  static const RE2 re("[0-9]{10,16}([A-Z]{1,2}[0-9]{6,7})");
  return re;
}

const RE2& departurePattern() {
  static const RE2 re("[0-9]{2}:[0-9]{2}开|[0-9]{1,2}车[0-9]{1,3}[A-F]?号");
  return re;
}

struct Found {
  std::string value;
  size_t line = 0;
  size_t at = 0;
  bool clean = false;
};

bool onlyPunctuationAfter(std::u32string_view line, size_t from) {
  return std::all_of(line.begin() + static_cast<std::ptrdiff_t>(from), line.end(),
                     [](char32_t c) { return c < 0x80 && !std::isalnum(static_cast<int>(c)); });
}

// The figure a label names: on its line (figureBehindLabel), or starting
// the next line when nothing but punctuation follows the label.
std::optional<Figure> valueBehind(const std::vector<std::u32string>& lines, size_t i, size_t end,
                                  size_t* line) {
  *line = i;
  std::optional<Figure> f = figureBehindLabel(lines[i], end);
  if (f) return f;
  if (!onlyPunctuationAfter(lines[i], end) || i + 1 >= lines.size()) return std::nullopt;
  *line = i + 1;
  f = nextFigure(lines[i + 1]);
  if (f && f->begin <= kNextLineIndent) return f;
  return std::nullopt;
}

std::vector<Found> labelledNumbers(const std::vector<std::u32string>& lines,
                                   std::u32string_view label) {
  std::vector<Found> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    size_t hits = 0;
    for (std::optional<LabelHit> hit = findLabel(lines[i], label); hit && hits < kMaxHitsPerLine;
         hit = findLabel(lines[i], label, hit->end), ++hits) {
      size_t line;
      const std::optional<Figure> f = valueBehind(lines, i, hit->end, &line);
      if (!f || f->point) continue;
      const size_t n = f->whole.size();
      if (n < kMinNumberDigits || n > kMaxNumberDigits) continue;
      // Behind a label as close to 发票代码, a code's length says it was one.
      if (hit->rival && (n == 10 || n == 12)) continue;
      const bool clean = hit->exact && !f->mended && (n == 8 || n == 20) && line == i;
      out.push_back({f->whole, line, f->begin, clean});
    }
  }
  return out;
}

// Numbers printed after No (the red number of a paper invoice).
std::vector<Found> noNumbers(const std::vector<std::u32string>& lines) {
  std::vector<Found> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::u32string_view line = lines[i];
    for (size_t k = 0; k + 1 < line.size(); ++k) {
      size_t from = k + 1;
      if (line[k] == U'N' &&
          std::u32string_view(U"oO0º°").find(line[k + 1]) != std::u32string_view::npos) {
        from = k + 2;
      } else if (line[k] != U'№') {
        continue;
      }
      // Only a figure that starts right behind counts; the view keeps the
      // search from running on to the line's end.
      const std::optional<Figure> f =
          nextFigure(line.substr(0, std::min(line.size(), from + kNoGap + kMaxNumberDigits)), from);
      if (f && f->begin <= from + kNoGap && !f->point && f->whole.size() == kMinNumberDigits) {
        out.push_back({f->whole, i, f->begin, !f->mended});
      }
    }
  }
  return out;
}

// Numbers behind a label OCR garbled but for its last character, 码 (RRS 码
// for 发票号码): a short label starting the line, of no code's (代码, 校验码,
// 编码), then eight digits, or twenty set as one group (a check code is
// printed in groups of five).
std::vector<Found> anchoredNumbers(const std::vector<std::u32string>& lines) {
  std::vector<Found> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::optional<Figure> f = nextFigure(lines[i]);
    if (!f || f->point) continue;
    const std::u32string label = compactLine(std::u32string_view(lines[i]).substr(0, f->begin));
    std::u32string_view l = label;
    while (!l.empty() && (l.back() == U':' || l.back() == U';')) l.remove_suffix(1);
    if (l.empty() || l.back() != U'码' || l.size() > kMaxGarbledLabel) continue;
    if (l.find_first_of(U"代校验编") != std::u32string_view::npos) continue;
    const size_t n = f->whole.size();
    if (n == kMinNumberDigits || (n == kMaxNumberDigits && !f->mended)) {
      out.push_back({f->whole, i, f->begin, false});
    }
  }
  return out;
}

// A lone 20-digit number whose first two digits are the issue year's: the
// fully digital invoice's number, which opens with the year.
std::optional<Found> yearLedNumber(const std::vector<std::u32string>& lines,
                                   const std::string& date) {
  for (size_t i = 0; i < lines.size(); ++i) {
    for (const Figure& f : lineFigures(lines[i])) {
      if (!f.point && f.whole.size() == kMaxNumberDigits &&
          f.whole.compare(0, 2, date, 2, 2) == 0) {
        return Found{f.whole, i, f.begin, false};
      }
    }
  }
  return std::nullopt;
}

std::vector<Found> serials(const std::vector<std::u32string>& lines, const RE2& pattern) {
  std::vector<Found> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    size_t start = 0;
    const std::u32string_view line = lines[i];
    while (start < line.size()) {
      size_t end = start;
      while (end < line.size() && !isBlank(line[end])) ++end;
      std::string serial;
      if (end > start &&
          RE2::FullMatch(toUTF8(line.substr(start, end - start)), pattern, &serial)) {
        out.push_back({serial, i, start, true});
      }
      start = end + 1;
    }
  }
  return out;
}

// Whether another reading than `first` gives its value.
bool confirmedElsewhere(const Found& first, const std::vector<Found>& all) {
  return std::any_of(all.begin(), all.end(), [&](const Found& f) {
    return f.value == first.value && (f.line != first.line || f.at != first.at);
  });
}

void setNumber(const std::vector<Found>& all, ScannedInvoice* s) {
  if (all.empty()) return;
  const Found& first = all.front();
  s->info.InvoiceNo = first.value;
  s->number = confirmedElsewhere(first, all) ? Reading::kConfirmed
              : first.clean                  ? Reading::kClean
                                             : Reading::kRepaired;
}

void readNumber(const std::vector<std::u32string>& lines, ScannedInvoice* s) {
  std::vector<Found> all;
  if (s->kind == PaperKind::kTrainTicket) {
    all = serials(lines, serialPattern());
    for (const Found& f : serials(lines, codeLinePattern())) all.push_back(f);
    setNumber(all, s);
    return;
  }
  all = labelledNumbers(lines, U"发票号码");
  for (const Found& f : labelledNumbers(lines, U"机打号码")) all.push_back(f);
  for (const Found& f : noNumbers(lines)) all.push_back(f);
  for (const Found& f : anchoredNumbers(lines)) all.push_back(f);
  if (all.empty() && s->date != Reading::kNone) {
    if (std::optional<Found> f = yearLedNumber(lines, s->info.Date)) all.push_back(*f);
  }
  setNumber(all, s);
}

std::vector<Found> allDates(const std::vector<std::u32string>& lines,
                            const core::LocalTime& today) {
  std::vector<Found> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    for (const DateReading& d : lineDates(lines[i], today)) {
      out.push_back({d.date, i, d.begin, !d.mended});
    }
  }
  return out;
}

std::optional<Found> labelledDate(const std::vector<std::u32string>& lines,
                                  const core::LocalTime& today) {
  for (size_t i = 0; i < lines.size(); ++i) {
    for (std::u32string_view label : kDateLabels) {
      const std::optional<LabelHit> hit = findLabel(lines[i], label);
      if (!hit) continue;
      for (const DateReading& d : lineDates(lines[i], today)) {
        if (d.begin >= hit->end) return Found{d.date, i, d.begin, !d.mended};
      }
      if (std::optional<DateReading> d = packedDate(lines[i], hit->end, today)) {
        return Found{d->date, i, d->begin, false};
      }
      if (std::optional<DateReading> d = markedDigitsDate(lines[i], hit->end, today)) {
        return Found{d->date, i, d->begin, false};
      }
      if (onlyPunctuationAfter(lines[i], hit->end) && i + 1 < lines.size()) {
        const std::vector<DateReading> next = lineDates(lines[i + 1], today);
        if (!next.empty()) return Found{next[0].date, i + 1, next[0].begin, !next[0].mended};
      }
      break;
    }
  }
  return std::nullopt;
}

void readDate(const std::vector<std::u32string>& lines, const core::LocalTime& today,
              ScannedInvoice* s) {
  const std::vector<Found> all = allDates(lines, today);
  std::optional<Found> first = labelledDate(lines, today);
  if (!first && !all.empty()) first = all.front();
  if (!first) return;
  s->info.Date = first->value;
  s->info.YearMonth = first->value.substr(0, 7);
  s->date = confirmedElsewhere(*first, all) ? Reading::kConfirmed
            : first->clean                  ? Reading::kClean
                                            : Reading::kRepaired;
}

template <size_t N>
int countWords(const std::string& compact, const std::array<std::string_view, N>& words) {
  return static_cast<int>(std::count_if(words.begin(), words.end(), [&](std::string_view w) {
    return compact.find(w) != std::string::npos;
  }));
}

PaperKind paperKind(const std::vector<std::u32string>& lines, const std::string& compact) {
  if (!findLabelLine(lines, U"发票号码")) {
    int cues = countWords(compact, kTrainWords);
    if (RE2::PartialMatch(compact, departurePattern())) ++cues;
    if (cues >= kTrainCues &&
        (!serials(lines, serialPattern()).empty() || !serials(lines, codeLinePattern()).empty())) {
      return PaperKind::kTrainTicket;
    }
  }
  if (compact.find("定额") != std::string::npos) return PaperKind::kQuotaInvoice;
  if (countWords(compact, kTaxiWords) >= kTaxiCues) return PaperKind::kTaxiReceipt;
  return PaperKind::kInvoice;
}

bool namesItself(std::string_view text, const std::vector<std::u32string>& lines, PaperKind kind) {
  if (kind != PaperKind::kInvoice || mentionsInvoice(text)) return true;
  int labels = 0;
  for (std::u32string_view label : kSelfLabels) {
    if (findLabelLine(lines, label)) ++labels;
  }
  return labels >= 2;
}

void readTotal(const std::vector<std::u32string>& lines, ScannedInvoice* s) {
  const ScannedTotal total = readScannedTotal(lines, s->kind == PaperKind::kTrainTicket);
  s->total = total.reading;
  s->amountBeforeTaxFen = total.amountBeforeTaxFen;
  s->taxFen = total.taxFen;
  if (total.reading != Reading::kNone) s->info.Amount = static_cast<double>(total.fen) / 100.0;
}

}  // namespace

std::string_view readingName(Reading r) {
  switch (r) {
    case Reading::kNone:
      return "none";
    case Reading::kRepaired:
      return "repaired";
    case Reading::kClean:
      return "clean";
    case Reading::kConfirmed:
      return "confirmed";
    case Reading::kCode:
      return "code";
  }
  return "none";
}

ScannedInvoice recognizeScannedText(std::string_view readingOrderText, std::string_view lang) {
  const std::vector<std::u32string> lines = splitOCRLines(readingOrderText);
  std::string compact;
  for (const std::u32string& line : lines) compact += toUTF8(compactLine(line));
  ScannedInvoice s;
  s.kind = paperKind(lines, compact);
  s.info = recognizeInvoiceText(readingOrderText, lang, kCategoryField).info;
  ScannedSeller seller = readScannedSeller(lines);
  s.seller = seller.reading;
  if (seller.reading != Reading::kNone) s.info.Seller = std::move(seller.name);
  if (s.kind == PaperKind::kTrainTicket) {
    s.info.Seller = "中国铁路";
    s.seller = Reading::kClean;
  }
  if (s.kind == PaperKind::kTrainTicket || s.kind == PaperKind::kTaxiReceipt) {
    s.info.Category = std::string(categoryLabel(Category::kTransport, core::isEnglish(lang)));
  }
  readDate(lines, core::localNow(), &s);
  readNumber(lines, &s);
  readTotal(lines, &s);
  s.invoiceWords = namesItself(readingOrderText, lines, s.kind);
  return s;
}

void applyCodeToScan(const InvoiceCode& code, ScannedInvoice* scan) {
  applyInvoiceCode(code, scan->textFields(), &scan->info);
  scan->number = Reading::kCode;
  if (scan->info.Date == code.date) scan->date = Reading::kCode;
  if (scan->total == Reading::kNone || scan->taxFen < 0) return;
  const auto fen = [](double yuan) { return std::llround(yuan * 100); };
  if (fen(scan->info.Amount) == fen(code.amountBeforeTax) + scan->taxFen) {
    scan->total = Reading::kConfirmed;
  }
}

}  // namespace tallybox::invoice
