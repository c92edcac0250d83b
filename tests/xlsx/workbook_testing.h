// Helpers for tests that need workbooks: hand-made packages, temporary
// folders, whole-file reads.
#ifndef TALLYBOX_TESTS_XLSX_WORKBOOK_TESTING_H_
#define TALLYBOX_TESTS_XLSX_WORKBOOK_TESTING_H_

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/temp_dir.h"
#include "platform/path.h"
#include "xlsx/zip_package.h"

namespace tallybox::testing {

using Parts = std::vector<std::pair<std::string, std::string>>;

inline constexpr const char* kMainNS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* kRelNS =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A worksheet part whose <sheetData> holds `rows`.
inline std::string sheetXML(const std::string& rows, const std::string& before = "") {
  return std::string("<worksheet xmlns=\"") + kMainNS + "\">" + before + "<sheetData>" + rows +
         "</sheetData></worksheet>";
}

// The parts of a workbook with one sheet `name` at `target` (as written in
// the workbook's relationships) holding `sheet`, plus optional shared strings.
inline Parts workbookParts(const std::string& sheet, const std::string& name = "Sheet1",
                           const std::string& target = "worksheets/sheet1.xml",
                           const std::string& sharedStrings = "") {
  const std::string part = target.front() == '/' ? target.substr(1) : "xl/" + target;
  Parts parts = {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
       "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
       "<Override PartName=\"/" +
           part +
           "\" ContentType=\"application/"
           "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>"},
      {"_rels/.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" +
           std::string(kRelNS) + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", std::string("<workbook xmlns=\"") + kMainNS + "\" xmlns:r=\"" + kRelNS +
                              "\"><sheets><sheet name=\"" + name +
                              "\" sheetId=\"1\" r:id=\"rId7\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId7\" Type=\"" +
           std::string(kRelNS) + "/worksheet\" Target=\"" + target +
           "\"/><Relationship Id=\"rId8\" Type=\"" + kRelNS +
           "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
      {part, sheet},
  };
  if (!sharedStrings.empty()) parts.emplace_back("xl/sharedStrings.xml", sharedStrings);
  return parts;
}

inline std::string zipBytes(const Parts& parts) {
  auto package = xlsx::ZipPackage::fromParts(parts);
  if (!package.ok()) return std::string();
  auto bytes = package.value()->write();
  return bytes.ok() ? bytes.value() : std::string();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(platform::pathFromUTF8(path), std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(platform::pathFromUTF8(path), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A fresh folder removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir() { path_ = testutil::makeTempDir("tallybox-xlsx-"); }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(platform::pathFromUTF8(path_), ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // In the platform's form, as the program reports paths.
  std::string file(const std::string& name) const { return platform::joinPath(path_, name); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(platform::pathFromUTF8(path_))) {
      out.push_back(platform::pathToUTF8(e.path().filename()));
    }
    return out;
  }

 private:
  std::string path_;
};

inline std::string fixture(const std::string& name) {
  return std::string(TALLYBOX_SOURCE_DIR) + "/tests/xlsx/fixtures/" + name;
}

}  // namespace tallybox::testing

#endif  // TALLYBOX_TESTS_XLSX_WORKBOOK_TESTING_H_
