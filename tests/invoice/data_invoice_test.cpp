// OFD and XML e-invoices: the fields they state about themselves, the
// repository's OFD/XML fixtures against their manifest, the two real OFD
// samples when present, and format twins through the pipeline.
#include "invoice/data_invoice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/state.h"
#include "invoice/archive.h"
#include "invoice/ledger.h"
#include "invoice/own_fields.h"
#include "invoice/pipeline.h"
#include "scratch_dir.h"
#include "xlsx/workbook.h"

namespace tallybox::invoice {
namespace {

using tallybox::testutil::u8;

namespace fs = std::filesystem;
using testing::ScratchDir;

const fs::path kOFDFixtures = fs::path(TALLYBOX_SOURCE_DIR) / "tests" / "fixtures" / "ofd";

std::string slurp(const fs::path& p) {
  std::string bytes;
  EXPECT_TRUE(readWholeFile(p.string(), size_t{1} << 30, &bytes)) << p;
  return bytes;
}

TEST(OwnFieldsTest, DatesAmountsAndNumbersAsFilesWriteThem) {
  const struct {
    const char* in;
    const char* want;
  } dates[] = {{"2024年05月28日", "2024-05-28"},
               {"2024-05-28 10:21:33", "2024-05-28"},
               {"2024/5/8", "2024-05-08"},
               {"20240528", "2024-05-28"},
               {"2024年13月01日", ""},
               {"05/28", ""},
               {"", ""}};
  for (const auto& c : dates) EXPECT_EQ(normalizeDate(c.in), c.want) << c.in;

  EXPECT_EQ(parseAmountText("¥4449.00"), 4449.0);
  EXPECT_EQ(parseAmountText("￥ 1,234.50"), 1234.5);
  EXPECT_EQ(parseAmountText("10600"), 10600.0);
  EXPECT_FALSE(parseAmountText("-3.00"));
  EXPECT_FALSE(parseAmountText("4449.00元整"));
  EXPECT_FALSE(parseAmountText(""));
  EXPECT_FALSE(parseAmountText("1.2.3"));

  EXPECT_EQ(checkedNumber(" 24112000000048542163\n"), "24112000000048542163");
  // Whatever a file states goes into a file name: no path can pass.
  for (const char* bad : {"../../etc", "12/34", "1234 5678", "", "１２３４５６７８"}) {
    EXPECT_EQ(checkedNumber(bad), "") << bad;
  }
}

// Tags win over an attached XML, which wins over CustomData; each source
// fills only what the ones before it left out.
TEST(OwnFieldsTest, SourcesFillOnlyWhatIsMissing) {
  OwnFields own = fieldsFromTags({{"InvoiceNo", "11112222"}, {"SellerName", "甲公司"}});
  fillMissing(fieldsFromCustomData({{"发票号码", "99998888"},
                                    {"开票日期", "2023年01月02日"},
                                    {"价税合计", "12.30"},
                                    {"销售方名称", "乙公司"}}),
              &own);
  EXPECT_EQ(own.number, "11112222");
  EXPECT_EQ(own.seller, "甲公司");
  EXPECT_EQ(own.date, "2023-01-02");
  EXPECT_EQ(own.amount, 12.3);

  // A date no invoice can bear counts as not given, so the next source's
  // (or the text's) stands.
  own = fieldsFromTags({{"InvoiceNo", "11112222"}, {"IssueDate", "0115-10-05"}});
  EXPECT_EQ(own.date, "");
  fillMissing(fieldsFromCustomData({{"开票日期", "1989年12月31日"}}), &own);
  EXPECT_EQ(own.date, "");
  fillMissing(fieldsFromCustomData({{"开票日期", "1990年01月01日"}}), &own);
  EXPECT_EQ(own.date, "1990-01-01");
}

nlohmann::json ofdManifest() {
  std::ifstream in(kOFDFixtures / "manifest.json");
  return nlohmann::json::parse(in, nullptr, false);
}

// Every OFD and XML fixture gives the fields its manifest states, in both
// languages; broken packages, a zip bomb and XML that is no invoice give
// none.
TEST(DataInvoiceTest, FixturesGiveTheirStatedFields) {
  const nlohmann::json m = ofdManifest();
  ASSERT_TRUE(m.is_object()) << "no readable ofd/manifest.json";
  for (const char* lang : {"zh", "en"}) {
    for (const auto& [file, f] : m.items()) {
      if (file.ends_with(".pdf")) continue;
      SCOPED_TRACE(file + " " + lang);
      const std::string bytes = slurp(kOFDFixtures / file);
      InvoiceInfo info;
      const bool found = file.ends_with(".ofd") ? recognizeOFDInvoice(bytes, lang, &info)
                                                : recognizeXMLInvoice(bytes, lang, &info);
      ASSERT_TRUE(found);
      const nlohmann::json& want = f["invoice"];
      EXPECT_EQ(info.InvoiceNo, want["number"].get<std::string>());
      EXPECT_EQ(info.Date, want["date"].get<std::string>());
      EXPECT_EQ(info.YearMonth, want["date"].get<std::string>().substr(0, 7));
      EXPECT_DOUBLE_EQ(info.Amount, want["total"].get<double>());
      EXPECT_EQ(info.Seller, want["seller"].get<std::string>());
      EXPECT_FALSE(info.Category.empty());
    }
  }
  InvoiceInfo untouched;
  untouched.InvoiceNo = "kept";
  for (const char* file : {"ofd_broken.ofd", "ofd_zip_bomb.ofd"}) {
    EXPECT_FALSE(recognizeOFDInvoice(slurp(kOFDFixtures / file), "zh", &untouched)) << file;
  }
  EXPECT_FALSE(recognizeXMLInvoice(slurp(kOFDFixtures / "not_invoice.xml"), "zh", &untouched));
  EXPECT_FALSE(recognizeXMLInvoice("<EInvoice><InvoiceNo>1", "zh", &untouched));
  EXPECT_FALSE(
      recognizeXMLInvoice("<EInvoice><InvoiceNo>../x</InvoiceNo></EInvoice>", "zh", &untouched));
  EXPECT_EQ(untouched.InvoiceNo, "kept");
}

// The category comes from the text (OFD) or the item names (XML).
TEST(DataInvoiceTest, CategoryFromTextOrItemNames) {
  InvoiceInfo info;
  ASSERT_TRUE(recognizeOFDInvoice(slurp(kOFDFixtures / "ofd_text_only.ofd"), "en", &info));
  EXPECT_EQ(info.Category, "Dining");
  ASSERT_TRUE(recognizeXMLInvoice(slurp(kOFDFixtures / "einvoice_digital.xml"), "zh", &info));
  EXPECT_EQ(info.Category, "交通差旅");
}

// Two real e-invoices, filed with the fields printed on them. Skipped when
// the reference samples are not on this machine.
TEST(DataInvoiceTest, RealSamplesAsPrinted) {
  const char* env = std::getenv("TALLYBOX_OFD_SAMPLES");
  const fs::path dir = env != nullptr ? fs::path(env) : fs::path("/work/shared/samples/ofd");
  if (!fs::exists(dir / "einvoice_2024_suwell.ofd")) GTEST_SKIP() << "no OFD samples at " << dir;
  const struct {
    const char* file;
    const char* number;
    const char* date;
    double total;
    const char* seller;
  } samples[] = {
      {"einvoice_2024_suwell.ofd", "24112000000048542163", "2024-05-28", 4449.00,
       "北京互联三六五科技有限公司"},
      {"einvoice_2020_attached_xml.ofd", "12235358", "2020-08-05", 10600.00, "财天下科技有限公司"},
  };
  for (const auto& s : samples) {
    InvoiceInfo info;
    ASSERT_TRUE(recognizeOFDInvoice(slurp(dir / s.file), "zh", &info)) << s.file;
    EXPECT_EQ(info.InvoiceNo, s.number) << s.file;
    EXPECT_EQ(info.Date, s.date) << s.file;
    EXPECT_DOUBLE_EQ(info.Amount, s.total) << s.file;
    EXPECT_EQ(info.Seller, s.seller) << s.file;
  }
}

class TwinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::MutexLock lock(core::state.mu);
    core::state.Lang = "zh";
    core::state.OutputDir = archive();
    core::state.Count = 0;
    core::state.DupCount = 0;
    core::state.TotalAmount = 0;
    core::state.rawLogs.clear();
    core::state.Logs.clear();
    core::state.SeenNos.clear();
    core::state.Processing.clear();
  }

