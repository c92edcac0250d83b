#include "xlsx/cell_ref.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallybox::xlsx {

std::string columnName(uint32_t column) {
  std::string out;
  while (column > 0) {
    const uint32_t digit = (column - 1) % 26;
    out.insert(out.begin(), static_cast<char>('A' + digit));
    column = (column - 1) / 26;
  }
  return out;
}

std::string cellName(uint32_t column, uint32_t row) {
  return columnName(column) + std::to_string(row);
}

std::optional<uint32_t> parseRowNumber(std::string_view text) {
  if (text.empty() || text.size() > 7) return std::nullopt;
  uint32_t n = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    n = n * 10 + static_cast<uint32_t>(ch - '0');
  }
  if (n == 0 || n > kMaxRows) return std::nullopt;
  return n;
}

std::optional<CellRef> parseCellRef(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '$') ++i;
  CellRef ref;
  size_t letters = 0;
  while (i < text.size() && letters < 4) {
    const char ch = text[i];
    const char upper = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    if (upper < 'A' || upper > 'Z') break;
    ref.Column = ref.Column * 26 + static_cast<uint32_t>(upper - 'A' + 1);
    ++letters;
    ++i;
  }
  if (ref.Column > kMaxColumns) return std::nullopt;
  if (i < text.size() && text[i] == '$') ++i;
  const std::string_view digits = text.substr(i);
  if (digits.empty()) {
    if (letters == 0) return std::nullopt;
    return ref;
  }
  const std::optional<uint32_t> row = parseRowNumber(digits);
  if (!row) return std::nullopt;
  ref.Row = *row;
  return ref;
}

}  // namespace tallybox::xlsx
