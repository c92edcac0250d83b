#include "invoice/qr_code.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "pdf/page_images.h"

namespace tallybox::invoice {
namespace {

constexpr size_t kMaxPayloadFields = 11;

bool allDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string_view> splitFields(std::string_view s) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (fields.size() <= kMaxPayloadFields) {
    const size_t comma = s.find(',', start);
    fields.push_back(s.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return fields;
}

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// "YYYYMMDD" of a day of the calendar, as YYYY-MM-DD; "" otherwise.
std::string calendarDate(std::string_view s) {
  if (s.size() != 8 || !allDigits(s)) return "";
  const int year = std::stoi(std::string(s.substr(0, 4)));
  const int month = std::stoi(std::string(s.substr(4, 2)));
  const int day = std::stoi(std::string(s.substr(6, 2)));
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1900 || month < 1 || month > 12 || day < 1) return "";
  const int days = kDays[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
  if (day > days) return "";
  return std::string(s.substr(0, 4)) + "-" + std::string(s.substr(4, 2)) + "-" +
         std::string(s.substr(6, 2));
}

// An amount as printed: an optional minus, digits, and at most two decimals.
std::optional<double> amountValue(std::string_view s) {
  std::string_view digits = s;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  const size_t dot = digits.find('.');
  const std::string_view whole = digits.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : digits.substr(dot + 1);
  if (whole.empty() || whole.size() > 15 || !allDigits(whole) || !allDigits(fraction) ||
      fraction.size() > 2 || (dot != std::string_view::npos && fraction.empty())) {
    return std::nullopt;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<InvoiceCode> parseInvoiceCode(std::string_view payload) {
  const std::vector<std::string_view> f = splitFields(payload);
  if (f.size() < 6 || f.size() > kMaxPayloadFields || f[0] != "01") return std::nullopt;
  if (f[1].size() != 2 || !allDigits(f[1]) || !allDigits(f[2])) return std::nullopt;
  if ((f[3].size() != 8 && f[3].size() != 20) || !allDigits(f[3])) return std::nullopt;
  const std::optional<double> amount = amountValue(f[4]);
  const std::string date = calendarDate(f[5]);
  if (!amount || date.empty()) return std::nullopt;
  InvoiceCode code;
  code.type = std::string(f[1]);
  code.code = std::string(f[2]);
  code.number = std::string(f[3]);
  code.amountBeforeTax = *amount;
  code.date = date;
  if (f.size() > 6) code.check = std::string(f[6]);
  return code;
}

InvoiceCodeReader::InvoiceCodeReader()
    : search_([this](std::string_view payload) {
        code_ = parseInvoiceCode(payload);
        return code_.has_value();
      }) {}

std::function<bool(const pdf::GreyBitmap&)> InvoiceCodeReader::imageVisitor() {
  return [this](const pdf::GreyBitmap& bitmap) {
    if (bitmap.pixels.size() != static_cast<size_t>(bitmap.width) * bitmap.height) return false;
    return search_.add(image::GreyView{bitmap.pixels.data(), bitmap.width, bitmap.height,
                                       static_cast<size_t>(bitmap.width)});
  };
}

std::optional<InvoiceCode> InvoiceCodeReader::code() {
  search_.finish();
  return code_;
}

std::optional<InvoiceCode> readInvoiceCode(const std::string& path) {
  InvoiceCodeReader reader;
  // A file that cannot be read has no code; extraction reports such files.
  (void)pdf::visitFirstPageImages(path, reader.imageVisitor());
  return reader.code();
}

bool qrCodeReaderBuiltIn() { return true; }

}  // namespace tallybox::invoice
