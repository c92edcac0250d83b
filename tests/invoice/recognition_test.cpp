#include "invoice/recognition.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "core/clock.h"
#include "core/state.h"

namespace tallybox::invoice {
namespace {

// Markers for fields that must hold their defaults.
constexpr const char* kFallback = "<fallback>";
constexpr const char* kToday = "<today>";

struct Case {
  const char* name;
  const char* lang;
  std::string text;
  const char* invoiceNo;
  const char* date;
  const char* yearMonth;
  double amount;
  std::string seller;
  const char* category;
};

const char* const kWorkedExample =
    "电子发票（普通发票）\n发票号码：\n24112000000012345678\n开票日期：\n2024年05月03日\n"
    "购买方信息 名称： 示例科技有限公司\n销售方信息 名称： 示例餐饮管理有限公司\n"
    "餐饮服务 餐费 ¥100.00 ¥6.00\n价税合计（大写） 壹佰零陆圆整 （小写）¥106.00\n";

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const Case kCases[] = {
    {"WorkedExampleZh", "zh", kWorkedExample, "24112000000012345678", "2024-05-03", "2024-05", 106,
     "示例餐饮管理有限公司", "餐饮招待"},
    {"WorkedExampleEn", "en", kWorkedExample, "24112000000012345678", "2024-05-03", "2024-05", 106,
     "示例餐饮管理有限公司", "Dining"},
    {"SecondExampleEn", "en", "INVOICE\nDate: 2024-06-18\nHotel stay 1 night\nTotal ￥58.50\n",
     kFallback, "2024-06-18", "2024-06", 58.5, "Unknown-Seller", "General-Office"},
    {"CrLfLines", "zh", "发票号码：\r\n12345678\r\n开票日期：2024年05月03日\r\n", "12345678",
     "2024-05-03", "2024-05", 0, "未知销售方", "其他办公"},
    {"EmptyZh", "zh", "", kFallback, kToday, kToday, 0, "未知销售方", "其他办公"},
    {"EmptyEn", "en", "", kFallback, kToday, kToday, 0, "Unknown-Seller", "General-Office"},
    {"AnyOtherCodeIsChinese", "EN", "", kFallback, kToday, kToday, 0, "未知销售方", "其他办公"},

    // Invoice number: length, window, stop rules.
    {"TwentyFiveDigitsCutToTwenty", "zh", "发票号码：1234567890123456789012345",
     "12345678901234567890", kToday, kToday, 0, "未知销售方", "其他办公"},
    {"SevenDigitsTooShort", "zh", "发票号码：1234567", kFallback, kToday, kToday, 0, "未知销售方",
     "其他办公"},
    {"ColonAndNineHanziInWindow", "zh", "发票号码：一二三四五六七八九12345678", "12345678", kToday,
     kToday, 0, "未知销售方", "其他办公"},
    {"ColonAndTenHanziOutOfWindow", "zh", "发票号码：一二三四五六七八九十12345678", kFallback,
     kToday, kToday, 0, "未知销售方", "其他办公"},
    {"ThirtyLettersInWindow", "zh", "发票号码" + repeat("a", 30) + "12345678", "12345678", kToday,
     kToday, 0, "未知销售方", "其他办公"},
    {"ThirtyOneLettersOutOfWindow", "zh", "发票号码" + repeat("a", 31) + "12345678", kFallback,
     kToday, kToday, 0, "未知销售方", "其他办公"},
    {"FirstRunTooShortEndsSearch", "zh", "发票号码：第1联12345678", kFallback, kToday, kToday, 0,
     "未知销售方", "其他办公"},
    {"OnlyFirstLabelCounts", "zh", "发票号码：一二三四五六七八九十 发票号码：12345678", kFallback,
     kToday, kToday, 0, "未知销售方", "其他办公"},
    {"LabelBrokenByLineBreak", "zh", "发票\n号码：12345678", "12345678", kToday, kToday, 0,
     "未知销售方", "其他办公"},
    {"LabelBrokenBySpace", "zh", "发票 号码：12345678", "12345678", kToday, kToday, 0, "未知销售方",
     "其他办公"},
    {"DigitsJoinedAcrossSpace", "zh", "发票号码：12345678 20240503", "1234567820240503", kToday,
     kToday, 0, "未知销售方", "其他办公"},
    {"FullWidthDigitsAreNoDigits", "zh", "发票号码：１２３４５６７８", kFallback, kToday, kToday, 0,
     "未知销售方", "其他办公"},
    {"IdeographicSpaceStaysAndIsSkipped", "zh", "发票号码：\u300012345678", "12345678", kToday,
     kToday, 0, "未知销售方", "其他办公"},

    // Dates.
    {"OneDigitMonthAndDayFallBackToIso", "zh", "2024年5月3日 2024-06-18", kFallback, "2024-06-18",
     "2024-06", 0, "未知销售方", "其他办公"},
    {"OneDigitMonthAndDayAlone", "zh", "2024年5月3日", kFallback, kToday, kToday, 0, "未知销售方",
     "其他办公"},
    {"ChineseDateWinsOverEarlierIso", "zh", "2024-06-18 2024年05月03日", kFallback, "2024-05-03",
     "2024-05", 0, "未知销售方", "其他办公"},
    {"DateUnanchoredAndNotValidated", "zh", "12024年13月45日", kFallback, "2024-13-45", "2024-13",
     0, "未知销售方", "其他办公"},

    // Amounts.
    {"LargestAmountWins", "zh", "¥3.00 ￥12.50 ¥7.25", kFallback, kToday, kToday, 12.5,
     "未知销售方", "其他办公"},
    {"GroupedAndSignedAmountsIgnored", "zh", "¥1,234.00 ¥-60.00", kFallback, kToday, kToday, 0,
     "未知销售方", "其他办公"},
    {"MinusBeforeSignIgnored", "zh", "-¥50.00", kFallback, kToday, kToday, 50, "未知销售方",
     "其他办公"},
    {"ThirdDecimalIgnored", "zh", "¥12.345", kFallback, kToday, kToday, 12.34, "未知销售方",
     "其他办公"},
    {"SpacesInsideAmountVanish", "zh", "￥ 1 234.00", kFallback, kToday, kToday, 1234, "未知销售方",
     "其他办公"},
    {"AmountTooLargeForDoubleIgnored", "zh", "¥" + repeat("9", 400) + ".00 ¥5.00", kFallback,
     kToday, kToday, 5, "未知销售方", "其他办公"},

    // Sellers.
    {"FourCharacterTokenAfterSpace", "zh", "示例 有限公司", kFallback, kToday, kToday, 0,
     "有限公司", "其他办公"},
    {"ThreeCharacterTokenNotCollected", "zh", "甲集团", kFallback, kToday, kToday, 0, "未知销售方",
     "其他办公"},
    {"FourCharacterTokenCollected", "zh", "甲乙集团", kFallback, kToday, kToday, 0, "甲乙集团",
     "其他办公"},
    {"LabelGluedOnStaysInToken", "zh", "名称示例科技有限公司", kFallback, kToday, kToday, 0,
     "名称示例科技有限公司", "其他办公"},
    {"LastCompanyWins", "zh", "名称：甲乙科技有限公司\t名称:丙丁研究院", kFallback, kToday, kToday,
     0, "丙丁研究院", "其他办公"},
    {"LoneCarriageReturnJoinsLines", "zh", "示例科技\r有限公司", kFallback, kToday, kToday, 0,
     "示例科技有限公司", "其他办公"},

    // Categories.
    {"DiningBeforeHotel", "zh", "酒店 餐饮", kFallback, kToday, kToday, 0, "未知销售方",
     "餐饮招待"},
    {"CloudInPlaceName", "en", "云南省昆明市", kFallback, kToday, kToday, 0, "Unknown-Seller",
     "Cloud-IT"},
    {"HotelRow", "en", "住宿服务", kFallback, kToday, kToday, 0, "Unknown-Seller", "Hotel"},
    {"TransportRow", "zh", "铁路电子客票", kFallback, kToday, kToday, 0, "未知销售方", "交通差旅"},
    {"KeywordBrokenBySpaceStillFound", "zh", "餐 饮", kFallback, kToday, kToday, 0, "未知销售方",
     "餐饮招待"},

    // Invalid UTF-8: one U+FFFD that matches nothing and takes one byte.
    {"InvalidByteAfterLabelSkipped", "zh",
     "发票号码\xff"
     "12345678",
     "12345678", kToday, kToday, 0, "未知销售方", "其他办公"},
    {"InvalidByteInsideLabel", "zh", "发票号\xff码12345678", kFallback, kToday, kToday, 0,
     "未知销售方", "其他办公"},
    {"InvalidBytesFillWindow", "zh", "发票号码" + repeat("\xff", 31) + "12345678", kFallback,
     kToday, kToday, 0, "未知销售方", "其他办公"},
    {"TruncatedSequenceBeforeDate", "zh",
     "\xe5"
     "2024年05月03日",
     kFallback, "2024-05-03", "2024-05", 0, "未知销售方", "其他办公"},
    {"InvalidByteBreaksAmount", "zh",
     "¥\xff"
     "12.00",
     kFallback, kToday, kToday, 0, "未知销售方", "其他办公"},
    {"InvalidByteInsideCompany", "zh", "示例\xff科技有限公司", kFallback, kToday, kToday, 0,
     "示例\xff科技有限公司", "其他办公"},
    {"InvalidByteCountsAsOneCharacter", "zh", "\xff集团 \xff\xfe集团", kFallback, kToday, kToday, 0,
     "\xff\xfe集团", "其他办公"},
};

class RecognitionTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    core::MutexLock lock(core::state.mu);
    core::state.Lang = "zh";
  }
};

