// Cell references ("B12") and the sheet's size limits.
#ifndef TALLYBOX_XLSX_CELL_REF_H_
#define TALLYBOX_XLSX_CELL_REF_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallybox::xlsx {

inline constexpr uint32_t kMaxRows = 1048576;
inline constexpr uint32_t kMaxColumns = 16384;  // XFD

struct CellRef {
  uint32_t Column = 0;  // 1 for A; 0 when the reference names a whole row
  uint32_t Row = 0;     // 1-based; 0 when the reference names a whole column
};

// "A" for 1, "Z" for 26, "AA" for 27. REQUIRES: 1 <= column <= kMaxColumns.
std::string columnName(uint32_t column);

// "B12" for column 2, row 12.
std::string cellName(uint32_t column, uint32_t row);

// Parses "B12", "$B$12", "b12"; also "B" (Row 0) and "12" (Column 0) as the
// halves used by ranges. Empty for anything else or a part beyond the limits.
std::optional<CellRef> parseCellRef(std::string_view text);

// Parses a row number attribute: 1..kMaxRows, nothing else.
std::optional<uint32_t> parseRowNumber(std::string_view text);

}  // namespace tallybox::xlsx

#endif  // TALLYBOX_XLSX_CELL_REF_H_
