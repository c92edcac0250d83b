#include "ofd/document.h"

#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "ofd/page_text.h"
#include "ofd/xml_names.h"

namespace tallybox::ofd {
namespace {

struct Part {
  std::string path;
  pugi::xml_document xml;
};

// A template's text, read once however many pages show it.
struct TemplateText {
  PageText text;
  uint64_t bytes = 0;  // of all its pieces' text
};

uint64_t textBytes(const std::vector<PlacedText>& pieces) {
  uint64_t n = 0;
  for (const PlacedText& p : pieces) n += p.text.size();
  return n;
}

class Reader {
 public:
  Reader(std::unique_ptr<Package> package, const PackageLimits& limits)
      : package_(std::move(package)), limits_(limits) {}

  core::Result<Document> read();

 private:
  core::Status load(const std::string& path, Part* part);
  core::Status loadRef(const std::string& from, const pugi::xml_node& refNode, Part* part);
  core::Status readRoot(std::string* docPath);
  core::Status readPages(const Part& doc);
  core::Status readPage(const std::map<std::string, std::string>& templates,
                        const std::string& pagePath);
  core::Status readTemplate(const std::map<std::string, std::string>& templates,
                            const std::string& id, std::vector<PlacedText>* pieces);
  core::Status readTags(const Part& doc);
  core::Status readTagFile(const std::string& path);
  core::Status readAttachments(const Part& doc);
  core::Status charge(uint64_t pieces, uint64_t bytes);