bool isFallbackNumber(const std::string& no) {
  if (no.size() < 4 || no.size() > 11 || no.compare(0, 3, "INV") != 0) return false;
  if (no.size() > 4 && no[3] == '0') return false;  // no leading zeros
  return no.find_first_not_of("0123456789", 3) == std::string::npos;
}

TEST_P(RecognitionTest, Fields) {
  const Case& c = GetParam();
  const std::string before = core::formatDate(core::localNow());
  const RecognizedInvoice r = recognizeInvoiceText(c.text, c.lang);
  const std::string after = core::formatDate(core::localNow());
  const InvoiceInfo& info = r.info;

  if (std::string(c.invoiceNo) == kFallback) {
    EXPECT_TRUE(isFallbackNumber(info.InvoiceNo)) << info.InvoiceNo;
    EXPECT_FALSE(r.numberFound);
  } else {
    EXPECT_EQ(info.InvoiceNo, c.invoiceNo);
    EXPECT_TRUE(r.numberFound);
  }
  if (std::string(c.date) == kToday) {
    EXPECT_TRUE(info.Date == before || info.Date == after) << info.Date;
    EXPECT_EQ(info.YearMonth, info.Date.substr(0, 7));
    EXPECT_FALSE(r.dateFound);
  } else {
    EXPECT_EQ(info.Date, c.date);
    EXPECT_EQ(info.YearMonth, c.yearMonth);
    EXPECT_TRUE(r.dateFound);
  }
  EXPECT_DOUBLE_EQ(info.Amount, c.amount);
  EXPECT_EQ(r.amountFound, c.amount > 0);
  EXPECT_EQ(info.Seller, c.seller);
  EXPECT_EQ(info.Category, c.category);
  EXPECT_TRUE(info.FileName.empty());
  EXPECT_TRUE(info.TargetPath.empty());

  // The public entry point gives the same record in the current language.
  {
    core::MutexLock lock(core::state.mu);
    core::state.Lang = c.lang;
  }
  const InvoiceInfo viaState = parseInvoiceText(c.text);
  EXPECT_EQ(viaState.Seller, info.Seller);
  EXPECT_EQ(viaState.Category, info.Category);
  EXPECT_DOUBLE_EQ(viaState.Amount, info.Amount);
  if (r.numberFound) {
    EXPECT_EQ(viaState.InvoiceNo, info.InvoiceNo);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecognitionTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return p.param.name; });

