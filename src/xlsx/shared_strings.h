// The shared string table ("xl/sharedStrings.xml"), read only as far as
// counting rows needs: which of its entries are empty texts.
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

// For each entry of the table in `xml` (the part `partName`), whether it is
// empty. Fails with "malformed XML in <part>: ...".
core::Result<std::vector<bool>> parseEmptySharedStrings(std::string_view xml,
                                                        const std::string& partName);

}  // namespace tallybox::xlsx

#endif  // TALLYBOX_XLSX_SHARED_STRINGS_H_
