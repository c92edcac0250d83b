#include "xlsx/workbook.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "common/host_programs.h"
#include "openpyxl_reader.h"
#include "workbook_testing.h"
#include "xlsx/zip_package.h"

namespace tallybox::xlsx {
namespace {

using testing::fixture;
using testing::readFile;
using testing::readWithOpenpyxl;
using testing::sheetXML;
using testing::TempDir;
using testing::workbookParts;
using testing::writeFile;
using testing::zipBytes;

class WorkbookTest : public ::testing::Test {
 protected:
  // Writes a workbook made of `parts` and opens it.
  Workbook openParts(const testing::Parts& parts, const std::string& name = "made.xlsx") {
    writeFile(dir_.file(name), zipBytes(parts));
    auto wb = Workbook::open(dir_.file(name));
    EXPECT_TRUE(wb.ok()) << wb.error();
    return wb.ok() ? std::move(wb).value() : Workbook::create();
  }
  std::string sheetPart(const std::string& path, const std::string& part) {
    auto pkg = ZipPackage::fromBytes(readFile(path));
    if (!pkg.ok()) return "";
    auto xml = pkg.value()->read(part);
    return xml.ok() ? xml.value() : "";
  }

  TempDir dir_;
};

TEST_F(WorkbookTest, NewWorkbookReadsBackInOpenpyxl) {
  Workbook wb = Workbook::create();
  ASSERT_EQ(wb.rowCount("Sheet1").value(), 0u);
  ASSERT_TRUE(wb.setText("Sheet1", 1, 1, "发票号码").ok());
  ASSERT_TRUE(wb.setText("Sheet1", 3, 2, "24320000000000000001").ok());
  ASSERT_TRUE(wb.setNumber("Sheet1", 6, 2, 106.00).ok());
  ASSERT_TRUE(wb.setNumber("Sheet1", 6, 3, 58.50).ok());
  ASSERT_TRUE(wb.setNumber("sheet1", 6, 4, 0).ok());
  ASSERT_TRUE(wb.setText("Sheet1", 4, 3, "  padded\ttext  ").ok());
  EXPECT_EQ(wb.rowCount("SHEET1").value(), 4u);
  const std::string path = dir_.file("new.xlsx");
  ASSERT_TRUE(wb.save(path).ok());

  EXPECT_EQ(sheetPart(path, "xl/worksheets/sheet1.xml").find("<v>106</v>") != std::string::npos,
            true);
  // Reopening sees what was written.
  auto again = Workbook::open(path);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value().rowCount("Sheet1").value(), 4u);