  std::string archive() const { return dir_ / "archive"; }
  std::string put(const std::string& fixture, const std::string& as) const {
    fs::create_directories(dir_.path() / "watch");
    const std::string to = dir_ / ("watch/" + as);
    fs::copy_file(kOFDFixtures / fixture, u8(to), fs::copy_options::overwrite_existing);
    return to;
  }
  uint32_t ledgerRows() const {
    core::Result<xlsx::Workbook> wb =
        xlsx::Workbook::open(archive() + "/2024-05_报销汇总台账.xlsx");
    if (!wb.ok()) return 0;
    const core::Result<uint32_t> rows = wb.value().rowCount("Sheet1");
    return rows.ok() ? rows.value() - 1 : 0;
  }

  ScratchDir dir_;
};

const char* const kStem =
    "2024-05-06_上海市静安区星河信息技术有限公司_1272.00_24312000000077778888";

// One invoice as PDF, OFD and XML: three files under one stem in one
// folder, one count, one ledger row; the same format again is a duplicate.
TEST_F(TwinsTest, TripleIsOneInvoiceWithThreeFiles) {
  for (const char* ext : {".ofd", ".pdf", ".xml"}) {
    const std::string name = std::string("triple_invoice") + ext;
    processPDF(put(name, std::string("download") + ext));
  }
  const fs::path folder = u8(archive() + "/2024-05/通信云服务");
  for (const char* ext : {".ofd", ".pdf", ".xml"}) {
    EXPECT_TRUE(fs::exists(folder / u8(std::string(kStem) + ext))) << ext;
  }
  EXPECT_EQ(ledgerRows(), 1u);
  {
    core::MutexLock lock(core::state.mu);
    EXPECT_EQ(core::state.Count, 1);
    EXPECT_EQ(core::state.DupCount, 0);
    ASSERT_EQ(core::state.rawLogs.size(), 3u);
    EXPECT_NE(core::state.rawLogs[1].En.find("Filed beside its twin"), std::string::npos);
    EXPECT_NE(core::state.rawLogs[2].En.find(std::string(kStem) + ".xml"), std::string::npos);
  }
  const std::string again = put("triple_invoice.ofd", "again.OFD");
  processPDF(again);
  EXPECT_TRUE(fs::exists(u8(again)));
  core::MutexLock lock(core::state.mu);
  EXPECT_EQ(core::state.DupCount, 1);
  EXPECT_EQ(core::state.Count, 1);
}

