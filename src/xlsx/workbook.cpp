#include "xlsx/workbook.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "core/utf8.h"
#include "platform/replace_file.h"
#include "xlsx/cell_ref.h"
#include "xlsx/relationships.h"
#include "xlsx/shared_strings.h"
#include "xlsx/worksheet.h"
#include "xlsx/xml_util.h"
#include "xlsx/zip_package.h"

namespace tallybox::xlsx {

namespace {

constexpr std::string_view kContentTypesPart = "[Content_Types].xml";
constexpr std::string_view kNewWorkbookName = "(new workbook)";

// An OLE compound file: Excel's wrapper for password-protected workbooks
// (and the old .xls format).
constexpr std::string_view kOLESignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

const std::vector<std::pair<std::string, std::string>>& newWorkbookParts() {
  static const std::vector<std::pair<std::string, std::string>> parts = {
      {"[Content_Types].xml",
       R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
       "\n"
       R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
       R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
       R"(<Default Extension="xml" ContentType="application/xml"/>)"
       R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
       R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
       R"(</Types>)"},
      {"_rels/.rels",
       R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
       "\n"
       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
       R"(</Relationships>)"},
      {"xl/workbook.xml",
       R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
       "\n"
       R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
       R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets>)"
       R"(</workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
       "\n"
       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
       R"(</Relationships>)"},
      {"xl/worksheets/sheet1.xml",
       R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
       "\n"
       R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
       R"(<sheetData/></worksheet>)"},
  };
  return parts;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The relationship id of a <sheet>: its attribute "id" in whatever prefix
// the relationships namespace was given ("r:id" as a rule).
std::string_view sheetRelationshipId(pugi::xml_node sheet) {
  for (pugi::xml_attribute a = sheet.first_attribute(); a; a = a.next_attribute()) {
    if (!namePrefix(a.name()).empty() && localName(a.name()) == "id") return a.value();
  }
  return {};
}

std::filesystem::path nativePath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Reads through one open stream, so a file replaced meanwhile is read whole,
// old or new, never a mix of the two.
core::Result<std::string> readFile(const std::string& path) {
  const auto fail = [&](const std::string& why) {
    return core::Result<std::string>::Error("cannot open workbook: " + path + ": " + why);
  };
  const std::filesystem::path p = nativePath(path);
  std::error_code ec;
  if (std::filesystem::is_directory(p, ec)) return fail("is a folder");
  std::ifstream in(p, std::ios::binary);
  if (!in) return fail(std::strerror(errno));
  std::string data;
  char buf[1 << 16];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    data.append(buf, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) return fail("read error");
  return data;
}

}  // namespace

size_t utf16Length(std::string_view s) {
  size_t units = 0;
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    units += core::decodeUTF8(s, i, &len) >= 0x10000 ? 2 : 1;
    i += len;
  }
  return units;
}

struct Workbook::Rep {
  struct Sheet {
    std::string Name;
    std::string Part;
    std::unique_ptr<Worksheet> Loaded;
  };

  std::string path;  // for error texts
  std::unique_ptr<ZipPackage> package;
  std::vector<Sheet> sheets;
  std::string sharedStringsPart;  // empty when the workbook has none
  std::optional<std::vector<bool>> sharedEmpty;

  core::Result<std::string> workbookPart() const;
  core::Status readStructure();
  core::Result<Worksheet*> sheet(std::string_view name);
  bool sharedStringEmpty(std::string_view index);
};

// Finds the workbook part through the package relationships.
core::Result<std::string> Workbook::Rep::workbookPart() const {
  if (package->findPart(std::string(kContentTypesPart)).empty()) {
    return core::Result<std::string>::Error("missing part " + std::string(kContentTypesPart));
  }
  core::Result<std::string> relsXML = package->read(relationshipsPartFor(""));
  if (!relsXML.ok()) return relsXML;
  auto rels = parseRelationships(relsXML.value(), "");
  if (!rels.ok()) return rels.status();
  const Relationship* office = findByType(rels.value(), "officeDocument");
  if (office == nullptr || office->Target.empty()) {
    return core::Result<std::string>::Error("no workbook part named in " +
                                            relationshipsPartFor(""));
  }
  return office->Target;
}