TEST(ExtractFirstNumberTest, WindowAndLengthRules) {
  EXPECT_EQ(extractFirstNumber("", 8, 20), "");
  EXPECT_EQ(extractFirstNumber(std::string(30, 'x') + "123", 1, 5), "123");
  EXPECT_EQ(extractFirstNumber(std::string(31, 'x') + "123", 1, 5), "");
  // A run that started inside the window may run past it.
  EXPECT_EQ(extractFirstNumber(std::string(29, 'x') + "123456", 1, 10), "123456");
  EXPECT_EQ(extractFirstNumber("12345678", 1, 3), "123");
  EXPECT_EQ(extractFirstNumber("12a345", 3, 10), "");
}

// Dates run from 1990-01-01 to one year after today, both included; the
// end moves with a leap day.
TEST(RecognitionDateTest, WindowEnds) {
  const core::LocalTime today{2024, 2, 29};
  for (const char* in : {"1990-01-01", "2024-02-29", "2025-02-28", "2025-02-29"}) {
    EXPECT_TRUE(isPlausibleInvoiceDate(in, today)) << in;
  }
  for (const char* out : {"1989-12-31", "0115-10-05", "2025-03-01", "9999-01-01", "2024-5-3", ""}) {
    EXPECT_FALSE(isPlausibleInvoiceDate(out, today)) << out;
  }
}