// After a restart the archive names of all three formats register their
// number, and a format not yet archived still goes beside the others.
TEST_F(TwinsTest, RebuildKnowsEveryFormat) {
  const fs::path folder = u8(archive() + "/2024-05/通信云服务");
  fs::create_directories(folder);
  fs::copy_file(kOFDFixtures / "triple_invoice.ofd", folder / u8(std::string(kStem) + ".ofd"));
  std::ofstream(folder / u8("2024-01-02_甲_1.00_87654321.xml")) << "x";
  std::ofstream(folder / u8("2024-01-02_乙_1.00_76543210.XML")) << "x";
  {
    core::MutexLock lock(core::state.mu);
    beginRegistryRebuildLocked();
  }
  loadExistingRecords(archive());
  {
    core::MutexLock lock(core::state.mu);
    EXPECT_EQ(core::state.SeenNos.count("24312000000077778888"), 1u);
    EXPECT_EQ(core::state.SeenNos.count("87654321"), 1u);
    EXPECT_EQ(core::state.SeenNos.count("76543210"), 0u);
  }
  processPDF(put("triple_invoice.xml", "a.xml"));
  processPDF(put("triple_invoice.ofd", "b.ofd"));
  EXPECT_TRUE(fs::exists(folder / u8(std::string(kStem) + ".xml")));
  EXPECT_TRUE(fs::exists(dir_ / "watch/b.ofd"));
  core::MutexLock lock(core::state.mu);
  EXPECT_EQ(core::state.Count, 0);
  EXPECT_EQ(core::state.DupCount, 1);
}

}  // namespace
}  // namespace tallybox::invoice
