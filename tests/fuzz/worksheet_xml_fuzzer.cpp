// The XML parts of a ledger, packed into a well-formed workbook here so the
// fuzzer spends its time on the sheet, workbook and relationship parsing
// rather than on zip checksums. The input is up to four parts separated by
// "\n====\n": the sheet, the workbook part, the workbook's relationships and
// the shared strings; missing parts take a minimal valid default. An append
// is made as the ledger makes it, saved, and the saved file read back.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_file.h"
#include "xlsx/workbook.h"

namespace {

constexpr std::string_view kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>)";
constexpr std::string_view kRootRels =
    R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
constexpr std::string_view kSheet =
    R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData/></worksheet>)";
constexpr std::string_view kWorkbook =
    R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)";
constexpr std::string_view kWorkbookRels =
    R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";

std::vector<std::string_view> splitParts(std::string_view in) {
  constexpr std::string_view kSep = "\n====\n";
  std::vector<std::string_view> parts;
  while (parts.size() < 3) {
    const size_t at = in.find(kSep);
    if (at == std::string_view::npos) break;
    parts.push_back(in.substr(0, at));
    in.remove_prefix(at + kSep.size());
  }
  parts.push_back(in);
  return parts;
}

// Writes the package; false when libzip refuses (then there is nothing to
// read).
bool writePackage(const std::string& path, const std::vector<std::string_view>& parts) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (z == nullptr) return false;
  const auto add = [z](const char* name, std::string_view data) {
    zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
    if (s == nullptr) return false;
    if (zip_file_add(z, name, s, ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(s);
      return false;
    }
    return true;
  };
  bool ok = add("[Content_Types].xml", kContentTypes) && add("_rels/.rels", kRootRels) &&
            add("xl/worksheets/sheet1.xml", parts[0]) &&
            add("xl/workbook.xml", parts.size() > 1 ? parts[1] : kWorkbook) &&
            add("xl/_rels/workbook.xml.rels", parts.size() > 2 ? parts[2] : kWorkbookRels);
  if (ok && parts.size() > 3) ok = add("xl/sharedStrings.xml", parts[3]);
  if (!ok) {
    zip_discard(z);
    return false;
  }
  return zip_close(z) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tallybox::fuzz::FuzzFile in(".xlsx");
  static tallybox::fuzz::FuzzFile out(".xlsx");
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts = splitParts(text);
  if (parts[0].empty()) parts[0] = kSheet;
  if (!writePackage(in.path(), parts)) return 0;

  auto book = tallybox::xlsx::Workbook::open(in.path());
  if (!book.ok()) return 0;
  auto rows = book.value().rowCount("Sheet1");
  const uint32_t next = rows.ok() ? rows.value() + 1 : 1;
  const bool set = book.value().setText("Sheet1", 3, next, "12345678901234567890").ok() &&
                   book.value().setNumber("Sheet1", 6, next, 106).ok();
  if (!book.value().save(out.path()).ok()) return 0;
  book.value().close();
  if (!set) return 0;
  // What was saved opens again and counts the new row.
  auto again = tallybox::xlsx::Workbook::open(out.path());
  if (!again.ok()) __builtin_trap();
  auto after = again.value().rowCount("Sheet1");
  if (!after.ok() || after.value() != next) __builtin_trap();
  return 0;
}