// A date no invoice can bear (a year 0115 cut out of a longer number, a
// Minguo year behind other digits) gives way to the next candidate: the
// next of its form, then the other form, then today.
TEST(RecognitionDateTest, ImpossibleDatesGiveWayToTheNext) {
  const struct {
    const char* text;
    const char* date;  // nullptr: today stands
  } cases[] = {
      {"Invoice No. 20260115-10-05", nullptr},
      {"Date: 0115-10-05", nullptr},
      {"统一编号：12345678 115年10月05日", nullptr},
      {"1989年12月31日", nullptr},
      {"9999年01月01日 2024年05月03日", "2024-05-03"},
      {"0115年10月05日 2024-05-03", "2024-05-03"},
      {"Ref 20260115-10-05 Date 2024-06-18", "2024-06-18"},
      {"1990年01月01日", "1990-01-01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string before = core::formatDate(core::localNow());
    const RecognizedInvoice r = recognizeInvoiceText(c.text, "zh", kDateField);
    const std::string after = core::formatDate(core::localNow());
    if (c.date == nullptr) {
      EXPECT_FALSE(r.dateFound);
      EXPECT_TRUE(r.info.Date == before || r.info.Date == after) << r.info.Date;
    } else {
      EXPECT_TRUE(r.dateFound);
      EXPECT_EQ(r.info.Date, c.date);
    }
    EXPECT_EQ(r.info.YearMonth, r.info.Date.substr(0, 7));
  }
}

// A language switch during recognition never mixes the languages: the
// default seller and the category label always agree.
TEST(RecognitionLanguageTest, ConcurrentSwitchNeverMixesLanguages) {
  std::atomic<bool> stop{false};
  std::thread flipper([&] {
    for (int i = 0; !stop.load(); ++i) {
      core::MutexLock lock(core::state.mu);
      core::state.Lang = i % 2 == 0 ? "en" : "zh";
    }
  });
  int english = 0;
  int chinese = 0;
  for (int i = 0; i < 20000; ++i) {
    const InvoiceInfo info = parseInvoiceText("餐饮 ¥1.00");
    if (info.Seller == "Unknown-Seller") {
      ++english;
      EXPECT_EQ(info.Category, "Dining");
    } else {
      ++chinese;
      EXPECT_EQ(info.Seller, "未知销售方");
      EXPECT_EQ(info.Category, "餐饮招待");
    }
  }
  stop = true;
  flipper.join();
  EXPECT_EQ(english + chinese, 20000);
  core::MutexLock lock(core::state.mu);
  core::state.Lang = "zh";
}

}  // namespace
}  // namespace tallybox::invoice
