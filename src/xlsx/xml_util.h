// Small helpers over pugixml shared by the workbook parts: parsing with an
// error text, element lookup by local name (parts may bind the main namespace
// to a prefix such as "x:"), and serialising a document to bytes.
#ifndef TALLYBOX_XLSX_XML_UTIL_H_
#define TALLYBOX_XLSX_XML_UTIL_H_

#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "core/result.h"

namespace tallybox::xlsx {

// Parses `text`, the content of the part `partName`, into `doc`, keeping the
// declaration, comments, processing instructions and a whitespace-only text
// that is an element's only child (a cell text of spaces). `text` is copied.
// Fails with "malformed XML in <part>: <why> at offset <n>".
core::Status parseXML(std::string_view text, const std::string& partName, pugi::xml_document* doc);

// The name without its namespace prefix: "x:row" -> "row".
std::string_view localName(const char* name);

// The prefix with its colon ("x:"), or "" for an unprefixed name.
std::string_view namePrefix(const char* name);

// The first child element of `parent` whose local name is `local`; empty
// when there is none.
pugi::xml_node childByLocalName(pugi::xml_node parent, std::string_view local);

// The document as UTF-8 bytes, unindented, its declaration (if it has one)
// written as it was parsed.
std::string serializeXML(const pugi::xml_document& doc);

}  // namespace tallybox::xlsx

#endif  // TALLYBOX_XLSX_XML_UTIL_H_
