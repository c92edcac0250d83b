// The pipeline over the producer fixtures of tests/fixtures, against the
// fields their manifest says each one carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/app_state.h"
#include "common/native_path.h"
#include "core/state.h"
#include "invoice/archive.h"
#include "invoice/pipeline.h"
#include "invoice/qr_code.h"
#include "invoice/recognition.h"
#include "pdf/extract.h"
#include "product_run.h"
#include "scratch_dir.h"

namespace tallybox::invoice {
namespace {

using tallybox::testutil::u8;

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(TALLYBOX_SOURCE_DIR) / "tests" / "fixtures";

nlohmann::json manifest() {
  std::ifstream in(kFixtures / "manifest.json");
  return nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
}

// The fixtures that our recognition rules are built for: a "发票号码"
// label and a seller with a Chinese name (a company, a magazine, a person).
bool isChineseEInvoice(const nlohmann::json& f) {
  if (!f.contains("invoice") || !f.contains("lines")) return false;
  bool label = false;
  for (const auto& line : f["lines"]) {
    label = label || line.get<std::string>().find("发票号码") != std::string::npos;
  }
  const std::string seller = f["invoice"].value("seller", "");
  return label && std::any_of(seller.begin(), seller.end(), [](char c) { return c & 0x80; });
}

class FixturePipelineTest : public ::testing::Test {
 protected:
  void reset(const std::string& outputDir, const std::string& lang = "zh") {
    testutil::resetAppState("", outputDir, lang);
  }
  testing::ScratchDir dir_;
};

// The folder of a category in a language, from its English label.
std::string categoryFolder(const std::string& english, const std::string& lang) {
  if (lang == "en") return english;
  for (const auto& [en, zh] : {std::pair{"Dining", "餐饮招待"},
                               {"Transport", "交通差旅"},
                               {"Hotel", "酒店住宿"},
                               {"Cloud-IT", "通信云服务"},
                               {"General-Office", "其他办公"}}) {
    if (english == en) return zh;
  }
  return "<no such category: " + english + ">";
}

// Every Chinese e-invoice fixture, whatever order its producer drew it in,
// is filed under its real number, issue date, total and seller, in the
// category folder a person would choose, in either language; a second copy
// is blocked as a duplicate. For the fixtures drawn template first the
// content order alone gets some of these wrong.
TEST_F(FixturePipelineTest, EInvoicesFiledUnderTheirRealFields) {
  const nlohmann::json m = manifest();
  ASSERT_TRUE(m.is_object() && m.contains("fixtures")) << "no readable manifest";
  int checked = 0;
  std::vector<std::pair<std::string, std::string>> runs;  // (language, file)
  for (const char* lang : {"zh", "en"}) {
    for (const auto& [file, f] : m["fixtures"].items()) {
      if (isChineseEInvoice(f)) runs.emplace_back(lang, file);
    }
  }
  for (const auto& [lang, file] : runs) {
    const nlohmann::json& f = m["fixtures"][file];
    SCOPED_TRACE(file + " in " + lang);
    ++checked;
    const std::string root = dir_ / ("archive-" + lang + "-" + file);
    reset(root, lang);
    const nlohmann::json& want = f["invoice"];
    InvoiceInfo expected;
    expected.Date = want["date"].get<std::string>();
    expected.Seller = want["seller"].get<std::string>();
    expected.Amount = want["total"].get<double>();
    expected.InvoiceNo = want["number"].get<std::string>();
    const std::string name = archiveName(expected);
    const std::string category = categoryFolder(want["category"].get<std::string>(), lang);

    const std::string path = dir_ / ("watch/" + file);
    fs::create_directories(fs::path(path).parent_path());
    fs::remove(u8(path));  // mingw's libstdc++ does not overwrite
    fs::copy_file(kFixtures / file, u8(path));

    const core::Result<pdf::DocumentText> texts = pdf::extractPDFTexts(path);
    ASSERT_TRUE(texts.ok()) << texts.error();
    const InvoiceInfo content = recognizeInvoiceText(texts.value().contentOrder, lang).info;
    std::printf("  %-34s content order alone: %s | %s | %.2f | %s\n", file.c_str(),
                content.InvoiceNo.c_str(), content.Date.c_str(), content.Amount,
                content.Seller.c_str());
    const std::string layout = f.value("layout", "");
    if (layout.find("reading order") == std::string::npos) {
      EXPECT_FALSE(content.InvoiceNo == expected.InvoiceNo && content.Date == expected.Date &&
                   content.Amount == expected.Amount)
          << "content order alone already gets every field right";
    }

    testing::runAsProduct(path);
    EXPECT_FALSE(fs::exists(u8(path)));
    int found = 0;
    for (const auto& entry : fs::recursive_directory_iterator(u8(root))) {
      if (entry.path().filename() == u8(name) &&
          entry.path().parent_path().filename() == u8(category) &&
          entry.path().parent_path().parent_path().filename() == expected.Date.substr(0, 7)) {
        ++found;
      }
    }
    EXPECT_EQ(found, 1) << "not filed as " << category << "/" << name;

    fs::copy_file(kFixtures / file, u8(path));
    testing::runAsProduct(path);
    EXPECT_TRUE(fs::exists(u8(path)));
    core::MutexLock lock(core::state.mu);
    EXPECT_EQ(core::state.Count, 1);
    EXPECT_EQ(core::state.DupCount, 1);
    EXPECT_DOUBLE_EQ(core::state.TotalAmount, expected.Amount);
  }
  EXPECT_GE(checked, 10);
}

// A fixture that cannot be opened (a user password) stays where it is, and
// nothing is logged or counted.
TEST_F(FixturePipelineTest, UnreadableFixturesStaySilently) {
  const nlohmann::json m = manifest();
  ASSERT_TRUE(m.is_object() && m.contains("fixtures"));
  for (const auto& [file, f] : m["fixtures"].items()) {
    if (f.contains("invoice")) continue;
    SCOPED_TRACE(file);
    reset(dir_ / "archive");
    const std::string path = dir_ / ("watch/" + file);
    fs::create_directories(fs::path(path).parent_path());
    fs::remove(u8(path));  // mingw's libstdc++ does not overwrite
    fs::copy_file(kFixtures / file, u8(path));
    testing::runAsProduct(path);
    EXPECT_TRUE(fs::exists(u8(path)));
    core::MutexLock lock(core::state.mu);
    EXPECT_TRUE(core::state.rawLogs.empty());
    EXPECT_EQ(core::state.Count + core::state.DupCount, 0);
  }
}

// The fixtures with the invoice's own QR code, each filed as the code and
// its text together say: under the code's number and date, with the text's
// total or else the code's amount before tax. The log says "Please check"
// exactly when the code overruled the text (with both values) or supplied
// the total, and stays quiet when the code confirms the text or is a link.
TEST_F(FixturePipelineTest, QRCodeFixturesFiledByTheirCode) {
  if (!qrCodeReaderBuiltIn()) GTEST_SKIP() << "this build reads no QR codes";
  std::ifstream in(kFixtures / "qr" / "manifest.json");
  const nlohmann::json m = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(m.is_object() && m.contains("fixtures")) << "no readable qr/manifest.json";
  for (const auto& [file, f] : m["fixtures"].items()) {
    SCOPED_TRACE(file);
    const std::string root = dir_ / ("archive-" + file);
    reset(root);
    const nlohmann::json& filed = f["filed"];
    InvoiceInfo expected;
    expected.InvoiceNo = filed["number"].get<std::string>();
    expected.Date = filed["date"].get<std::string>();
    expected.Amount = filed["total"].get<double>();
    expected.Seller = filed["seller"].is_null() ? "未知销售方" : filed["seller"].get<std::string>();
    const std::string name = archiveName(expected);

    const std::string path = dir_ / ("watch/" + file);
    fs::create_directories(fs::path(path).parent_path());
    fs::remove(u8(path));  // mingw's libstdc++ does not overwrite
    fs::copy_file(kFixtures / "qr" / file, u8(path));
    testing::runAsProduct(path);
    EXPECT_FALSE(fs::exists(u8(path)));
    int found = 0;
    for (const auto& entry : fs::recursive_directory_iterator(u8(root))) {
      if (entry.path().filename() == u8(name) &&
          entry.path().parent_path().parent_path().filename() == expected.Date.substr(0, 7)) {
        ++found;
      }
    }
    EXPECT_EQ(found, 1) << "not filed as " << name;

    const nlohmann::json& check = f["check"];
    const std::string textNumber = check.value("textNumber", "");
    const std::string textDate = check.value("textDate", "");
    core::MutexLock lock(core::state.mu);
    EXPECT_EQ(core::state.Count, 1);
    std::vector<core::LogEntry> warnings;
    for (const core::LogEntry& e : core::state.rawLogs) {
      if (e.Level == "WARN") warnings.push_back(e);
    }
    const size_t wantWarnings = (textNumber.empty() && textDate.empty() ? 0 : 1) +
                                (check.value("amountFromCode", false) ? 1 : 0);
    ASSERT_EQ(warnings.size(), wantWarnings);
    for (const core::LogEntry& e : warnings) {
      EXPECT_NE(e.Zh.find("请核对 [" + file + "]"), std::string::npos) << e.Zh;
      EXPECT_NE(e.En.find("Please check [" + file + "]"), std::string::npos) << e.En;
    }
    if (!textNumber.empty()) {
      EXPECT_NE(warnings[0].En.find("No: text " + textNumber + " / code " + expected.InvoiceNo),
                std::string::npos)
          << warnings[0].En;
      EXPECT_NE(warnings[0].Zh.find("号码: 文字 " + textNumber + " / 二维码 " + expected.InvoiceNo),
                std::string::npos)
          << warnings[0].Zh;
    }
    if (!textDate.empty()) {
      EXPECT_NE(warnings[0].En.find("Date: text " + textDate + " / code " + expected.Date),
                std::string::npos)
          << warnings[0].En;
    }
    if (check.value("amountFromCode", false)) {
      EXPECT_NE(warnings.back().En.find("amount before tax ¥" + formatAmount(expected.Amount)),
                std::string::npos)
          << warnings.back().En;
    }
  }
}

}  // namespace
}  // namespace tallybox::invoice
