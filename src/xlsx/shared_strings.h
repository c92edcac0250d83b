// The shared string table ("xl/sharedStrings.xml"): which of its entries
// are empty texts (for counting rows) and their texts (for reading cells).
#ifndef TALLYBOX_XLSX_SHARED_STRINGS_H_
#define TALLYBOX_XLSX_SHARED_STRINGS_H_

#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "core/result.h"

namespace tallybox::xlsx {

// True when a string item (<si> of the table, <is> of a cell) holds any
// text in its <t> or in the <t> of its runs; phonetic readings don't count.
bool stringItemHasText(pugi::xml_node item);

// The text of a string item: its <t>, or the <t> of its runs joined;
// phonetic readings are left out.
std::string stringItemText(pugi::xml_node item);

// The text of each entry of the table in `xml` (the part `partName`).
// Fails with "malformed XML in <part>: ...".
core::Result<std::vector<std::string>> parseSharedStrings(std::string_view xml,
                                                          const std::string& partName);

// For each entry of the table in `xml` (the part `partName`), whether it is
// empty. Fails with "malformed XML in <part>: ...".
core::Result<std::vector<bool>> parseEmptySharedStrings(std::string_view xml,
                                                        const std::string& partName);

}  // namespace tallybox::xlsx

#endif  // TALLYBOX_XLSX_SHARED_STRINGS_H_
