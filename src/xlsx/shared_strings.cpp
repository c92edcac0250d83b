#include "xlsx/shared_strings.h"

#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "xlsx/xml_util.h"

namespace tallybox::xlsx {

bool stringItemHasText(pugi::xml_node item) {
  for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view name = localName(c.name());
    if (name == "t" && *c.child_value() != '\0') return true;
    if (name == "r") {
      const pugi::xml_node t = childByLocalName(c, "t");
      if (t && *t.child_value() != '\0') return true;
    }
  }
  return false;
}

std::string stringItemText(pugi::xml_node item) {
  std::string text;
  for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view name = localName(c.name());
    if (name == "t") text += c.child_value();
    if (name == "r") text += childByLocalName(c, "t").child_value();
  }
  return text;
}

core::Result<std::vector<std::string>> parseSharedStrings(std::string_view xml,
                                                          const std::string& partName) {
  pugi::xml_document doc;
  core::Status st = parseXML(xml, partName, &doc);
  if (!st.ok()) return st;
  std::vector<std::string> texts;
  for (pugi::xml_node si = doc.document_element().first_child(); si; si = si.next_sibling()) {
    if (si.type() == pugi::node_element && localName(si.name()) == "si") {
      texts.push_back(stringItemText(si));
    }
  }
  return texts;
}

core::Result<std::vector<bool>> parseEmptySharedStrings(std::string_view xml,
                                                        const std::string& partName) {
  pugi::xml_document doc;
  core::Status st = parseXML(xml, partName, &doc);
  if (!st.ok()) return st;
  std::vector<bool> empty;
  for (pugi::xml_node si = doc.document_element().first_child(); si; si = si.next_sibling()) {
    if (si.type() == pugi::node_element && localName(si.name()) == "si") {
      empty.push_back(!stringItemHasText(si));
    }
  }
  return empty;
}

}  // namespace tallybox::xlsx
