// One worksheet part, parsed: the number of its used rows and cell writes
// placed where spreadsheet programs require them (rows ascending, the cells
// of a row ascending by column). Everything else in the part is kept.
//
// Not thread-safe; owned by one Workbook.
#ifndef TALLYBOX_XLSX_WORKSHEET_H_
#define TALLYBOX_XLSX_WORKSHEET_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "core/result.h"

namespace tallybox::xlsx {

class Worksheet {
 public:
  // Answers whether the shared string with index text `index` is empty (an
  // unknown index counts as not empty).
  using SharedStringEmpty = std::function<bool(std::string_view index)>;

  // Parses the part `partName` holding `xml`. Fails with "malformed XML in
  // <part>: ..." or "malformed worksheet <part>: no sheetData".
  static core::Result<std::unique_ptr<Worksheet>> parse(std::string_view xml,
                                                        const std::string& partName);

  Worksheet() = default;
  Worksheet(const Worksheet&) = delete;
  Worksheet& operator=(const Worksheet&) = delete;

  // The number of the last row holding a cell with a non-empty value (a
  // number, boolean, error, shared or inline string) or a formula; 0 when no
  // row does. Rows and cells without an "r" attribute are numbered by
  // position.
  uint32_t rowCount(const SharedStringEmpty& sharedStringEmpty) const;

  // The value of every cell in `column` (1 for A) that holds one, from the
  // top: an inline string's text, a shared string's text as `sharedText`
  // gives it for the index, or the stored value of a number, boolean or
  // formula result as written.
  using SharedText = std::function<std::string(std::string_view index)>;
  std::vector<std::string> columnValues(uint32_t column, const SharedText& sharedText) const;

  // Set the cell at `column` (1 for A) and `row` to an inline string or a
  // number, replacing any value or formula it had (its style stays). Fail
  // with "row <n> is beyond the last row 1048576", "column <n> is beyond the
  // last column 16384", "no row 0" / "no column 0", or "<value> is not a
  // finite number"; nothing changes then.
  core::Status setText(uint32_t column, uint32_t row, std::string_view text);
  core::Status setNumber(uint32_t column, uint32_t row, double value);

  // True once a cell was set since parsing or the last markSaved().
  bool modified() const { return modified_; }
  void markSaved() { modified_ = false; }

  // The part's content as it stands.
  std::string serialize() const;

 private:
  struct RowSlot {
    uint32_t Number;
    pugi::xml_node Node;
  };

  core::Status checkPlace(uint32_t column, uint32_t row) const;
  void pinRows();
  pugi::xml_node rowNode(uint32_t row);
  pugi::xml_node cellNode(pugi::xml_node rowNode, uint32_t row, uint32_t column);
  void widenDimension(uint32_t column, uint32_t row);

  pugi::xml_document doc_;
  pugi::xml_node sheetData_;
  std::string prefix_;         // namespace prefix of the part's elements, e.g. "x:"
  std::vector<RowSlot> rows_;  // in document order
  bool pinned_ = false;        // every row has its "r" and rows_ is sorted
  bool modified_ = false;
};

}  // namespace tallybox::xlsx

#endif  // TALLYBOX_XLSX_WORKSHEET_H_
