#include "xlsx/relationships.h"

#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "xlsx/xml_util.h"

namespace tallybox::xlsx {

std::string relationshipsPartFor(std::string_view partName) {
  const size_t slash = partName.rfind('/');
  const std::string_view folder =
      slash == std::string_view::npos ? std::string_view() : partName.substr(0, slash + 1);
  const std::string_view file =
      slash == std::string_view::npos ? partName : partName.substr(slash + 1);
  return std::string(folder) + "_rels/" + std::string(file) + ".rels";
}

std::string resolveTarget(std::string_view sourcePart, std::string_view target) {
  std::vector<std::string> segments;
  if (target.empty() || target.front() != '/') {
    const size_t slash = sourcePart.rfind('/');
    std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : sourcePart.substr(0, slash);
    while (!folder.empty()) {
      const size_t cut = folder.find('/');
      segments.emplace_back(folder.substr(0, cut));
      folder = cut == std::string_view::npos ? std::string_view() : folder.substr(cut + 1);
    }
  }
  std::string_view rest = target;
  while (!rest.empty()) {
    const size_t cut = rest.find('/');
    const std::string_view seg = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (segments.empty()) return std::string();
      segments.pop_back();
      continue;
    }
    segments.emplace_back(seg);
  }
  std::string out;
  for (const std::string& seg : segments) {
    if (!out.empty()) out += '/';
    out += seg;
  }
  return out;
}

core::Result<std::vector<Relationship>> parseRelationships(std::string_view xml,
                                                           std::string_view sourcePart) {
  pugi::xml_document doc;
  core::Status st = parseXML(xml, relationshipsPartFor(sourcePart), &doc);
  if (!st.ok()) return st;
  std::vector<Relationship> out;
  for (pugi::xml_node r = doc.document_element().first_child(); r; r = r.next_sibling()) {
    if (r.type() != pugi::node_element || localName(r.name()) != "Relationship") continue;
    Relationship rel;
    rel.Id = r.attribute("Id").value();
    rel.Type = r.attribute("Type").value();
    if (std::string_view(r.attribute("TargetMode").value()) != "External") {
      rel.Target = resolveTarget(sourcePart, r.attribute("Target").value());
    }
    out.push_back(std::move(rel));
  }
  return out;
}

const Relationship* findByType(const std::vector<Relationship>& rels, std::string_view typeSuffix) {
  for (const Relationship& rel : rels) {
    const std::string_view type = rel.Type;
    if (type.size() > typeSuffix.size() && type.ends_with(typeSuffix) &&
        type[type.size() - typeSuffix.size() - 1] == '/') {
      return &rel;
    }
  }
  return nullptr;
}

}  // namespace tallybox::xlsx
