// The relationship parts of a package ("_rels/.rels", "xl/_rels/workbook.xml.rels"):
// which part a relationship id or type leads to.
#ifndef TALLYBOX_XLSX_RELATIONSHIPS_H_
#define TALLYBOX_XLSX_RELATIONSHIPS_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tallybox::xlsx {

struct Relationship {
  std::string Id;
  std::string Type;
  std::string Target;  // the part name, resolved; empty for an external target
};

// The relationship part of `partName`: "xl/workbook.xml" ->
// "xl/_rels/workbook.xml.rels"; "" (the package) -> "_rels/.rels".
std::string relationshipsPartFor(std::string_view partName);

// The part name that `target` names from `sourcePart`: relative targets are
// resolved against the source's folder ("worksheets/sheet1.xml" from
// "xl/workbook.xml" -> "xl/worksheets/sheet1.xml", ".." allowed), and
// absolute ones ("/xl/worksheets/sheet1.xml") are taken from the package
// root. Empty when the target climbs above the root.
std::string resolveTarget(std::string_view sourcePart, std::string_view target);

// Parses the relationships in `xml`, the relationship part of `sourcePart`.
// Fails with "malformed XML in <relsPart>: ...".
core::Result<std::vector<Relationship>> parseRelationships(std::string_view xml,
                                                           std::string_view sourcePart);

// The first relationship whose type ends with "/" + `typeSuffix`, or null.
const Relationship* findByType(const std::vector<Relationship>& rels, std::string_view typeSuffix);

}  // namespace tallybox::xlsx

#endif  // TALLYBOX_XLSX_RELATIONSHIPS_H_
