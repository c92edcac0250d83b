#include "invoice/recognition.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>

#include <re2/re2.h>

#include "core/clock.h"
#include "core/state.h"
#include "core/utf8.h"
#include "invoice/party_blocks.h"

namespace tallybox::invoice {
namespace {

constexpr std::string_view kNumberLabel = "发票号码";
constexpr size_t kNumberMinDigits = 8;
constexpr size_t kNumberMaxDigits = 20;
// The first digit of the number must begin within this many bytes of the
// label's end (a full-width colon plus nine Chinese characters).
constexpr size_t kNumberWindowBytes = 30;

constexpr std::array<std::string_view, 10> kSuffixes = {
    "股份有限公司", "有限责任公司", "有限公司", "集团", "中心",
    "商行",         "事务所",       "研究院",   "酒店", "宾馆"};

struct CategoryRow {
  std::array<std::string_view, 6> keywords;  // unused slots are empty
  std::string_view zh;
  std::string_view en;
};

constexpr std::array<CategoryRow, 4> kCategories = {{
    {{"餐饮", "美团", "饿了么", "咖啡", "食品"}, "餐饮招待", "Dining"},
    {{"滴滴", "高德", "客运", "航空", "铁路", "出行"}, "交通差旅", "Transport"},
    {{"酒店", "住宿", "宾馆"}, "酒店住宿", "Hotel"},
    {{"通信", "电信", "移动", "联通", "云", "软件"}, "通信云服务", "Cloud-IT"},
}};

// The patterns are matched over raw bytes. Every character they name is
// valid UTF-8 starting with a lead byte, so a match always begins on a
// character boundary, and an invalid byte (a stray lead or continuation
// byte) can never be part of one: it behaves as a U+FFFD that matches
// nothing, exactly as the character-level rules require.
const RE2& chineseDatePattern() {
  static const RE2 re("([0-9]{4})年([0-9]{2})月([0-9]{2})日");
  return re;
}

const RE2& isoDatePattern() {
  static const RE2 re("([0-9]{4}-[0-9]{2}-[0-9]{2})");
  return re;
}

const RE2& amountPattern() {
  static const RE2 re("[¥￥]([0-9]+[.][0-9]{2})");
  return re;
}

std::string cleanText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\r') continue;
    out.push_back(c == '\n' ? ' ' : c);
  }
  return out;
}

void recognizeNumber(const std::string& compact, RecognizedInvoice* r) {
  const size_t idx = compact.find(kNumberLabel);
  if (idx == std::string::npos) return;
  std::string_view sub(compact);
  sub.remove_prefix(idx + kNumberLabel.size());
  std::string number = extractFirstNumber(sub, kNumberMinDigits, kNumberMaxDigits);
  if (number.empty()) return;
  r->info.InvoiceNo = std::move(number);
  r->numberFound = true;
}

void recognizeDate(const std::string& compact, RecognizedInvoice* r) {
  std::string year, month, day;
  if (RE2::PartialMatch(compact, chineseDatePattern(), &year, &month, &day)) {
    r->info.Date = year + "-" + month + "-" + day;
    r->info.YearMonth = year + "-" + month;
    r->dateFound = true;
    return;
  }
  std::string date;
  if (RE2::PartialMatch(compact, isoDatePattern(), &date)) {
    r->info.YearMonth = date.substr(0, 7);
    r->info.Date = std::move(date);
    r->dateFound = true;
  }
}

void recognizeAmount(const std::string& compact, RecognizedInvoice* r) {
  re2::StringPiece input(compact);
  re2::StringPiece digits;
  while (RE2::FindAndConsume(&input, amountPattern(), &digits)) {
    double value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                           std::chars_format::fixed);
    // A run of digits too long for a double is no amount: an infinite total
    // would poison the counters and could not be written into a file name.
    if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
      continue;
    }
    if (value > r->info.Amount) {
      r->info.Amount = value;
      r->amountFound = true;
    }
  }
}

bool isSeparatorAt(std::string_view s, size_t i, size_t* len) {
  static constexpr std::string_view kFullWidthColon = "：";
  const char c = s[i];
  *len = 1;
  if (c == ' ' || c == ':' || c == '\t') return true;
  if (s.substr(i, kFullWidthColon.size()) == kFullWidthColon) {
    *len = kFullWidthColon.size();
    return true;
  }
  return false;
}