  if (!testutil::kHostProgramsRun) GTEST_SKIP() << testutil::kNoHostPrograms;
  const testing::ReadBack rb = readWithOpenpyxl(path);
  ASSERT_TRUE(rb.Loaded) << rb.Output;
  EXPECT_TRUE(rb.Warnings.empty()) << rb.Output;
  EXPECT_EQ(rb.Sheets, std::vector<std::string>{"Sheet1"});
  EXPECT_EQ(rb.cell("Sheet1", "A1"), (testing::ReadCell{'s', "发票号码"}));
  EXPECT_EQ(rb.cell("Sheet1", "C2"), (testing::ReadCell{'s', "24320000000000000001"}));
  EXPECT_EQ(rb.cell("Sheet1", "F2"), (testing::ReadCell{'n', "106"}));
  EXPECT_EQ(rb.cell("Sheet1", "F3"), (testing::ReadCell{'n', "58.5"}));
  EXPECT_EQ(rb.cell("Sheet1", "F4"), (testing::ReadCell{'n', "0"}));
  EXPECT_EQ(rb.cell("Sheet1", "D3"), (testing::ReadCell{'s', "  padded\ttext  "}));
}

TEST_F(WorkbookTest, LibreOfficeOpensANewWorkbook) {
  if (!testutil::kHostProgramsRun) GTEST_SKIP() << testutil::kNoHostPrograms;
  if (system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "no LibreOffice";
  Workbook wb = Workbook::create();
  ASSERT_TRUE(wb.setText("Sheet1", 1, 1, "归档时间").ok());
  ASSERT_TRUE(wb.setText("Sheet1", 3, 2, "24320000000000000001").ok());
  ASSERT_TRUE(wb.setNumber("Sheet1", 6, 2, 58.5).ok());
  ASSERT_TRUE(wb.save(dir_.file("lo.xlsx")).ok());
  const std::string cmd =
      "cd '" + dir_.path() + "' && HOME='" + dir_.path() +
      "' timeout 120 soffice --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' "
      "lo.xlsx >/dev/null 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0);
  EXPECT_EQ(readFile(dir_.file("lo.csv")), "归档时间,,,,,\n,,24320000000000000001,,,58.5\n");
}

TEST_F(WorkbookTest, OpenRejectsWhatIsNotAWorkbook) {
  testing::Parts noTypes = workbookParts(sheetXML(""));
  noTypes.erase(noTypes.begin());
  testing::Parts noWorkbook = workbookParts(sheetXML(""));
  noWorkbook.erase(noWorkbook.begin() + 2);
  testing::Parts badXML = workbookParts(sheetXML(""));
  badXML[2].second = "<workbook><sheets>";
  testing::Parts noRels = workbookParts(sheetXML(""));
  noRels.erase(noRels.begin() + 1);
  const std::string good = zipBytes(workbookParts(sheetXML("")));

  const struct {
    const char* Name;
    std::string Bytes;
    std::string Error;  // after "not a workbook: <path>: "
  } cases[] = {
      {"empty.xlsx", "", "empty file"},
      {"protected.xlsx",
       std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'),
       "OLE compound file (password-protected or legacy Excel format)"},
      {"text.xlsx", "just some text, not a zip archive at all", "Not a zip archive"},
      {"truncated.xlsx", good.substr(0, good.size() / 2), "Not a zip archive"},
      {"notypes.xlsx", zipBytes(noTypes), "missing part [Content_Types].xml"},
      {"norels.xlsx", zipBytes(noRels), "missing part _rels/.rels"},
      {"noworkbook.xlsx", zipBytes(noWorkbook), "missing part xl/workbook.xml"},
      {"badxml.xlsx", zipBytes(badXML),
       "malformed XML in xl/workbook.xml: Start-end tags mismatch at offset 17"},
  };
  for (const auto& c : cases) {
    const std::string path = dir_.file(c.Name);
    writeFile(path, c.Bytes);
    auto wb = Workbook::open(path);
    ASSERT_FALSE(wb.ok()) << c.Name;
    EXPECT_EQ(wb.error(), "not a workbook: " + path + ": " + c.Error);
  }
  auto missing = Workbook::open(dir_.file("absent.xlsx"));
  EXPECT_EQ(missing.error(),
            "cannot open workbook: " + dir_.file("absent.xlsx") + ": No such file or directory");
  EXPECT_EQ(Workbook::open(dir_.path()).error(),
            "cannot open workbook: " + dir_.path() + ": is a folder");
}

TEST_F(WorkbookTest, CountsTheLastRowWithAValueOrFormula) {
  const std::string sst =
      std::string("<sst xmlns=\"") + testing::kMainNS +
      "\"><si><t>text</t></si><si><t/></si><si><r><t>rich</t></r><rPh><t>yomi</t></rPh></si>"
      "<si><rPh><t>only a reading</t></rPh></si></sst>";
  const struct {
    const char* Name;
    std::string Rows;
    uint32_t Count;
  } cases[] = {
      {"no rows", "", 0},
      {"number", R"(<row r="3"><c r="B3"><v>1.5</v></c></row>)", 3},
      {"formatting below",
       R"(<row r="2"><c r="A2"><v>1</v></c></row><row r="9"><c r="A9" s="1"/></row>)", 2},
      {"empty value", R"(<row r="4"><c r="A4"><v></v></c></row>)", 0},
      {"formula without value", R"(<row r="7"><c r="C7"><f>1+1</f></c></row>)", 7},
      {"shared formula child", R"(<row r="8"><c r="C8"><f t="shared" si="0"/></c></row>)", 8},
      {"boolean", R"(<row r="5"><c r="A5" t="b"><v>0</v></c></row>)", 5},
      {"error", R"(<row r="6"><c r="A6" t="e"><v>#N/A</v></c></row>)", 6},
      {"shared string", R"(<row r="2"><c r="A2" t="s"><v>0</v></c></row>)", 2},
      {"empty shared string", R"(<row r="2"><c r="A2" t="s"><v>1</v></c></row>)", 0},
      {"rich shared string", R"(<row r="3"><c r="A3" t="s"><v>2</v></c></row>)", 3},
      {"reading only", R"(<row r="3"><c r="A3" t="s"><v>3</v></c></row>)", 0},
      {"unknown shared string", R"(<row r="3"><c r="A3" t="s"><v>99</v></c></row>)", 3},
      {"inline string", R"(<row r="4"><c r="A4" t="inlineStr"><is><t>x</t></is></c></row>)", 4},
      {"empty inline string", R"(<row r="4"><c r="A4" t="inlineStr"><is><t/></is></c></row>)", 0},
      {"space inline string",
       R"(<row r="4"><c r="A4" t="inlineStr"><is><t xml:space="preserve"> </t></is></c></row>)", 4},
      {"rows by position", R"(<row><c><v>1</v></c></row><row/><row><c><v>2</v></c></row>)", 3},
      {"position after r", R"(<row r="10"><c><v>1</v></c></row><row><c><v>2</v></c></row>)", 11},
      {"last row of a sheet", R"(<row r="1048576"><c r="A1048576"><v>1</v></c></row>)", 1048576},
      {"unsorted", R"(<row r="9"><c><v>1</v></c></row><row r="2"><c><v>2</v></c></row>)", 9},
  };
  for (const auto& c : cases) {
    Workbook wb =
        openParts(workbookParts(sheetXML(c.Rows), "Sheet1", "worksheets/sheet1.xml", sst));
    auto rows = wb.rowCount("Sheet1");
    ASSERT_TRUE(rows.ok()) << c.Name << ": " << rows.error();
    EXPECT_EQ(rows.value(), c.Count) << c.Name;
  }
}

TEST_F(WorkbookTest, FindsSheetsByNameThroughTheRelationships) {
  const std::string rows = R"(<row r="2"><c r="A2"><v>1</v></c></row>)";
  // Absolute target, another name case, a prefixed main namespace.
  Workbook abs = openParts(workbookParts(sheetXML(rows), "SHEET1", "/xl/worksheets/other.xml"));
  EXPECT_EQ(abs.rowCount("Sheet1").value(), 2u);
  const std::string prefixed =
      std::string("<x:worksheet xmlns:x=\"") + testing::kMainNS +
      "\"><x:sheetData><x:row r=\"5\"><x:c r=\"B5\"><x:v>3</x:v></x:c></x:row></x:sheetData>"
      "</x:worksheet>";
  Workbook pre = openParts(workbookParts(prefixed, "sheet1", "worksheets/s.xml"));
  EXPECT_EQ(pre.rowCount("Sheet1").value(), 5u);
  ASSERT_TRUE(pre.setText("Sheet1", 1, 6, "new").ok());
  ASSERT_TRUE(pre.save(dir_.file("pre.xlsx")).ok());
  EXPECT_NE(sheetPart(dir_.file("pre.xlsx"), "xl/worksheets/s.xml")
                .find(R"(<x:row r="6"><x:c r="A6" t="inlineStr"><x:is><x:t>new</x:t>)"),
            std::string::npos);

  auto calc = Workbook::open(fixture("libreoffice_ledger.xlsx"));  // shared strings
  ASSERT_TRUE(calc.ok()) << calc.error();
  EXPECT_EQ(calc.value().rowCount("Sheet1").value(), 40u);

  const std::string path = fixture("no_sheet1.xlsx");
  auto other = Workbook::open(path);
  ASSERT_TRUE(other.ok()) << other.error();
  EXPECT_EQ(other.value().rowCount("Sheet1").error(),
            "cannot count rows: " + path + ": no sheet named Sheet1");
  EXPECT_EQ(other.value().setText("Sheet1", 1, 1, "x").error(),
            "cannot set A1: " + path + ": no sheet named Sheet1");
  EXPECT_EQ(other.value().rowCount("data").value(), 2u);
  auto broken = openParts(workbookParts("<worksheet>"), "broken.xlsx");
  EXPECT_EQ(
      broken.rowCount("Sheet1").error(),
      "cannot count rows: " + dir_.file("broken.xlsx") +
          ": malformed XML in xl/worksheets/sheet1.xml: Start-end tags mismatch at offset 10");
}

TEST_F(WorkbookTest, WritesCellsInRowAndColumnOrder) {
  Workbook wb = openParts(workbookParts(
      sheetXML(R"(<row r="3" spans="1:3"><c r="A3"><v>1</v></c><c r="C3"><v>3</v></c></row>)"
               R"(<row r="7"><c r="A7"><v>7</v></c></row>)",
               R"(<dimension ref="A3:C7"/>)")));
  ASSERT_TRUE(wb.setNumber("Sheet1", 2, 3, 2).ok());         // between A3 and C3
  ASSERT_TRUE(wb.setNumber("Sheet1", 5, 3, 5).ok());         // after C3
  ASSERT_TRUE(wb.setText("Sheet1", 1, 5, "five").ok());      // a row between
  ASSERT_TRUE(wb.setText("Sheet1", 1, 1, "one").ok());       // before every row
  ASSERT_TRUE(wb.setText("Sheet1", 3, 3, "replaced").ok());  // over C3
  ASSERT_TRUE(wb.save(dir_.file("out.xlsx")).ok());
  EXPECT_EQ(
      sheetPart(dir_.file("out.xlsx"), "xl/worksheets/sheet1.xml"),
      std::string("<worksheet xmlns=\"") + testing::kMainNS +
          "\"><dimension ref=\"A1:E7\"/><sheetData>"
          "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>one</t></is></c></row>"
          "<row r=\"3\"><c r=\"A3\"><v>1</v></c><c r=\"B3\"><v>2</v></c>"
          "<c r=\"C3\" t=\"inlineStr\"><is><t>replaced</t></is></c><c r=\"E3\"><v>5</v></c></row>"
          "<row r=\"5\"><c r=\"A5\" t=\"inlineStr\"><is><t>five</t></is></c></row>"
          "<row r=\"7\"><c r=\"A7\"><v>7</v></c></row></sheetData></worksheet>");
  if (!testutil::kHostProgramsRun) GTEST_SKIP() << testutil::kNoHostPrograms;
  const testing::ReadBack rb = readWithOpenpyxl(dir_.file("out.xlsx"));
  EXPECT_TRUE(rb.Loaded) << rb.Output;
}

TEST_F(WorkbookTest, PinsPositionalRowsAndCellsBeforeInserting) {
  Workbook wb = openParts(workbookParts(
      sheetXML(R"(<row><c><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c></row>)"
               R"(<row r="9"><c r="A9"><v>9</v></c></row><row r="4"><c r="A4"><v>4</v></c></row>)",
               R"(<dimension ref="not a range"/>)")));
  ASSERT_TRUE(wb.setNumber("Sheet1", 3, 1, 5).ok());
  ASSERT_TRUE(wb.save(dir_.file("out.xlsx")).ok());
  EXPECT_EQ(sheetPart(dir_.file("out.xlsx"), "xl/worksheets/sheet1.xml"),
            std::string("<worksheet xmlns=\"") + testing::kMainNS +
                "\"><sheetData>"
                "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c><c "
                "r=\"C1\"><v>5</v></c></row>"
                "<row r=\"2\"><c><v>3</v></c></row>"
                "<row r=\"4\"><c r=\"A4\"><v>4</v></c></row>"
                "<row r=\"9\"><c r=\"A9\"><v>9</v></c></row></sheetData></worksheet>");
}

TEST_F(WorkbookTest, RefusesPlacesBeyondTheSheet) {
  Workbook wb = Workbook::create();
  EXPECT_EQ(wb.setText("Sheet1", 1, 1048577, "x").error(),
            "cannot set A1048577: (new workbook): row 1048577 is beyond the last row 1048576");
  EXPECT_EQ(wb.setNumber("Sheet1", 16385, 1, 1).error(),
            "cannot set a cell: (new workbook): column 16385 is beyond the last column 16384");
  EXPECT_EQ(wb.setText("Sheet1", 1, 0, "x").error(), "cannot set A0: (new workbook): no row 0");
  EXPECT_EQ(wb.setNumber("Sheet1", 1, 1, std::numeric_limits<double>::quiet_NaN()).error(),
            "cannot set A1: (new workbook): nan is not a finite number");
  EXPECT_EQ(wb.setText("Sheet2", 1, 1, "x").error(),
            "cannot set A1: (new workbook): no sheet named Sheet2");
  EXPECT_EQ(wb.rowCount("Sheet1").value(), 0u);
  ASSERT_TRUE(wb.setText("Sheet1", 16384, 1048576, "corner").ok());
  EXPECT_EQ(wb.rowCount("Sheet1").value(), 1048576u);
}

// Untouched parts keep their stored bytes, compressed data included.
TEST_F(WorkbookTest, KeepsUntouchedPartsByteForByte) {
  const std::string path = dir_.file("ledger.xlsx");
  writeFile(path, readFile(fixture("note_row40.xlsx")));
  auto wb = Workbook::open(path);
  ASSERT_TRUE(wb.ok()) << wb.error();
  EXPECT_EQ(wb.value().rowCount("Sheet1").value(), 40u);
  ASSERT_TRUE(wb.value().setText("Sheet1", 1, 41, "row 41").ok());
  ASSERT_TRUE(wb.value().save(path).ok());

  const auto rawEntries = [](const std::string& file) {
    std::map<std::string, std::string> out;
    zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, nullptr);
    if (z == nullptr) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
      zip_stat_t st;
      zip_stat_index(z, i, 0, &st);
      std::string data(st.comp_size, '\0');
      zip_file_t* f = zip_fopen_index(z, i, ZIP_FL_COMPRESSED);
      zip_fread(f, data.data(), st.comp_size);
      zip_fclose(f);
      out[st.name] = std::to_string(st.crc) + ":" + data;
    }
    zip_discard(z);
    return out;
  };
  auto before = rawEntries(fixture("note_row40.xlsx"));
  auto after = rawEntries(path);
  ASSERT_EQ(before.size(), 13u);
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [name, raw] : before) {
    if (name == "xl/worksheets/sheet1.xml") {
      EXPECT_NE(after[name], raw);
    } else {
      EXPECT_EQ(after[name], raw) << name;
    }
  }
  if (!testutil::kHostProgramsRun) GTEST_SKIP() << testutil::kNoHostPrograms;
  const testing::ReadBack rb = readWithOpenpyxl(path);
  ASSERT_TRUE(rb.Loaded) << rb.Output;
  EXPECT_EQ(rb.cell("Sheet1", "A41"), (testing::ReadCell{'s', "row 41"}));
  EXPECT_EQ(rb.cell("Sheet1", "D40"), (testing::ReadCell{'s', "备注：五月的发票已全部交财务"}));
  EXPECT_EQ(rb.cell("Summary", "B1"), (testing::ReadCell{'f', "=SUM(Sheet1!F2:F10)"}));
}

