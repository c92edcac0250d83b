#include "invoice/field_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallybox::invoice {
namespace {

// One recognised text: which fields its recognisers found, and the values.
struct Side {
  const char* invoiceNo;  // nullptr: not found (the fallback stands)
  const char* date;       // nullptr: not found (today stands)
  double amount;          // 0: no yuan-marked amount
  const char* seller;     // nullptr: not found (the default stands)
};

RecognizedInvoice recognized(const Side& s, const char* fallbackNo, const char* category) {
  RecognizedInvoice r;
  r.info.InvoiceNo = s.invoiceNo ? s.invoiceNo : fallbackNo;
  r.info.Date = s.date ? s.date : "2030-01-01";
  r.info.YearMonth = r.info.Date.substr(0, 7);
  r.info.Amount = s.amount;
  r.info.Seller = s.seller ? s.seller : "未知销售方";
  r.info.Category = category;
  r.numberFound = s.invoiceNo != nullptr;
  r.dateFound = s.date != nullptr;
  r.amountFound = s.amount > 0;
  r.sellerFound = s.seller != nullptr;
  return r;
}

struct MergeCase {
  const char* name;
  Side content;
  Side reading;
  const char* readingText;
  const char* invoiceNo;
  const char* date;
  double amount;
  const char* seller;
};

const MergeCase kMergeCases[] = {
    {"ReadingOrderWinsWhereFound",
     {"11111111", "2024-01-02", 6, "甲乙有限公司"},
     {"22222222", "2024-05-03", 106, "丙丁有限公司"},
     "",
     "22222222",
     "2024-05-03",
     106,
     "甲乙有限公司"},
    {"ContentOrderWhereReadingFoundNothing",
     {"11111111", "2024-01-02", 6, "甲乙有限公司"},
     {nullptr, nullptr, 0, nullptr},
     "（小写）999.00",
     "11111111",
     "2024-01-02",
     6,
     "甲乙有限公司"},
    {"FallbacksOfContentOrderStand",
     {nullptr, nullptr, 0, nullptr},
     {nullptr, nullptr, 0, nullptr},
     "",
     "INV123",
     "2030-01-01",
     0,
     "未知销售方"},
    {"SellerFromReadingOrderWhenContentHasNone",
     {nullptr, nullptr, 0, nullptr},
     {nullptr, nullptr, 0, "丙丁有限公司"},
     "",
     "INV123",
     "2030-01-01",
     0,
     "丙丁有限公司"},
    {"BareTotalAfterLowerCaseLabel",
     {nullptr, nullptr, 0, nullptr},
     {nullptr, nullptr, 0, nullptr},
     "价税合计 (小写) 314.00\n",
     "INV123",
     "2030-01-01",
     314,
     "未知销售方"},
    {"BareTotalFullWidthParenAndColon",
     {nullptr, nullptr, 0, nullptr},
     {nullptr, nullptr, 0, nullptr},
     "（小写）：1 234.56",
     "INV123",
     "2030-01-01",
     1234.56,
     "未知销售方"},
    {"BareTotalAsciiColon",
     {nullptr, nullptr, 0, nullptr},
     {nullptr, nullptr, 0, nullptr},
     "小写:88.80",
     "INV123",
     "2030-01-01",
     88.8,
     "未知销售方"},
    {"BareTotalNeedsExactlyTwoDecimals",
     {nullptr, nullptr, 0, nullptr},
     {nullptr, nullptr, 0, nullptr},
     "(小写)314.0 (小写)12.345 (小写)314",
     "INV123",
     "2030-01-01",
     0,
     "未知销售方"},
    {"BareTotalMustFollowLabelDirectly",
     {nullptr, nullptr, 0, nullptr},
     {nullptr, nullptr, 0, nullptr},
     "(小写)共314.00",
     "INV123",
     "2030-01-01",
     0,
     "未知销售方"},
    {"BareTotalLargestOfSeveral",
     {nullptr, nullptr, 0, nullptr},
     {nullptr, nullptr, 0, nullptr},
     "(小写)12.00 (小写)314.00 (小写)5.00",
     "INV123",
     "2030-01-01",
     314,
     "未知销售方"},
    {"YuanAmountInReadingOrderBeatsBareTotal",
     {nullptr, nullptr, 0, nullptr},
     {nullptr, nullptr, 50, nullptr},
     "(小写)314.00",
     "INV123",
     "2030-01-01",
     50,
     "未知销售方"},
    {"YuanAmountInContentOrderBeatsBareTotal",
     {nullptr, nullptr, 6, nullptr},
     {nullptr, nullptr, 0, nullptr},
     "(小写)314.00",
     "INV123",
     "2030-01-01",
     6,
     "未知销售方"},
};

class FieldMergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(FieldMergeTest, Fields) {
  const MergeCase& c = GetParam();
  const RecognizedInvoice content = recognized(c.content, "INV123", "餐饮招待");
  const RecognizedInvoice reading = recognized(c.reading, "INV456", "其他办公");
  const InvoiceInfo info = mergeRecognitions(content, reading, c.readingText);
  EXPECT_EQ(info.InvoiceNo, c.invoiceNo);
  EXPECT_EQ(info.Date, c.date);
  EXPECT_EQ(info.YearMonth, std::string(c.date).substr(0, 7));
  EXPECT_DOUBLE_EQ(info.Amount, c.amount);
  EXPECT_EQ(info.Seller, c.seller);
  EXPECT_EQ(info.Category, "餐饮招待");  // always the content order's
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldMergeTest, ::testing::ValuesIn(kMergeCases),
                         [](const ::testing::TestParamInfo<MergeCase>& p) { return p.param.name; });

// The seller of the reading order's seller block beats any company token;
// a content-order token that is the reading order's buyer never stands.
TEST(FieldMergeTest, SellerFromBlockAndNeverTheBuyer) {
  struct SellerCase {
    const char* name;
    const char* contentSeller;  // nullptr: none found
    const char* readingSeller;  // nullptr: none found
    bool fromBlock;
    const char* readingBuyer;
    const char* want;
  };
  const SellerCase cases[] = {
      {"BlockBeatsContentToken", "甲乙有限公司", "丙丁杂志社", true, "甲乙有限公司", "丙丁杂志社"},
      {"ContentTokenIsTheBuyer", "甲乙有限公司", nullptr, false, "甲乙有限公司", "未知销售方"},
      {"ReadingTokenAfterBuyerDropped", "甲乙有限公司", "中国铁路北京局集团有限公司", false,
       "甲乙有限公司", "中国铁路北京局集团有限公司"},
      {"ContentTokenNotTheBuyer", "丙丁有限公司", "戊己有限公司", false, "甲乙有限公司",
       "丙丁有限公司"},
  };
  for (const SellerCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecognizedInvoice content = recognized({nullptr, nullptr, 0, c.contentSeller}, "INV1", "");
    RecognizedInvoice reading = recognized({nullptr, nullptr, 0, c.readingSeller}, "INV2", "");
    reading.sellerFromBlock = c.fromBlock;
    reading.buyer = c.readingBuyer;
    EXPECT_EQ(mergeRecognitions(content, reading, "").Seller, c.want);
  }
}

// Item lines decide the category in whichever order holds them, the
// content order's first; keywords count only when neither order has one.
TEST(FieldMergeTest, CategoryFromItemLinesOfEitherOrder) {
  const struct {
    const char* content;
    const char* reading;
    const char* category;
  } cases[] = {
      {"北京餐饮管理有限公司 * 汽 油 *", "北京餐饮管理有限公司\n*汽油*92号车用汽油", "Transport"},
      {"*住宿服务*住宿费", "*餐饮服务*餐费", "Hotel"},
      {"滴滴出行", "北京餐饮管理有限公司", "Transport"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(recognizeDocumentTexts(c.content, c.reading, "en").Category, c.category);
  }
}

// A code's date no invoice can bear is left out: the text's date stands,
// or today's when the text gave none, and nothing says the code disagreed.
TEST(FieldMergeTest, CodeDateOutsideTheWindowIsLeftOut) {
  for (const bool textDate : {true, false}) {
    SCOPED_TRACE(textDate);
    InvoiceInfo info;
    info.InvoiceNo = "25442000000012345671";
    info.Date = "2024-05-03";
    info.YearMonth = "2024-05";
    InvoiceCode code;
    code.number = info.InvoiceNo;
    code.date = "1985-06-01";
    applyInvoiceCode(code, TextFields{true, textDate}, &info);
    EXPECT_EQ(info.Date, "2024-05-03");
    EXPECT_EQ(info.YearMonth, "2024-05");
    EXPECT_FALSE(info.QRCode.dateFromCode);
    EXPECT_EQ(info.QRCode.textDate, "");
  }
}

// The invoice's own code over the record from its text: it fills what the
// text lacks, wins a disagreement (and keeps the text's value for the log),
// and changes nothing where the two agree. The code always holds number
// 25442000000012345671 and date 2025-03-14.
TEST(FieldMergeTest, InvoiceCodeFillsGapsAndWinsDisagreements) {
  struct CodeCase {
    const char* name;
    const char* textNo;    // nullptr: the text gave none (the fallback stands)
    const char* textDate;  // nullptr: the text gave none (today stands)
    double textAmount;
    double codeAmount;
    double wantAmount;
    const char* fromCode;        // fields the code supplied: N number, D date, A amount
    const char* keptTextNumber;  // the text's number when it disagreed
    const char* keptTextDate;    // the text's date when it disagreed
  };
  const std::string kNo = "25442000000012345671";
  const std::string kDate = "2025-03-14";
  const std::vector<CodeCase> cases = {
      {"agree", "25442000000012345671", "2025-03-14", 106, 100, 106, "", "", ""},
      {"no number in the text", nullptr, "2025-03-14", 106, 100, 106, "N", "", ""},
      {"no date in the text", "25442000000012345671", nullptr, 106, 100, 106, "D", "", ""},
      {"no total in the text", "25442000000012345671", "2025-03-14", 0, 100, 100, "A", "", ""},
      {"no total, the code's amount a credit", "25442000000012345671", "2025-03-14", 0, -100, 0, "",
       "", ""},
      {"number disagrees", "25442000000012345679", "2025-03-14", 106, 100, 106, "",
       "25442000000012345679", ""},
      {"date and month disagree", "25442000000012345671", "2025-04-14", 106, 100, 106, "", "",
       "2025-04-14"},
      {"nothing in the text", nullptr, nullptr, 0, 100, 100, "NDA", "", ""},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    InvoiceInfo info;
    info.InvoiceNo = c.textNo ? c.textNo : "INV123";
    info.Date = c.textDate ? c.textDate : "2030-01-01";
    info.YearMonth = info.Date.substr(0, 7);
    info.Amount = c.textAmount;
    info.Seller = "深圳市云帆科技有限公司";
    InvoiceCode code;
    code.number = kNo;
    code.date = kDate;
    code.amountBeforeTax = c.codeAmount;
    applyInvoiceCode(code, TextFields{c.textNo != nullptr, c.textDate != nullptr}, &info);
    EXPECT_EQ(info.InvoiceNo, kNo);
    EXPECT_EQ(info.Date, kDate);
    EXPECT_EQ(info.YearMonth, "2025-03");
    EXPECT_DOUBLE_EQ(info.Amount, c.wantAmount);
    EXPECT_EQ(info.Seller, "深圳市云帆科技有限公司");
    const CodeCheck& got = info.QRCode;
    const std::string fromCode = c.fromCode;
    EXPECT_TRUE(got.read);
    EXPECT_EQ(got.numberFromCode, fromCode.find('N') != std::string::npos);
    EXPECT_EQ(got.dateFromCode, fromCode.find('D') != std::string::npos);
    EXPECT_EQ(got.amountFromCode, fromCode.find('A') != std::string::npos);
    EXPECT_EQ(got.textNumber, c.keptTextNumber);
    EXPECT_EQ(got.textDate, c.keptTextDate);
    const bool disagrees = *c.keptTextNumber != 0 || *c.keptTextDate != 0;
    EXPECT_EQ(got.confirmed(), !disagrees);
    EXPECT_EQ(got.needsLook(), disagrees || got.amountFromCode);
  }
}

}  // namespace
}  // namespace tallybox::invoice
