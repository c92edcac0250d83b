#include "ofd/xml_names.h"

#include <string>
#include <string_view>

namespace tallybox::ofd {
namespace {

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

core::Status parseXML(std::string_view text, const std::string& partName, pugi::xml_document* doc) {
  const pugi::xml_parse_result r =
      doc->load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single,
                       pugi::encoding_auto);
  if (!r) {
    return core::Status::Error("malformed XML in " + partName + ": " + r.description() +
                               " at offset " + std::to_string(r.offset));
  }
  if (!doc->document_element()) return core::Status::Error("no root element in " + partName);
  return core::Status::OK();
}

std::string_view localName(const pugi::xml_node& node) {
  std::string_view name = node.name();
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool isNamed(const pugi::xml_node& node, std::string_view want) {
  if (node.type() != pugi::node_element) return false;
  const std::string_view name = localName(node);
  if (name.size() != want.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (lowerASCII(name[i]) != lowerASCII(want[i])) return false;
  }
  return true;
}

pugi::xml_node childNamed(const pugi::xml_node& parent, std::string_view want) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (isNamed(c, want)) return c;
  }
  return pugi::xml_node();
}

void forEachElement(const pugi::xml_node& root, const std::function<void(pugi::xml_node)>& fn) {
  pugi::xml_node n = root.first_child();
  while (n) {
    if (n.type() == pugi::node_element) fn(n);
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != root && !n.next_sibling()) n = n.parent();
    if (!n || n == root) return;
    n = n.next_sibling();
  }
}

std::string trimmedText(const pugi::xml_node& node) {
  std::string_view t = node.text().get();
  const size_t b = t.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return std::string();
  const size_t e = t.find_last_not_of(" \t\r\n");
  return std::string(t.substr(b, e - b + 1));
}

}  // namespace tallybox::ofd
