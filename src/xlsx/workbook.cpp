#include "xlsx/workbook.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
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

#include "core/ascii.h"
#include "core/utf8.h"
#include "platform/path.h"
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

std::string formatWidth(double width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", width);
  return buf;
}

// The parts of a new workbook laid out as `layout` says: a styles part with
// a bold font (cell format 1), and a sheet with column widths, a frozen and
// filtered header row whose cells carry that format.
std::vector<std::pair<std::string, std::string>> laidOutParts(const SheetLayout& layout) {
  std::vector<std::pair<std::string, std::string>> parts = newWorkbookParts();
  const uint32_t header = std::min(layout.HeaderColumns, kMaxColumns);
  const std::string lastHeaderCell = header > 0 ? cellName(header, 1) : "A1";
  for (auto& [name, xml] : parts) {
    if (name == "[Content_Types].xml") {
      xml.insert(
          xml.rfind("</Types>"),
          R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)");
    } else if (name == "xl/_rels/workbook.xml.rels") {
      xml.insert(
          xml.rfind("</Relationships>"),
          R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)");
    } else if (name == "xl/workbook.xml" && header > 0) {
      // Excel keeps a filter's range under this hidden name as well.
      std::string range =
          "Sheet1!$A$1:$" + lastHeaderCell.substr(0, lastHeaderCell.size() - 1) + "$1";
      xml.insert(
          xml.rfind("</workbook>"),
          R"(<definedNames><definedName name="_xlnm._FilterDatabase" localSheetId="0" hidden="1">)" +
              range + "</definedName></definedNames>");
    } else if (name == "xl/worksheets/sheet1.xml") {
      std::string sheet;
      if (header > 0) {
        sheet += R"(<sheetViews><sheetView tabSelected="1" workbookViewId="0">)"
                 R"(<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>)"
                 R"(<selection pane="bottomLeft" activeCell="A2" sqref="A2"/>)"
                 R"(</sheetView></sheetViews>)";
      }
      if (!layout.ColumnWidths.empty()) {
        sheet += "<cols>";
        for (size_t i = 0; i < layout.ColumnWidths.size() && i < kMaxColumns; ++i) {
          const std::string n = std::to_string(i + 1);
          sheet += R"(<col min=")" + n + R"(" max=")" + n + R"(" width=")" +
                   formatWidth(layout.ColumnWidths[i]) + R"(" customWidth="1"/>)";
        }
        sheet += "</cols>";
      }
      if (header > 0) {
        sheet += R"(<sheetData><row r="1">)";
        for (uint32_t col = 1; col <= header; ++col) {
          sheet += R"(<c r=")" + cellName(col, 1) + R"(" s="1"/>)";
        }
        sheet += "</row></sheetData>";
        sheet += R"(<autoFilter ref="A1:)" + lastHeaderCell + R"("/>)";
      } else {
        sheet += "<sheetData/>";
      }
      xml.replace(xml.find("<sheetData/>"), std::string_view("<sheetData/>").size(), sheet);
    }
  }
  parts.emplace_back(
      "xl/styles.xml",
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\n"
      R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
      R"(<fonts count="2"><font><sz val="11"/><name val="Calibri"/><family val="2"/></font>)"
      R"(<font><b/><sz val="11"/><name val="Calibri"/><family val="2"/></font></fonts>)"
      R"(<fills count="2"><fill><patternFill patternType="none"/></fill>)"
      R"(<fill><patternFill patternType="gray125"/></fill></fills>)"
      R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
      R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
      R"(<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
      R"(<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/></cellXfs>)"
      R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
      R"(</styleSheet>)");
  return parts;
}

// The relationship id of a <sheet>: its attribute "id" in whatever prefix
// the relationships namespace was given ("r:id" as a rule).
std::string_view sheetRelationshipId(pugi::xml_node sheet) {
  for (pugi::xml_attribute a = sheet.first_attribute(); a; a = a.next_attribute()) {
    if (!namePrefix(a.name()).empty() && localName(a.name()) == "id") return a.value();
  }
  return {};
}

// Reads through one open stream, so a file replaced meanwhile is read whole,
// old or new, never a mix of the two.
core::Result<std::string> readFile(const std::string& path) {
  const auto fail = [&](const std::string& why) {
    return core::Result<std::string>::Error("cannot open workbook: " + path + ": " + why);
  };
  const std::filesystem::path p = platform::pathFromUTF8(path);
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
  std::optional<std::vector<std::string>> sharedTexts;

  core::Result<std::string> workbookPart() const;
  core::Status readStructure();
  core::Result<Worksheet*> sheet(std::string_view name);
  bool sharedStringEmpty(std::string_view index);
  std::string sharedString(std::string_view index);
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
      // Chart sheets are sheets too, but hold no cells.
      if (rel.Id == id && !rel.Target.empty() && rel.Type.ends_with("/worksheet")) {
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
    if (!core::equalsIgnoringASCIICase(s.Name, name)) continue;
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

std::string Workbook::Rep::sharedString(std::string_view index) {
  if (!sharedTexts) {
    sharedTexts.emplace();
    if (!sharedStringsPart.empty()) {
      core::Result<std::string> xml = package->read(sharedStringsPart);
      if (xml.ok()) {
        auto parsed = parseSharedStrings(xml.value(), sharedStringsPart);
        if (parsed.ok()) sharedTexts = std::move(parsed).value();
      }
    }
  }
  size_t i = 0;
  for (char ch : index) {
    if (ch < '0' || ch > '9' || i > sharedTexts->size()) return std::string();
    i = i * 10 + static_cast<size_t>(ch - '0');
  }
  return !index.empty() && i < sharedTexts->size() ? (*sharedTexts)[i] : std::string();
}

Workbook::Workbook(std::unique_ptr<Rep> rep) : rep_(std::move(rep)) {}
Workbook::Workbook(Workbook&& other) noexcept = default;
Workbook& Workbook::operator=(Workbook&& other) noexcept = default;
Workbook::~Workbook() = default;

Workbook Workbook::create() { return create(SheetLayout{}); }

Workbook Workbook::create(const SheetLayout& layout) {
  auto rep = std::make_unique<Rep>();
  rep->path = std::string(kNewWorkbookName);
  const bool plain = layout.ColumnWidths.empty() && layout.HeaderColumns == 0;
  auto package = ZipPackage::fromParts(plain ? newWorkbookParts() : laidOutParts(layout));
  if (package.ok()) {
    rep->package = std::move(package).value();
    // Our own fixed parts: their structure always reads.
    (void)rep->readStructure();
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

core::Result<std::string> Workbook::firstSheetName() const {
  if (!rep_) return core::Result<std::string>::Error("no worksheet: workbook is closed");
  if (rep_->sheets.empty()) return core::Result<std::string>::Error("no worksheet: " + rep_->path);
  return rep_->sheets.front().Name;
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

core::Result<std::vector<std::string>> Workbook::columnValues(std::string_view sheet,
                                                              uint32_t column) {
  using Values = core::Result<std::vector<std::string>>;
  if (!rep_) return Values::Error("cannot read cells: workbook is closed");
  core::Result<Worksheet*> ws = rep_->sheet(sheet);
  if (!ws.ok()) return Values::Error("cannot read cells: " + rep_->path + ": " + ws.error());
  Rep* rep = rep_.get();
  return ws.value()->columnValues(column,
                                  [rep](std::string_view i) { return rep->sharedString(i); });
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
