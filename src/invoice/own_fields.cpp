#include "invoice/own_fields.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"

namespace tallybox::invoice {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::string firstNamed(const std::vector<std::pair<std::string, std::string>>& entries,
                       std::string_view name) {
  for (const auto& [k, v] : entries) {
    if (k == name && !trim(v).empty()) return std::string(trim(v));
  }
  return std::string();
}

OwnFields fieldsFrom(std::string_view number, std::string_view date, std::string_view total,
                     std::string_view seller) {
  OwnFields f;
  f.number = checkedNumber(number);
  f.date = normalizeDate(date);
  // The text may still give a date an invoice can bear.
  if (!f.date.empty() && !isPlausibleInvoiceDate(f.date, core::localNow())) f.date.clear();
  f.amount = parseAmountText(total);
  f.seller = std::string(trim(seller));
  return f;
}

}  // namespace

std::string normalizeDate(std::string_view text) {
  std::vector<std::string_view> groups;
  for (size_t i = 0; i < text.size();) {
    if (!isDigit(text[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && isDigit(text[j])) ++j;
    groups.push_back(text.substr(i, j - i));
    i = j;
  }
  int y = 0;
  int m = 0;
  int d = 0;
  const auto num = [](std::string_view s) {
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
  };
  if (!groups.empty() && groups[0].size() >= 8) {
    y = num(groups[0].substr(0, 4));
    m = num(groups[0].substr(4, 2));
    d = num(groups[0].substr(6, 2));
  } else if (groups.size() >= 3 && groups[0].size() == 4 && groups[1].size() <= 2 &&
             groups[2].size() <= 2) {
    y = num(groups[0]);
    m = num(groups[1]);
    d = num(groups[2]);
  }
  if (y < 1900 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return std::string();
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

std::optional<double> parseAmountText(std::string_view text) {
  std::string digits;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (isDigit(c) || c == '.') {
      digits += c;
    } else if (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      continue;
    } else if (text.substr(i).starts_with("¥") || text.substr(i).starts_with("￥")) {
      i += text.substr(i).starts_with("¥") ? 1 : 2;  // the rest of the sign's bytes
    } else {
      return std::nullopt;
    }
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
      !std::isfinite(v) || v < 0) {
    return std::nullopt;
  }
  return v;
}

std::string checkedNumber(std::string_view text) {
  const std::string_view t = trim(text);
  if (t.empty() || t.size() > 40) return std::string();
  for (char c : t) {
    const bool ok = isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!ok) return std::string();
  }
  return std::string(t);
}

OwnFields fieldsFromTags(const std::vector<std::pair<std::string, std::string>>& tags) {
  return fieldsFrom(firstNamed(tags, "InvoiceNo"), firstNamed(tags, "IssueDate"),
                    firstNamed(tags, "TaxInclusiveTotalAmount"), firstNamed(tags, "SellerName"));
}

OwnFields fieldsFromCustomData(const std::vector<std::pair<std::string, std::string>>& entries) {
  return fieldsFrom(firstNamed(entries, "发票号码"), firstNamed(entries, "开票日期"),
                    firstNamed(entries, "价税合计"), firstNamed(entries, "销售方名称"));
}

OwnFields fieldsFromInvoiceXML(const ofd::InvoiceXML& xml) {
  return fieldsFrom(xml.number, xml.issueDate, xml.totalWithTax, xml.sellerName);
}

void fillMissing(const OwnFields& from, OwnFields* into) {
  if (into->number.empty()) into->number = from.number;
  if (into->date.empty()) into->date = from.date;
  if (!into->amount) into->amount = from.amount;
  if (into->seller.empty()) into->seller = from.seller;
}

void applyOwnFields(const OwnFields& own, InvoiceInfo* info) {
  if (!own.number.empty()) info->InvoiceNo = own.number;
  if (!own.date.empty()) {
    info->Date = own.date;
    info->YearMonth = own.date.substr(0, 7);
  }
  if (own.amount) info->Amount = *own.amount;
  if (!own.seller.empty()) info->Seller = own.seller;
}

}  // namespace tallybox::invoice
