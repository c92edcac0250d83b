// Recognition of OCR text: short strings with the mistakes Tesseract makes,
// the texts Tesseract gave for degraded renders of the fixture invoices
// and receipts (tests/fixtures/ocr, made by make_ocr_texts.py), and the
// invoice's QR code laid over a scanned reading.
#include "invoice/scanned_recognition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/clock.h"

namespace tallybox::invoice {
namespace {

namespace fs = std::filesystem;

constexpr Reading kNone = Reading::kNone;
constexpr Reading kRepaired = Reading::kRepaired;
constexpr Reading kClean = Reading::kClean;
constexpr Reading kConfirmed = Reading::kConfirmed;

// One field of a case: its reading, and the value when read.
struct Expect {
  Reading reading;
  const char* value = nullptr;  // unchecked when kNone
};

struct NoisyCase {
  const char* name;
  const char* text;
  Expect number, date, total, seller;
};

const NoisyCase kNoisyCases[] = {
    // Labels misread, dropped or spaced; figures with letters, blanks and
    // full-width digits.
    {"CleanLabels",
     "发票号码: 36728104\n开票日期: 2024年06月28日",
     {kClean, "36728104"},
     {kClean, "2024-06-28"},
     {kNone},
     {kNone}},
    {"GarbledLabels",
     "发柔号码 : 36728104\n开术日期 : 2024年06月28日",
     {kRepaired, "36728104"},
     {kClean, "2024-06-28"},
     {kNone},
     {kNone}},
    {"LabelFirstCharacterLost",
     "票号码 : 36728104\n票日期 : 2024年O6月28晶",
     {kRepaired, "36728104"},
     {kRepaired, "2024-06-28"},
     {kNone},
     {kNone}},
    {"LettersAndBlanksInNumber",
     "发票号码 : 3672 81O4",
     {kRepaired, "36728104"},
     {kNone},
     {kNone},
     {kNone}},
    {"FullWidthDigits",
     "发票号码：３６７２８１０４\n开票日期：２０２４年０６月２８日",
     {kClean, "36728104"},
     {kClean, "2024-06-28"},
     {kNone},
     {kNone}},
    {"ValueOnNextLine",
     "发票号码 :\n24312000000087654321\n开票日期 :\n2024年07月08日",
     {kRepaired, "24312000000087654321"},
     {kClean, "2024-07-08"},
     {kNone},
     {kNone}},
    {"AmbiguousLabelWithCodeLength", "发票柔码 : 032001900211", {kNone}, {kNone}, {kNone}, {kNone}},
    {"AmbiguousLabelWithNumberLength",
     "发票柔码 : 36728104",
     {kRepaired, "36728104"},
     {kNone},
     {kNone},
     {kNone}},
    {"CodeIsNoNumber", "发票代码 : 032001900211", {kNone}, {kNone}, {kNone}, {kNone}},
    {"NumberPrintedTwice",
     "No 36728104\n发票号码 : 36728104",
     {kConfirmed, "36728104"},
     {kNone},
     {kNone},
     {kNone}},
    {"DateReadTwice",
     "开票日期 2024年06月28日\n日期 2024-06-28",
     {kNone},
     {kConfirmed, "2024-06-28"},
     {kNone},
     {kNone}},
    {"PackedDateBehindLabel",
     "日期 20240628",
     {kNone},
     {kRepaired, "2024-06-28"},
     {kNone},
     {kNone}},
    {"YearLedNumberWithoutLabel",
     "24312000000087654321\n开票日期 : 2024年07月08日",
     {kRepaired, "24312000000087654321"},
     {kClean, "2024-07-08"},
     {kNone},
     {kNone}},

    // The total: a sign misread, the point lost, and the second readings.
    {"CapitalAgreesWithMisreadSign",
     "价税合计(大写) 贰佰陆拾肆圆整 (小写) 茸264.00",
     {kNone},
     {kNone},
     {kConfirmed, "264"},
     {kNone}},
    {"CapitalAgreesWithLostPoint",
     "价税合计(大与) ⊗贰佰陆拾肆圆整 (小写) ¥ 26400",
     {kNone},
     {kNone},
     {kConfirmed, "264"},
     {kNone}},
    {"SumAgrees",
     "合 计 ¥ 233.63 ¥ 30.37\n价税合计(大写) SASS (小写) Y264.00",
     {kNone},
     {kNone},
     {kConfirmed, "264"},
     {kNone}},
    {"SumOfLostPointsAgrees",
     "合计 ¥ 9434 ¥ 566\nHRA (AS) Baw (小写) ¥ 100.00",
     {kNone},
     {kNone},
     {kConfirmed, "100"},
     {kNone}},
    {"SumSplitFromItsLabel",
     "¥300.00    ¥18.00\n\n合计\n\n(小写) Y318.00",
     {kNone},
     {kNone},
     {kConfirmed, "318"},
     {kNone}},
    {"TaxFreeRow",
     "合计 ¥ 240.00 ***\n价税合计(大写) 贰佰肆拾圆整",
     {kNone},
     {kNone},
     {kConfirmed, "240"},
     {kNone}},
    {"DisagreeingReadingsConfirmNothing",
     "价税合计(大写) 叁佰圆整 (小写) ¥318.00",
     {kNone},
     {kNone},
     {kClean, "318"},
     {kNone}},
    {"CapitalAlone", "价税合计(大写) 贰佰陆拾肆圆整", {kNone}, {kNone}, {kClean, "264"}, {kNone}},
    {"CapitalTailOfAMisreadAmount",
     "价税合计 (AS) 0傅什人参佰玖拾玖圆整",
     {kNone},
     {kNone},
     {kRepaired, "399"},
     {kNone}},
    {"LowerCaseLabelLost",
     "PRAT (KS) SRSA (ANS) ¥ 31860",
     {kNone},
     {kNone},
     {kRepaired, "318.6"},
     {kNone}},
    {"CommaForPoint", "金额 35,00元", {kNone}, {kNone}, {kRepaired, "35"}, {kNone}},

    // The seller behind broken name labels or a receipt's own label.
    {"NameLabelsMended",
     "名 Rm : 北京市朝阳区恒远科技有限公司\n纳税人识别号: 91110105MA0XXXXX1U\n"
     "销 ae 称 : 北京星辰商贸有限公司",
     {kNone},
     {kNone},
     {kNone},
     {kRepaired, "北京星辰商贸有限公司"}},
    {"SemicolonForColon",
     "购买方 名称 : 广州市天河区恒信咨询有限公司\n"
     "销售方 名称 ; 深圳市南山区福田办公用品有限公司",
     {kNone},
     {kNone},
     {kNone},
     {kRepaired, "深圳市南山区福田办公用品有限公司"}},
    {"SellerBlockAsPrinted",
     "购买方信息 名称: 南京市鼓楼区博远科技有限公司 "
     "销售方信息 名称: 上海市徐汇区锦程酒店管理有限公司",
     {kNone},
     {kNone},
     {kNone},
     {kClean, "上海市徐汇区锦程酒店管理有限公司"}},
    {"SellerUnitLabel",
     "销货单位名称: 上海示例汽车销售有限公司\n价税合计 ⊗贰拾万圆整 小写 ¥200000.00",
     {kNone},
     {kNone},
     {kConfirmed, "200000"},
     {kClean, "上海示例汽车销售有限公司"}},
    {"PayeeOfARollReceipt",
     "收款单位: 北京示例餐饮有限公司\n机打号码 02345678\n发票号码 02345678",
     {kConfirmed, "02345678"},
     {kNone},
     {kNone},
     {kClean, "北京示例餐饮有限公司"}},
    {"CompanyNameWithoutLabel",
     "北京示例出租汽车有限公司\n发票号码 32651489",
     {kClean, "32651489"},
     {kNone},
     {kNone},
     {kRepaired, "北京示例出租汽车有限公司"}},
};

void expectField(const char* name, const char* field, const Expect& e, Reading got,
                 const std::string& value) {
  EXPECT_EQ(readingName(got), readingName(e.reading)) << name << " " << field << " " << value;
  if (e.reading != kNone && e.value != nullptr) {
    EXPECT_EQ(value, e.value) << name << " " << field;
  }
}

std::string amountText(double amount) {
  std::ostringstream out;
  out << amount;
  return out.str();
}

void expectScan(const char* name, const ScannedInvoice& s, const Expect& number, const Expect& date,
                const Expect& total, const Expect& seller) {
  expectField(name, "number", number, s.number, s.info.InvoiceNo);
  expectField(name, "date", date, s.date, s.info.Date);
  expectField(name, "total", total, s.total, amountText(s.info.Amount));
  expectField(name, "seller", seller, s.seller, s.info.Seller);
}

TEST(ScannedRecognitionTest, NoisyStrings) {
  for (const NoisyCase& c : kNoisyCases) {
    expectScan(c.name, recognizeScannedText(c.text, "zh"), c.number, c.date, c.total, c.seller);
  }
}

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ScannedRecognitionTest, HostileTextsEndWithSaneReadings) {
  // Long lines of labels and figures, endless numerals and digits, invalid
  // UTF-8: each is read through, in time that grows with its length only.
  const std::string texts[] = {
      repeat("发票号码 发柔号码 ¥1.00 名 称 : 甲乙公司 ", 5000),
      repeat("壹", 50000) + "圆整",
      repeat("9", 100000),
      repeat("2024年", 20000),
      repeat("\xFF\xFE\xE5\x8F", 20000),
      repeat("合计 ¥1.00 ¥2.00\n价税合计\n", 5000),
  };
  for (const std::string& text : texts) {
    const ScannedInvoice s = recognizeScannedText(text, "zh");
    EXPECT_GE(s.info.Amount, 0) << text.substr(0, 30);
    EXPECT_LE(s.info.InvoiceNo.size(), 20u) << text.substr(0, 30);
  }
}

TEST(ScannedRecognitionTest, FieldsNotReadHoldTheDefaults) {
  const ScannedInvoice s = recognizeScannedText("", "en");
  EXPECT_EQ(s.info.InvoiceNo.rfind("INV", 0), 0u);
  EXPECT_EQ(s.info.Date, core::formatDate(core::localNow()));
  EXPECT_EQ(s.info.Amount, 0);
  EXPECT_EQ(s.info.Seller, "Unknown-Seller");
  EXPECT_EQ(s.info.Category, "General-Office");
  EXPECT_FALSE(s.invoiceWords);
}

struct KindCase {
  const char* name;
  const char* text;
  PaperKind kind;
  Expect number, date, total, seller;
  const char* category;
};

const KindCase kKindCases[] = {
    {"TrainTicket",
     "B069016 检票:A12\n北京南 站 G101 上海虹桥 站\n2024年03月15日 08:30开 05车12F号\n"
     "¥553.07 网 二等座\n限乘当日当次车\n21049301130312B069016 北京南售",
     PaperKind::kTrainTicket,
     {kConfirmed, "B069016"},
     {kClean, "2024-03-15"},
     {kRepaired, "553"},
     {kClean, "中国铁路"},
     "交通差旅"},
    {"TrainTicketSerialOnlyInTheCodeLine",
     "8O69016\n2024年03月15日 08:30开 05车12F号\n¥553.0元 二等座\n中国铁路祝您旅途愉快\n"
     "21049301130312B069016 北京南售",
     PaperKind::kTrainTicket,
     {kClean, "B069016"},
     {kClean, "2024-03-15"},
     {kClean, "553"},
     {kClean, "中国铁路"},
     "交通差旅"},
    {"TaxiReceipt",
     "北京市出租汽车专用发票\n发票代码 111002281071\n发票号码 32651489\n车号 京B.T1234\n"
     "日期 2024-05-03\n上车 08:12\n下车 08:40\n单价 2.30元\n里程 10.5km\n金额 35.00元",
     PaperKind::kTaxiReceipt,
     {kClean, "32651489"},
     {kClean, "2024-05-03"},
     {kClean, "35"},
     {kNone},
     "交通差旅"},
    {"QuotaInvoice",
     "北京市通用定额发票\n发票代码 111001871001 发票号码 02345678\n贰拾元\n"
     "国家税务总局北京市税务局监制",
     PaperKind::kQuotaInvoice,
     {kClean, "02345678"},
     {kNone},
     {kClean, "20"},
     {kNone},
     "其他办公"},
};

TEST(ScannedRecognitionTest, PaperKinds) {
  for (const KindCase& c : kKindCases) {
    const ScannedInvoice s = recognizeScannedText(c.text, "zh");
    EXPECT_EQ(static_cast<int>(s.kind), static_cast<int>(c.kind)) << c.name;
    EXPECT_TRUE(s.invoiceWords) << c.name;
    EXPECT_EQ(s.info.Category, c.category) << c.name;
    expectScan(c.name, s, c.number, c.date, c.total, c.seller);
  }
}

TEST(ScannedRecognitionTest, OnlyInvoicesNameThemselves) {
  for (const char* text : {
           "欢迎光临\n北京市朝阳区 停车场 出口\n2024年05月03日 08:30\n¥10.00",
           "SHANGHAI 2024-05-03\nNo smoking",
           "合计 ¥35.00\n价税合计 谢谢惠顾",
       }) {
    EXPECT_FALSE(recognizeScannedText(text, "zh").invoiceWords) << text;
  }
  for (const char* text : {
           "增值税电子普通发票",
           "INVOICE",
           "发柔号码 : 36728104\n开术日期 : 2024年06月28日",
       }) {
    EXPECT_TRUE(recognizeScannedText(text, "zh").invoiceWords) << text;
  }
}

TEST(ScannedRecognitionTest, CodeOverScan) {
  const char* text =
      "发票号码 : 35728104\n开票日期 : 2024年06月26晶\n合 计 ¥ 28195 ¥ 36.65\n"
      "价税合计 (KS) SRSA (小写) ¥ 31860\n";
  ScannedInvoice s = recognizeScannedText(text, "zh");
  EXPECT_EQ(s.total, kConfirmed);
  EXPECT_EQ(s.amountBeforeTaxFen, 28195);
  EXPECT_EQ(s.taxFen, 3665);

  InvoiceCode code;
  code.number = "36728104";
  code.date = "2024-06-28";
  code.amountBeforeTax = 281.95;
  applyCodeToScan(code, &s);
  EXPECT_EQ(s.info.InvoiceNo, "36728104");
  EXPECT_EQ(s.info.QRCode.textNumber, "35728104");
  EXPECT_EQ(s.number, Reading::kCode);
  EXPECT_EQ(s.info.Date, "2024-06-28");
  EXPECT_EQ(s.info.QRCode.textDate, "2024-06-26");
  EXPECT_EQ(s.date, Reading::kCode);
  EXPECT_EQ(s.info.Amount, 318.6);
  EXPECT_FALSE(needsCheck(s.number) || needsCheck(s.date) || needsCheck(s.total));
}

TEST(ScannedRecognitionTest, CodeConfirmsALoneTotalWithTheTaxRead) {
  // The lower-case figure only, and the tax of the row beside a misread
  // amount before tax: the code's amount before tax completes the sum.
  ScannedInvoice s = recognizeScannedText("合计 ¥ 2B1.9S ¥ 36.65\n(小写) ¥ 318.60\n", "zh");
  EXPECT_EQ(s.total, kClean);
  InvoiceCode code;
  code.number = "36728104";
  code.date = "1980-01-01";  // no date an invoice bears: the text's stands
  code.amountBeforeTax = 281.95;
  applyCodeToScan(code, &s);
  EXPECT_EQ(s.total, kConfirmed);
  EXPECT_EQ(s.date, kNone);
  EXPECT_FALSE(s.info.QRCode.dateFromCode);
}

TEST(ScannedRecognitionTest, CodeGivesTheTotalNoReadingHad) {
  ScannedInvoice s = recognizeScannedText("发票号码 : 36728104\n", "zh");
  InvoiceCode code;
  code.number = "36728104";
  code.date = "2024-06-28";
  code.amountBeforeTax = 281.95;
  applyCodeToScan(code, &s);
  EXPECT_EQ(s.info.Amount, 281.95);
  EXPECT_TRUE(s.info.QRCode.amountFromCode);
  EXPECT_TRUE(s.info.QRCode.needsLook());
  EXPECT_EQ(s.total, kNone);
  EXPECT_TRUE(s.info.QRCode.dateFromCode);
  EXPECT_EQ(s.date, Reading::kCode);
}

// The OCR texts of tests/fixtures/ocr: what each field's reading must be.
// A reading other than none holds the value the source prints, unless
// marked misread: Tesseract itself gave another value (a 6 for an 8), which
// then must not be confirmed.
struct TextCase {
  const char* file;
  Reading number, date, total, seller;
  const char* misread = "";  // fields whose OCR text holds a wrong value
};

const TextCase kTextCases[] = {
    {"seller_older_gongsi_150dpi_psm6.txt", kClean, kRepaired, kRepaired, kClean, "number date"},
    {"seller_older_split_300dpi_psm3.txt", kClean, kClean, kConfirmed, kRepaired, "seller"},
    {"einvoice_20digit_200dpi_psm4.txt", kRepaired, kClean, kConfirmed, kClean},
    {"chromium_invoice_300dpi_psm6.txt", kClean, kClean, kNone, kNone},
    {"seller_digital_magazine_200dpi_psm6.txt", kClean, kClean, kClean, kClean, "number"},
    {"einvoice_8digit_150dpi_psm4.txt", kClean, kNone, kConfirmed, kRepaired},
    {"train_ticket_300dpi_psm6.txt", kConfirmed, kNone, kRepaired, kClean},
    {"train_ticket_200dpi_psm3.txt", kConfirmed, kClean, kRepaired, kClean},
    {"taxi_receipt_300dpi_psm4.txt", kRepaired, kClean, kClean, kRepaired},
    {"quota_invoice_200dpi_psm6.txt", kClean, kNone, kNone, kNone},
};

const fs::path kOCRTexts = fs::path(TALLYBOX_SOURCE_DIR) / "tests" / "fixtures" / "ocr";

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void expectTextField(const TextCase& c, const char* field, Reading want, Reading got,
                     const nlohmann::json& truth, const std::string& value) {
  EXPECT_EQ(readingName(got), readingName(want)) << c.file << " " << field << " " << value;
  if (got == kNone || truth.is_null()) return;
  const bool misread = std::string_view(c.misread).find(field) != std::string_view::npos;
  const std::string expected =
      truth.is_number() ? amountText(truth.get<double>()) : truth.get<std::string>();
  if (misread) {
    EXPECT_NE(value, expected) << c.file << " " << field;
    EXPECT_TRUE(needsCheck(got)) << c.file << " " << field;
  } else {
    EXPECT_EQ(value, expected) << c.file << " " << field;
  }
}

TEST(ScannedRecognitionTest, OCRTextsOfDegradedRenders) {
  const nlohmann::json manifest =
      nlohmann::json::parse(readFile(kOCRTexts / "manifest.json"), nullptr, false);
  ASSERT_FALSE(manifest.is_discarded());
  const nlohmann::json& texts = manifest["texts"];
  ASSERT_EQ(texts.size(), std::size(kTextCases));
  for (const TextCase& c : kTextCases) {
    ASSERT_TRUE(texts.contains(c.file)) << c.file;
    const nlohmann::json& truth = texts[c.file]["invoice"];
    const ScannedInvoice s = recognizeScannedText(readFile(kOCRTexts / c.file), "zh");
    EXPECT_TRUE(s.invoiceWords) << c.file;
    expectTextField(c, "number", c.number, s.number, truth["number"], s.info.InvoiceNo);
    expectTextField(c, "date", c.date, s.date, truth["date"], s.info.Date);
    expectTextField(c, "total", c.total, s.total, truth["total"], amountText(s.info.Amount));
    expectTextField(c, "seller", c.seller, s.seller, truth["seller"], s.info.Seller);
  }
}

}  // namespace
}  // namespace tallybox::invoice
