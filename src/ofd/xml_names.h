// Small helpers over pugixml for OFD parts and invoice XML: parsing with an
// error text, and element lookup by local name, ignoring the namespace
// prefix and ASCII letter case, as producers in the wild vary both.
#ifndef TALLYBOX_OFD_XML_NAMES_H_
#define TALLYBOX_OFD_XML_NAMES_H_

#include <functional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "core/result.h"

namespace tallybox::ofd {

// Parses `text`, the part `partName`, into `doc` (whitespace-only text that
// is an element's only child is kept). Fails with "malformed XML in
// <part>: <why> at offset <n>" or "no root element in <part>".
core::Status parseXML(std::string_view text, const std::string& partName, pugi::xml_document* doc);

// The name without its prefix: "ofd:Page" -> "Page".
std::string_view localName(const pugi::xml_node& node);

// True when the node's local name equals `want`, ignoring ASCII case.
bool isNamed(const pugi::xml_node& node, std::string_view want);

// The first child element named `want` (as isNamed); empty when none.
pugi::xml_node childNamed(const pugi::xml_node& parent, std::string_view want);

// Every element below `root` (not `root` itself) in document order,
// without recursion, so a deeply nested part costs no stack.
void forEachElement(const pugi::xml_node& root, const std::function<void(pugi::xml_node)>& fn);

// The text of `node`'s first text child, spaces and line ends trimmed.
std::string trimmedText(const pugi::xml_node& node);

}  // namespace tallybox::ofd

#endif  // TALLYBOX_OFD_XML_NAMES_H_