// Lists the sheets of the workbook part with their parts, found through the
// workbook's relationships, and the shared strings part.
core::Status Workbook::Rep::readStructure() {
  core::Result<std::string> part = workbookPart();
  if (!part.ok()) return part.status();
  core::Result<std::string> workbookXML = package->read(part.value());
  if (!workbookXML.ok()) return workbookXML.status();
  pugi::xml_document doc;
  core::Status st = parseXML(workbookXML.value(), part.value(), &doc);
  if (!st.ok()) return st;
  core::Result<std::string> relsXML = package->read(relationshipsPartFor(part.value()));
  if (!relsXML.ok()) return relsXML.status();
  auto rels = parseRelationships(relsXML.value(), part.value());
  if (!rels.ok()) return rels.status();

  const pugi::xml_node sheetsNode = childByLocalName(doc.document_element(), "sheets");
  for (pugi::xml_node s = sheetsNode.first_child(); s; s = s.next_sibling()) {
    if (s.type() != pugi::node_element || localName(s.name()) != "sheet") continue;
    const std::string_view id = sheetRelationshipId(s);
    for (const Relationship& rel : rels.value()) {
      if (rel.Id == id && !rel.Target.empty()) {
        sheets.push_back({s.attribute("name").value(), rel.Target, nullptr});
        break;
      }
    }
  }
  if (const Relationship* sst = findByType(rels.value(), "sharedStrings")) {
    sharedStringsPart = sst->Target;
  }
  return core::Status::OK();
}

core::Result<Worksheet*> Workbook::Rep::sheet(std::string_view name) {
  if (!package) return core::Result<Worksheet*>::Error("workbook is closed");
  for (Sheet& s : sheets) {
    if (!equalsIgnoringCase(s.Name, name)) continue;
    if (!s.Loaded) {
      core::Result<std::string> xml = package->read(s.Part);
      if (!xml.ok()) return xml.status();
      auto parsed = Worksheet::parse(xml.value(), s.Part);
      if (!parsed.ok()) return parsed.status();
      s.Loaded = std::move(parsed).value();
    }
    return s.Loaded.get();
  }
  return core::Result<Worksheet*>::Error("no sheet named " + std::string(name));
}

bool Workbook::Rep::sharedStringEmpty(std::string_view index) {
  if (!sharedEmpty) {
    sharedEmpty.emplace();
    if (!sharedStringsPart.empty()) {
      core::Result<std::string> xml = package->read(sharedStringsPart);
      if (xml.ok()) {
        auto parsed = parseEmptySharedStrings(xml.value(), sharedStringsPart);
        if (parsed.ok()) sharedEmpty = std::move(parsed).value();
      }
    }
  }
  size_t i = 0;
  for (char ch : index) {
    if (ch < '0' || ch > '9' || i > sharedEmpty->size()) return false;
    i = i * 10 + static_cast<size_t>(ch - '0');
  }
  // An index the table lacks is counted as a value: better to skip a row
  // than to write over one.
  return !index.empty() && i < sharedEmpty->size() && (*sharedEmpty)[i];
}

Workbook::Workbook(std::unique_ptr<Rep> rep) : rep_(std::move(rep)) {}
Workbook::Workbook(Workbook&& other) noexcept = default;
Workbook& Workbook::operator=(Workbook&& other) noexcept = default;
Workbook::~Workbook() = default;

Workbook Workbook::create() {
  auto rep = std::make_unique<Rep>();
  rep->path = std::string(kNewWorkbookName);
  auto package = ZipPackage::fromParts(newWorkbookParts());
  if (package.ok()) {
    rep->package = std::move(package).value();
    rep->readStructure();
  }
  return Workbook(std::move(rep));
}