TEST_F(WorkbookTest, SavingWithoutChangesKeepsTheFileContent) {
  const std::string path = dir_.file("data.xlsx");
  writeFile(path, readFile(fixture("no_sheet1.xlsx")));
  auto wb = Workbook::open(path);
  ASSERT_TRUE(wb.ok());
  ASSERT_TRUE(wb.value().save(path).ok());
  EXPECT_EQ(readFile(path), readFile(fixture("no_sheet1.xlsx")));
}

TEST_F(WorkbookTest, SaveReplacesTheFileWhole) {
  const std::string path = dir_.file("keep.xlsx");
  Workbook wb = Workbook::create();
  ASSERT_TRUE(wb.save(path).ok());
  ASSERT_TRUE(wb.setText("Sheet1", 1, 1, "x").ok());
  ASSERT_TRUE(wb.save(path).ok());
  EXPECT_EQ(Workbook::open(path).value().rowCount("Sheet1").value(), 1u);
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"keep.xlsx"});  // no temporary left

  const std::string nowhere = dir_.file("missing/folder/x.xlsx");
  core::Status failed = wb.save(nowhere);
  const std::string& why = failed.error();
  const std::string prefix =
      "cannot create temporary file: " + nowhere + ".tmp-" + std::to_string(getpid()) + "-";
  EXPECT_TRUE(why.starts_with(prefix)) << why;
  // After the counter, the system's own reason.
  const size_t reason = why.find(": ", prefix.size());
  EXPECT_TRUE(reason != std::string::npos && reason + 2 < why.size()) << why;
  // The workbook is still whole and can be saved elsewhere.
  ASSERT_TRUE(wb.save(dir_.file("again.xlsx")).ok());
  EXPECT_EQ(Workbook::open(dir_.file("again.xlsx")).value().rowCount("Sheet1").value(), 1u);
  if (!testutil::kHostProgramsRun) GTEST_SKIP() << testutil::kNoHostPrograms;
  EXPECT_EQ(readWithOpenpyxl(dir_.file("again.xlsx")).cell("Sheet1", "A1").Value, "x");
}