bool isCompanyToken(std::string_view token) {
  // Most tokens end in none of the endings' last bytes: a cheap first test.
  static const std::array<bool, 256> kLastBytes = [] {
    std::array<bool, 256> t{};
    for (std::string_view suffix : kSuffixes) t[static_cast<unsigned char>(suffix.back())] = true;
    return t;
  }();
  if (!kLastBytes[static_cast<unsigned char>(token.back())]) return false;
  for (std::string_view suffix : kSuffixes) {
    if (token.ends_with(suffix)) return core::countUTF8Chars(token) > 3;
  }
  return false;
}

// Separators are ASCII bytes or a sequence starting with a lead byte, so a
// byte scan splits exactly where a character scan would. The buyer's name
// is skipped: an invoice between two companies names both.
void recognizeCompanySeller(const std::string& clean, RecognizedInvoice* r) {
  std::string_view text(clean);
  std::string_view last;
  size_t start = 0;
  size_t i = 0;
  while (i <= text.size()) {
    size_t len = 1;
    if (i == text.size() || isSeparatorAt(text, i, &len)) {
      const std::string_view token = text.substr(start, i - start);
      if (!token.empty() && isCompanyToken(token) && token != r->buyer) last = token;
      start = i + len;
    }
    i += len;
  }
  if (last.empty()) return;
  r->info.Seller = std::string(last);
  r->sellerFound = true;
}

void recognizeSeller(std::string_view text, RecognizedInvoice* r) {
  PartyNames parties = readPartyNames(text);
  r->buyer = std::move(parties.buyer);
  if (parties.seller.empty()) {
    recognizeCompanySeller(cleanText(text), r);
    return;
  }
  r->info.Seller = std::move(parties.seller);
  r->sellerFound = true;
  r->sellerFromBlock = true;
}

void recognizeCategory(const std::string& compact, bool english, RecognizedInvoice* r) {
  for (const CategoryRow& row : kCategories) {
    for (std::string_view keyword : row.keywords) {
      if (!keyword.empty() && compact.find(keyword) != std::string::npos) {
        r->info.Category = std::string(english ? row.en : row.zh);
        return;
      }
    }
  }
}

void setDefaults(bool english, RecognizedInvoice* r) {
  // One clock reading serves the date, the month and the fallback number.
  const auto now = std::chrono::system_clock::now();
  const core::LocalTime local = core::toLocalTime(now);
  r->info.Date = core::formatDate(local);
  r->info.YearMonth = core::formatYearMonth(local);
  r->info.Seller = english ? "Unknown-Seller" : "未知销售方";
  r->info.Category = english ? "General-Office" : "其他办公";
  constexpr int64_t kFallbackModulus = 100000000;
  const int64_t nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  const int64_t rest = ((nanos % kFallbackModulus) + kFallbackModulus) % kFallbackModulus;
  r->info.InvoiceNo = "INV" + std::to_string(rest);
  r->info.Amount = 0;
}

}  // namespace

std::string extractFirstNumber(std::string_view s, size_t minLen, size_t maxLen) {
  std::string cur;
  bool started = false;
  size_t i = 0;
  while (i < s.size()) {
    if (!started && i > kNumberWindowBytes) break;
    size_t len;
    const char32_t r = core::decodeUTF8(s, i, &len);
    if (r >= U'0' && r <= U'9') {
      cur.push_back(static_cast<char>(r));
      if (cur.size() >= maxLen) return cur;
      started = true;
    } else if (started) {
      break;
    }
    i += len;
  }
  if (cur.size() < minLen) return std::string();
  return cur;
}

std::string compactText(std::string_view text) {
  // cleanText and then every space removed, in one pass: CR dropped, LF
  // (a space once cleaned) and spaces dropped.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n' && c != ' ') out.push_back(c);
  }
  return out;
}

RecognizedInvoice recognizeInvoiceText(std::string_view text, std::string_view lang,
                                       unsigned fields) {
  const bool english = core::isEnglish(lang);
  RecognizedInvoice r;
  setDefaults(english, &r);
  if (fields & (kNumberField | kDateField | kAmountField | kCategoryField)) {
    const std::string compact = compactText(text);
    if (fields & kNumberField) recognizeNumber(compact, &r);
    if (fields & kDateField) recognizeDate(compact, &r);
    if (fields & kAmountField) recognizeAmount(compact, &r);
    if (fields & kCategoryField) recognizeCategory(compact, english, &r);
  }
  if (fields & kSellerField) recognizeSeller(text, &r);
  return r;
}

InvoiceInfo parseInvoiceText(std::string_view text) {
  // The one read of the language; every later choice uses this copy, so a
  // switch during the call cannot mix the two languages in one record.
  const std::string lang = core::currentLang();
  return recognizeInvoiceText(text, lang).info;
}

}  // namespace tallybox::invoice
