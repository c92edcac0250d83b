// How cell values are spelled in the sheet XML: numbers in their shortest
// decimal form, texts escaped so any input stays valid XML.
#ifndef TALLYBOX_XLSX_CELL_VALUE_H_
#define TALLYBOX_XLSX_CELL_VALUE_H_

#include <optional>
#include <string>
#include <string_view>

namespace tallybox::xlsx {

// The shortest decimal text with at most 15 significant digits that reads
// back as `value` when one exists, else `value` rounded to 15 significant
// digits: 106 -> "106", 58.5 -> "58.5", 0.1 + 0.2 -> "0.3", -0 -> "0".
// Very large or small magnitudes use an exponent ("1e+20"). Empty for NaN
// and infinities, which a cell cannot hold.
std::optional<std::string> numberText(double value);

// `text` made fit for a cell: invalid UTF-8 becomes U+FFFD, and characters
// XML cannot carry (controls other than tab, line feed and carriage return,
// U+FFFE, U+FFFF) are written as the workbook escape "_xHHHH_"; a literal
// "_xHHHH_" in the input has its underscore escaped ("_x005F_") so readers
// give it back unchanged.
std::string cellText(std::string_view text);

}  // namespace tallybox::xlsx

#endif  // TALLYBOX_XLSX_CELL_VALUE_H_
