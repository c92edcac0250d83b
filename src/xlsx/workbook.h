// A spreadsheet workbook (.xlsx), created in memory or opened from a file:
// find a sheet by name, count its used rows, set text and number cells, and
// save. Only the parts of sheets whose cells were set are rewritten; every
// other part (other sheets, styles, shared strings, properties) is written
// back byte for byte, as stored.
//
// Not thread-safe; move-only. All texts are UTF-8.
#ifndef TALLYBOX_XLSX_WORKBOOK_H_
#define TALLYBOX_XLSX_WORKBOOK_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tallybox::xlsx {

class Worksheet;

// Saving refuses longer paths, the limit spreadsheet programs open.
inline constexpr size_t kMaxSavePathUnits = 207;

// How the one worksheet of a new workbook is laid out for reading.
struct SheetLayout {
  // Widths of the columns from A on, in widths of the default font's digit.
  std::vector<double> ColumnWidths;
  // When not 0: the first this many cells of row 1 are bold, row 1 stays in
  // place while the rows below scroll, and those cells carry a filter.
  uint32_t HeaderColumns = 0;
};

class Workbook {
 public:
  // A new workbook with the one empty worksheet "Sheet1"; nothing is on
  // disk until save.
  static Workbook create();
  // The same, laid out as `layout` says. The header cells exist, styled and
  // empty, until they are set; the styles apply to them only, so every
  // other cell keeps the General format.
  static Workbook create(const SheetLayout& layout);

  // Reads the workbook at `path`. Fails with "not a workbook: <path>: <why>"
  // for an empty file, an OLE compound file (a password-protected or legacy
  // Excel file), a damaged or non-zip file, or a missing or malformed package
  // part; with "cannot open workbook: <path>: <system error>" when the file
  // can't be read. The file is not held open.
  static core::Result<Workbook> open(const std::string& path);

  Workbook(Workbook&& other) noexcept;
  Workbook& operator=(Workbook&& other) noexcept;
  ~Workbook();

  // The name of the first worksheet in the order the workbook lists its
  // sheets (chart sheets are passed over), whatever it is called: people
  // rename sheets. Fails with "no worksheet: <path>" when there is none.
  core::Result<std::string> firstSheetName() const;

  // The row count of the sheet named `sheet` (letter case ignored): the
  // number of the last row with a non-empty value or a formula, 0 for none.
  // Fails with "cannot count rows: <path>: no sheet named <sheet>" or the
  // reason its part can't be read.
  core::Result<uint32_t> rowCount(std::string_view sheet);

  // The value of every cell in `column` (1 for A) of the sheet named
  // `sheet` (letter case ignored) that holds one, from the top: texts as
  // written, numbers as stored (a number typed over a long invoice number
  // may have lost digits). Fails like rowCount.
  core::Result<std::vector<std::string>> columnValues(std::string_view sheet, uint32_t column);

  // Set a cell of the sheet named `sheet` (letter case ignored) at `column`
  // (1 for A) and `row` (1..1048576) to an inline string or a number (written
  // in its shortest form, at most 15 significant digits). Fail with "cannot
  // set <cell>: <path>: <why>" for a missing sheet or a place beyond the
  // sheet's limits; nothing changes then.
  core::Status setText(std::string_view sheet, uint32_t column, uint32_t row,
                       std::string_view text);
  core::Status setNumber(std::string_view sheet, uint32_t column, uint32_t row, double value);

  // Writes the whole workbook to `path`, creating the file or replacing it
  // whole through a flushed temporary file in the same folder, so the old
  // content survives any failure. Refuses a path longer than 207 UTF-16 code
  // units ("cannot save workbook: <path>: path is longer than 207 UTF-16
  // code units"); other failures name the step and the system error. The
  // workbook stays usable either way.
  core::Status save(const std::string& path);

  // Releases what the workbook holds; every later call fails. Also done by
  // the destructor.
  void close();

 private:
  struct Rep;
  core::Status setCell(std::string_view sheet, uint32_t column, uint32_t row,
                       const std::function<core::Status(Worksheet*)>& write);
  explicit Workbook(std::unique_ptr<Rep> rep);
  std::unique_ptr<Rep> rep_;
};

// The length of the UTF-8 text `s` in UTF-16 code units (an invalid byte
// counts one).
size_t utf16Length(std::string_view s);

}  // namespace tallybox::xlsx

#endif  // TALLYBOX_XLSX_WORKBOOK_H_