TEST_F(WorkbookTest, RefusesPathsLongerThan207UTF16Units) {
  // 207 units with the folder: one character counts one unit for three
  // bytes, and the last lies outside the BMP and counts two.
  const std::string base = dir_.path() + "/账";
  const size_t room = 207 - utf16Length(base) - std::string(".xlsx").size() - 2;
  const std::string fits = base + std::string(room, 'a') + "\xF0\x9F\x98\x80.xlsx";
  ASSERT_EQ(utf16Length(fits), 207u);
  const std::string tooLong = base + std::string(room + 1, 'a') + "\xF0\x9F\x98\x80.xlsx";
  Workbook wb = Workbook::create();
  EXPECT_EQ(wb.save(tooLong).error(),
            "cannot save workbook: " + tooLong + ": path is longer than 207 UTF-16 code units");
  EXPECT_TRUE(wb.save(fits).ok());
  EXPECT_EQ(dir_.names().size(), 1u);
}

TEST_F(WorkbookTest, ClosedWorkbookFailsEveryCall) {
  Workbook wb = Workbook::create();
  wb.close();
  EXPECT_FALSE(wb.rowCount("Sheet1").ok());
  EXPECT_FALSE(wb.setText("Sheet1", 1, 1, "x").ok());
  EXPECT_EQ(wb.save(dir_.file("x.xlsx")).error(),
            "cannot save workbook: " + dir_.file("x.xlsx") + ": workbook is closed");
}

}  // namespace
}  // namespace tallybox::xlsx