  std::unique_ptr<Package> package_;
  const PackageLimits limits_;
  Document out_;
  std::map<std::string, std::string> objectText_;     // text object ID -> text
  std::map<std::string, TemplateText> templateText_;  // template ID -> its text
  uint64_t pieces_ = 0;                               // placed on pages so far
  uint64_t bytes_ = 0;                                // their text
};

// Counts text about to be placed on a page against the document's limits.
core::Status Reader::charge(uint64_t pieces, uint64_t bytes) {
  pieces_ += pieces;
  bytes_ += bytes;
  if (pieces_ > limits_.maxTextPieces || bytes_ > limits_.maxTextBytes) {
    return core::Status::Error("too much text in the OFD document");
  }
  return core::Status::OK();
}

core::Status Reader::load(const std::string& path, Part* part) {
  part->path = path;
  core::Result<std::string> bytes = package_->read(path);
  if (!bytes.ok()) return bytes.status();
  return parseXML(bytes.value(), path, &part->xml);
}

core::Status Reader::loadRef(const std::string& from, const pugi::xml_node& refNode, Part* part) {
  core::Result<std::string> path = resolvePath(from, refNode.text().get());
  if (!path.ok()) return path.status();
  return load(path.value(), part);
}

core::Status Reader::readRoot(std::string* docPath) {
  Part ofd;
  if (core::Status st = load("OFD.xml", &ofd); !st.ok()) return st;
  const pugi::xml_node body = childNamed(ofd.xml.document_element(), "DocBody");
  const pugi::xml_node root = childNamed(body, "DocRoot");
  if (!root) return core::Status::Error("no document in OFD.xml");
  const pugi::xml_node datas = childNamed(childNamed(body, "DocInfo"), "CustomDatas");
  for (pugi::xml_node d = datas.first_child(); d; d = d.next_sibling()) {
    if (isNamed(d, "CustomData")) {
      out_.customData.emplace_back(d.attribute("Name").value(), trimmedText(d));
    }
  }
  core::Result<std::string> path = resolvePath("OFD.xml", root.text().get());
  if (!path.ok()) return path.status();
  *docPath = path.value();
  return core::Status::OK();
}

core::Status Reader::readTemplate(const std::map<std::string, std::string>& templates,
                                  const std::string& id, std::vector<PlacedText>* pieces) {
  auto cached = templateText_.find(id);
  if (cached == templateText_.end()) {
    const auto where = templates.find(id);
    if (where == templates.end()) return core::Status::Error("unknown template " + id);
    Part tpl;
    if (core::Status st = load(where->second, &tpl); !st.ok()) return st;
    TemplateText text;
    collectPageText(tpl.xml.document_element(), &text.text);
    for (const auto& [obj, t] : text.text.byID) objectText_[obj] += t;
    text.bytes = textBytes(text.text.pieces);
    cached = templateText_.emplace(id, std::move(text)).first;
  }
  const std::vector<PlacedText>& add = cached->second.text.pieces;
  if (core::Status st = charge(add.size(), cached->second.bytes); !st.ok()) return st;
  pieces->insert(pieces->end(), add.begin(), add.end());
  return core::Status::OK();
}

core::Status Reader::readPage(const std::map<std::string, std::string>& templates,
                              const std::string& pagePath) {
  Part page;
  if (core::Status st = load(pagePath, &page); !st.ok()) return st;
  const pugi::xml_node root = page.xml.document_element();
  std::vector<PlacedText> back;
  std::vector<PlacedText> front;
  // A page shows each of its templates once, however often it names it.
  std::set<std::string, std::less<>> shown;
  for (pugi::xml_node t = root.first_child(); t; t = t.next_sibling()) {
    if (!isNamed(t, "Template") || !shown.emplace(t.attribute("TemplateID").value()).second) {
      continue;
    }
    const bool foreground = std::string_view(t.attribute("ZOrder").value()) == "Foreground";
    core::Status st =
        readTemplate(templates, t.attribute("TemplateID").value(), foreground ? &front : &back);
    if (!st.ok()) return st;
  }
  PageText own;
  collectPageText(root, &own);
  if (core::Status st = charge(own.pieces.size(), textBytes(own.pieces)); !st.ok()) return st;
  for (const auto& [obj, t] : own.byID) objectText_[obj] += t;
  std::vector<PlacedText> all = std::move(back);
  all.insert(all.end(), own.pieces.begin(), own.pieces.end());
  all.insert(all.end(), front.begin(), front.end());
  const auto sep = [](std::string* s) {
    if (!s->empty()) *s += '\n';
  };
  sep(&out_.contentOrder);
  out_.contentOrder += contentOrderText(all);
  sep(&out_.readingOrder);
  out_.readingOrder += readingOrderText(all);
  return core::Status::OK();
}

core::Status Reader::readPages(const Part& doc) {
  const pugi::xml_node root = doc.xml.document_element();
  std::map<std::string, std::string> templates;  // ID -> package path
  const pugi::xml_node common = childNamed(root, "CommonData");
  for (pugi::xml_node t = common.first_child(); t; t = t.next_sibling()) {
    if (!isNamed(t, "TemplatePage")) continue;
    core::Result<std::string> path = resolvePath(doc.path, t.attribute("BaseLoc").value());
    if (!path.ok()) return path.status();
    templates[t.attribute("ID").value()] = path.value();
  }
  const pugi::xml_node pages = childNamed(root, "Pages");
  for (pugi::xml_node p = pages.first_child(); p; p = p.next_sibling()) {
    if (!isNamed(p, "Page")) continue;
    core::Result<std::string> path = resolvePath(doc.path, p.attribute("BaseLoc").value());
    if (!path.ok()) return path.status();
    if (core::Status st = readPage(templates, path.value()); !st.ok()) return st;
  }
  return core::Status::OK();
}

core::Status Reader::readTagFile(const std::string& path) {
  Part tags;
  if (core::Status st = load(path, &tags); !st.ok()) return st;
  core::Status failed;
  forEachElement(tags.xml.document_element(), [&](pugi::xml_node n) {
    if (!failed.ok() || isNamed(n, "ObjectRef")) return;
    bool refs = false;
    std::string text;
    for (pugi::xml_node r = n.first_child(); r; r = r.next_sibling()) {
      if (!isNamed(r, "ObjectRef")) continue;
      refs = true;
      const std::string id = trimmedText(r);
      const auto found = objectText_.find(id);
      if (found == objectText_.end()) {
        failed = core::Status::Error("unknown text object " + id + " in " + path);
        return;
      }
      text += found->second;
    }
    if (refs) out_.tags.emplace_back(std::string(localName(n)), std::move(text));
  });
  return failed;
}

core::Status Reader::readTags(const Part& doc) {
  const pugi::xml_node ref = childNamed(doc.xml.document_element(), "CustomTags");
  if (!ref) return core::Status::OK();
  Part index;
  if (core::Status st = loadRef(doc.path, ref, &index); !st.ok()) return st;
  for (pugi::xml_node t = index.xml.document_element().first_child(); t; t = t.next_sibling()) {
    const pugi::xml_node loc = childNamed(t, "FileLoc");
    if (!isNamed(t, "CustomTag") || !loc) continue;
    core::Result<std::string> path = resolvePath(index.path, loc.text().get());
    if (!path.ok()) return path.status();
    if (core::Status st = readTagFile(path.value()); !st.ok()) return st;
  }
  return core::Status::OK();
}

bool namesXML(std::string_view format, std::string_view loc) {
  const auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
  };
  return lower(format) == "xml" || lower(loc).ends_with(".xml");
}

core::Status Reader::readAttachments(const Part& doc) {
  const pugi::xml_node ref = childNamed(doc.xml.document_element(), "Attachments");
  if (!ref) return core::Status::OK();
  Part index;
  if (core::Status st = loadRef(doc.path, ref, &index); !st.ok()) return st;
  for (pugi::xml_node a = index.xml.document_element().first_child(); a; a = a.next_sibling()) {
    const pugi::xml_node loc = childNamed(a, "FileLoc");
    if (!isNamed(a, "Attachment") || !loc) continue;
    if (!namesXML(a.attribute("Format").value(), trimmedText(loc))) continue;
    core::Result<std::string> path = resolvePath(index.path, loc.text().get());
    if (!path.ok()) return path.status();
    core::Result<std::string> bytes = package_->read(path.value());
    if (!bytes.ok()) return bytes.status();
    out_.attachedXML.push_back(std::move(bytes).value());
  }
  return core::Status::OK();
}

core::Result<Document> Reader::read() {
  std::string docPath;
  if (core::Status st = readRoot(&docPath); !st.ok()) return st;
  Part doc;
  if (core::Status st = load(docPath, &doc); !st.ok()) return st;
  if (core::Status st = readPages(doc); !st.ok()) return st;
  if (core::Status st = readTags(doc); !st.ok()) return st;
  if (core::Status st = readAttachments(doc); !st.ok()) return st;
  return std::move(out_);
}

}  // namespace

core::Result<Document> readOFD(std::string_view bytes, const PackageLimits& limits) {
  core::Result<std::unique_ptr<Package>> package = Package::open(bytes, limits);
  if (!package.ok()) return package.status();
  try {
    Reader reader(std::move(package).value(), limits);
    return reader.read();
  } catch (const std::bad_alloc&) {
    return core::Result<Document>::Error("out of memory reading the OFD package");
  }
}

}  // namespace tallybox::ofd
