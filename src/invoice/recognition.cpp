#include "invoice/recognition.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include <re2/re2.h>

#include "core/clock.h"
#include "core/state.h"
#include "core/utf8.h"
#include "invoice/category.h"
#include "invoice/party_blocks.h"

namespace tallybox::invoice {
namespace {

constexpr std::string_view kNumberLabel = "发票号码";
constexpr size_t kNumberMinDigits = 8;
constexpr size_t kNumberMaxDigits = 20;
// The first digit of the number must begin within this many bytes of the
// label's end (a full-width colon plus nine Chinese characters).
constexpr size_t kNumberWindowBytes = 30;

// Dates of one form looked at before giving up on it: an invoice prints a
// few, a hostile text millions.
constexpr size_t kMaxDateCandidates = 1000;

constexpr std::array<std::string_view, 10> kSuffixes = {
    "股份有限公司", "有限责任公司", "有限公司", "集团", "中心",
    "商行",         "事务所",       "研究院",   "酒店", "宾馆"};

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
  static const RE2 re("([0-9]{4})-([0-9]{2})-([0-9]{2})");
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

// The first date of `pattern` in `compact` that an invoice can bear; a date
// outside the window (digits of a longer number, a year counted another
// way) is passed over for the next, up to kMaxDateCandidates of them.
bool firstPlausibleDate(const std::string& compact, const RE2& pattern,
                        const core::LocalTime& today, std::string* date) {
  re2::StringPiece input(compact);
  std::string year, month, day;
  for (size_t n = 0;
       n < kMaxDateCandidates && RE2::FindAndConsume(&input, pattern, &year, &month, &day); ++n) {
    std::string candidate = year + "-" + month + "-" + day;
    if (isPlausibleInvoiceDate(candidate, today)) {
      *date = std::move(candidate);
      return true;
    }
  }
  return false;
}

void recognizeDate(const std::string& compact, const core::LocalTime& today, RecognizedInvoice* r) {
  std::string date;
  if (!firstPlausibleDate(compact, chineseDatePattern(), today, &date) &&
      !firstPlausibleDate(compact, isoDatePattern(), today, &date)) {
    return;
  }
  r->info.YearMonth = date.substr(0, 7);
  r->info.Date = std::move(date);
  r->dateFound = true;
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

// The item lines decide; only a text without any is sorted by keywords
// anywhere in it, where a 移动 in an address or a 餐饮 in a seller's name
// would mislead.
void recognizeCategory(std::string_view text, const std::string& compact, bool english,
                       RecognizedInvoice* r) {
  Category category = Category::kGeneralOffice;
  if (const std::optional<Category> fromItems = itemLinesCategory(text)) {
    category = *fromItems;
    r->categoryFromItems = true;
  } else {
    category = keywordCategory(compact);
  }
  r->info.Category = std::string(categoryLabel(category, english));
}

void setDefaults(bool english, std::chrono::system_clock::time_point now,
                 const core::LocalTime& local, RecognizedInvoice* r) {
  r->info.Date = core::formatDate(local);
  r->info.YearMonth = core::formatYearMonth(local);
  r->info.Seller = english ? "Unknown-Seller" : "未知销售方";
  r->info.Category = std::string(categoryLabel(Category::kGeneralOffice, english));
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

bool isPlausibleInvoiceDate(std::string_view date, const core::LocalTime& today) {
  // Dates of one form compare as text: four-digit year, two-digit month and
  // day, the same separators.
  static constexpr std::string_view kEarliest = "1990-01-01";
  core::LocalTime latest = today;
  latest.year += 1;
  return date.size() == kEarliest.size() && date >= kEarliest && date <= core::formatDate(latest);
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
  // One clock reading serves the defaults, the fallback number and the
  // window of plausible dates.
  const auto now = std::chrono::system_clock::now();
  const core::LocalTime today = core::toLocalTime(now);
  setDefaults(english, now, today, &r);
  if (fields & (kNumberField | kDateField | kAmountField | kCategoryField)) {
    const std::string compact = compactText(text);
    if (fields & kNumberField) recognizeNumber(compact, &r);
    if (fields & kDateField) recognizeDate(compact, today, &r);
    if (fields & kAmountField) recognizeAmount(compact, &r);
    if (fields & kCategoryField) recognizeCategory(text, compact, english, &r);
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