core::Result<Workbook> Workbook::open(const std::string& path) {
  core::Result<std::string> data = readFile(path);
  if (!data.ok()) return data.status();
  const auto fail = [&](const std::string& why) {
    return core::Result<Workbook>::Error("not a workbook: " + path + ": " + why);
  };
  if (data.value().empty()) return fail("empty file");
  if (std::string_view(data.value()).starts_with(kOLESignature)) {
    return fail("OLE compound file (password-protected or legacy Excel format)");
  }
  auto rep = std::make_unique<Rep>();
  rep->path = path;
  auto package = ZipPackage::fromBytes(data.value());
  if (!package.ok()) return fail(package.error());
  rep->package = std::move(package).value();
  core::Status st = rep->readStructure();
  if (!st.ok()) return fail(st.error());
  return Workbook(std::move(rep));
}

core::Result<uint32_t> Workbook::rowCount(std::string_view sheet) {
  if (!rep_) return core::Result<uint32_t>::Error("cannot count rows: workbook is closed");
  core::Result<Worksheet*> ws = rep_->sheet(sheet);
  if (!ws.ok()) {
    return core::Result<uint32_t>::Error("cannot count rows: " + rep_->path + ": " + ws.error());
  }
  Rep* rep = rep_.get();
  return ws.value()->rowCount([rep](std::string_view i) { return rep->sharedStringEmpty(i); });
}

core::Status Workbook::setText(std::string_view sheet, uint32_t column, uint32_t row,
                               std::string_view text) {
  return setCell(sheet, column, row, [&](Worksheet* ws) { return ws->setText(column, row, text); });
}

core::Status Workbook::setNumber(std::string_view sheet, uint32_t column, uint32_t row,
                                 double value) {
  return setCell(sheet, column, row,
                 [&](Worksheet* ws) { return ws->setNumber(column, row, value); });
}

core::Status Workbook::setCell(std::string_view sheet, uint32_t column, uint32_t row,
                               const std::function<core::Status(Worksheet*)>& write) {
  // The cell's name is made only for an error: a ledger save sets thousands.
  const auto fail = [&](const std::string& why) {
    const std::string cell =
        column >= 1 && column <= kMaxColumns ? cellName(column, row) : "a cell";
    return core::Status::Error("cannot set " + cell + ": " + (rep_ ? rep_->path : "") + ": " + why);
  };
  if (!rep_) return fail("workbook is closed");
  core::Result<Worksheet*> ws = rep_->sheet(sheet);
  if (!ws.ok()) return fail(ws.error());
  core::Status st = write(ws.value());
  return st.ok() ? st : fail(st.error());
}

core::Status Workbook::save(const std::string& path) {
  const auto fail = [&](const std::string& why) {
    return core::Status::Error("cannot save workbook: " + path + ": " + why);
  };
  if (!rep_ || !rep_->package) return fail("workbook is closed");
  if (utf16Length(path) > kMaxSavePathUnits) {
    return fail("path is longer than " + std::to_string(kMaxSavePathUnits) + " UTF-16 code units");
  }
  for (Rep::Sheet& s : rep_->sheets) {
    if (!s.Loaded || !s.Loaded->modified()) continue;
    core::Status st = rep_->package->replace(s.Part, s.Loaded->serialize());
    if (!st.ok()) return fail(st.error());
  }
  core::Result<std::string> bytes = rep_->package->write();
  if (!bytes.ok()) return fail(bytes.error());
  for (Rep::Sheet& s : rep_->sheets) {
    if (s.Loaded) s.Loaded->markSaved();
  }
  // replaceFileDurably's errors already name the step and the file.
  return platform::replaceFileDurably(path, bytes.value());
}

void Workbook::close() { rep_.reset(); }

}  // namespace tallybox::xlsx
