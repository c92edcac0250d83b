#include "invoice/ocr_lines.h"

#include <algorithm>
#include <array>

#include "core/utf8.h"

namespace tallybox::invoice {
namespace {

constexpr char32_t kFullWidthFirst = 0xFF01;  // ！
constexpr char32_t kFullWidthLast = 0xFF5E;   // ～
constexpr char32_t kFullWidthOffset = 0xFF01 - U'!';

// Labels an invoice prints, against which a tolerant match is checked: a
// reading that is one of them exactly is that label, and one as close to
// another is ambiguous.
constexpr std::array<std::u32string_view, 16> kInvoiceLabels = {
    U"发票号码", U"发票代码", U"机打号码",     U"机打代码",     U"机器编号", U"开票日期",
    U"价税合计", U"合计金额", U"校验码",       U"纳税人识别号", U"销售方",   U"购买方",
    U"收款单位", U"付款单位", U"销货单位名称", U"购买方名称"};

char32_t fold(char32_t c) {
  if (c >= kFullWidthFirst && c <= kFullWidthLast) return c - kFullWidthOffset;
  if (c == 0x3000 || c == 0x00A0 || c == U'\t') return U' ';
  return c;
}

// Whether `a` and `b` differ by at most one substitution, insertion or
// deletion.
bool withinOneEdit(std::u32string_view a, std::u32string_view b) {
  if (a.size() > b.size()) std::swap(a, b);
  if (b.size() - a.size() > 1) return false;
  size_t i = 0;
  while (i < a.size() && a[i] == b[i]) ++i;
  if (i == a.size()) return true;
  if (a.size() == b.size()) return a.substr(i + 1) == b.substr(i + 1);
  return a.substr(i) == b.substr(i + 1);
}

struct Compact {
  std::u32string chars;
  std::vector<size_t> at;  // index in the line of each character
};

Compact compactWithIndex(std::u32string_view line) {
  Compact c;
  for (size_t i = 0; i < line.size(); ++i) {
    if (isBlank(line[i])) continue;
    c.chars.push_back(line[i]);
    c.at.push_back(i);
  }
  return c;
}

LabelHit hitAt(const Compact& c, size_t start, size_t length, bool exact) {
  return LabelHit{c.at[start], c.at[start + length - 1] + 1, exact, false};
}

// A tolerant reading at `window`: nullopt when it is another label exactly
// or not within one edit of `label`.
std::optional<bool> tolerantMatch(std::u32string_view window, std::u32string_view label) {
  if (!withinOneEdit(window, label)) return std::nullopt;
  bool rival = false;
  for (std::u32string_view other : kInvoiceLabels) {
    if (other == label) continue;
    if (window == other) return std::nullopt;
    rival = rival || withinOneEdit(window, other);
  }
  return rival;
}

}  // namespace

std::vector<std::u32string> splitOCRLines(std::string_view text) {
  std::vector<std::u32string> lines(1);
  for (size_t i = 0, len; i < text.size(); i += len) {
    const char32_t c = core::decodeUTF8(text, i, &len);
    if (c == U'\n' || lines.back().size() == kMaxOCRLineChars) lines.emplace_back();
    if (c != U'\n' && c != U'\r') {
      lines.back().push_back(fold(c));
    }
  }
  return lines;
}

std::string toUTF8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size() * 3);
  for (char32_t c : s) core::appendUTF8(c, &out);
  return out;
}

std::u32string compactLine(std::u32string_view line) { return compactWithIndex(line).chars; }

std::optional<LabelHit> findLabel(std::u32string_view line, std::u32string_view label,
                                  size_t from) {
  if (label.empty() || from >= line.size()) return std::nullopt;
  const Compact c = compactWithIndex(line.substr(from));
  const size_t n = label.size();
  auto shifted = [&](LabelHit h) {
    h.begin += from;
    h.end += from;
    return h;
  };
  if (const size_t at = c.chars.find(label); at != std::u32string::npos) {
    return shifted(hitAt(c, at, n, true));
  }
  if (n < 3) return std::nullopt;
  // Four characters or more may lose or gain one; three only be misread,
  // so that two of three always stand.
  const size_t shortest = n >= 4 ? n - 1 : n;
  const size_t longest = n >= 4 ? n + 1 : n;
  const std::u32string_view chars = c.chars;
  for (size_t start = 0; start + shortest <= chars.size(); ++start) {
    for (size_t length : {n, n - 1, n + 1}) {
      if (length < shortest || length > longest || start + length > chars.size()) continue;
      const std::optional<bool> rival = tolerantMatch(chars.substr(start, length), label);
      if (!rival) continue;
      LabelHit hit = hitAt(c, start, length, false);
      hit.rival = *rival;
      return shifted(hit);
    }
  }
  return std::nullopt;
}

std::optional<LineHit> findLabelLine(const std::vector<std::u32string>& lines,
                                     std::u32string_view label, size_t from) {
  for (size_t i = from; i < lines.size(); ++i) {
    if (std::optional<LabelHit> hit = findLabel(lines[i], label)) return LineHit{i, *hit};
  }
  return std::nullopt;
}

}  // namespace tallybox::invoice
