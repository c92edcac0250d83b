#include "xlsx/xml_util.h"

#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace tallybox::xlsx {

namespace {

constexpr unsigned kParseFlags = pugi::parse_full | pugi::parse_ws_pcdata_single;

class StringWriter : public pugi::xml_writer {
 public:
  explicit StringWriter(std::string* out) : out_(out) {}
  void write(const void* data, size_t size) override {
    out_->append(static_cast<const char*>(data), size);
  }

 private:
  std::string* out_;
};

}  // namespace

core::Status parseXML(std::string_view text, const std::string& partName, pugi::xml_document* doc) {
  const pugi::xml_parse_result r =
      doc->load_buffer(text.data(), text.size(), kParseFlags, pugi::encoding_auto);
  if (!r) {
    return core::Status::Error("malformed XML in " + partName + ": " + r.description() +
                               " at offset " + std::to_string(r.offset));
  }
  if (!doc->document_element()) {
    return core::Status::Error("malformed XML in " + partName + ": no root element");
  }
  return core::Status::OK();
}

std::string_view localName(const char* name) {
  const std::string_view n(name);
  const size_t colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

std::string_view namePrefix(const char* name) {
  const std::string_view n(name);
  const size_t colon = n.find(':');
  return colon == std::string_view::npos ? std::string_view() : n.substr(0, colon + 1);
}

pugi::xml_node childByLocalName(pugi::xml_node parent, std::string_view local) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && localName(c.name()) == local) return c;
  }
  return {};
}

std::string serializeXML(const pugi::xml_document& doc) {
  std::string out;
  StringWriter writer(&out);
  // The declaration is a node of its own when the part had one, so pugixml
  // must not add a second.
  doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out;
}

}  // namespace tallybox::xlsx
