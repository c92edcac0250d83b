#include "invoice/qr_code.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <exception>
#include <vector>

// A build without zxing-cpp (a Windows build whose sources lacked it) reads
// invoices from their text alone.
#if TALLYBOX_QR_READER
#include <ZXing/ReadBarcode.h>
#endif

#include "pdf/page_images.h"

namespace tallybox::invoice {
namespace {

// A code that is not read as it is, in an image this small, is read again
// enlarged to about this many pixels a side: its modules may be a single
// pixel wide.
constexpr int kReadSide = 240;

// A white margin of this many pixels around the image, for producers that
// crop the code to its modules.
constexpr int kMargin = 16;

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

// The threshold that best splits the bitmap's grey levels into two classes
// (Otsu's method). A code image holds two levels, dark modules on a light
// ground, plus the noise of its compression; one threshold for the whole
// image suits it better than the reader's local one, which takes a large
// module of mid grey, or a light ground that is not white, for white.
int twoLevelThreshold(const pdf::GreyBitmap& b) {
  std::array<double, 256> histogram{};
  for (uint8_t p : b.pixels) ++histogram[p];
  const double total = static_cast<double>(b.pixels.size());
  double sum = 0;
  for (int i = 0; i < 256; ++i) sum += i * histogram[i];
  double darkSum = 0;
  double darkCount = 0;
  double best = -1;
  int threshold = 127;
  for (int i = 0; i < 255; ++i) {
    darkCount += histogram[i];
    darkSum += i * histogram[i];
    const double lightCount = total - darkCount;
    if (darkCount == 0 || lightCount == 0) continue;
    const double gap = darkSum / darkCount - (sum - darkSum) / lightCount;
    const double between = darkCount * lightCount * gap * gap;
    if (between > best) {
      best = between;
      threshold = i;
    }
  }
  return threshold;
}

// The bitmap in black and white, enlarged by a whole factor `scale` (so
// modules keep their edges) and framed in white.
pdf::GreyBitmap binaryFramed(const pdf::GreyBitmap& in, int threshold, int scale) {
  pdf::GreyBitmap out;
  out.width = in.width * scale + 2 * kMargin;
  out.height = in.height * scale + 2 * kMargin;
  out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), 255);
  for (int y = 0; y < in.height * scale; ++y) {
    const uint8_t* src = in.pixels.data() + static_cast<size_t>(y / scale) * in.width;
    uint8_t* dst = out.pixels.data() + static_cast<size_t>(y + kMargin) * out.width + kMargin;
    for (int x = 0; x < in.width; ++x) {
      std::fill_n(dst + static_cast<size_t>(x) * scale, scale, src[x] <= threshold ? 0 : 255);
    }
  }
  return out;
}

std::optional<std::string> readPure(const pdf::GreyBitmap& image) {
#if TALLYBOX_QR_READER
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode)
      .setBinarizer(ZXing::Binarizer::FixedThreshold)
      .setIsPure(true)
      .setTryHarder(false)
      .setTryRotate(false)
      .setTryDownscale(false)
      .setMaxNumberOfSymbols(1);
  const ZXing::ImageView view(image.pixels.data(), image.width, image.height,
                              ZXing::ImageFormat::Lum);
  const ZXing::Result result = ZXing::ReadBarcode(view, hints);
  if (!result.isValid()) return std::nullopt;
  const ZXing::ByteArray& bytes = result.bytes();
  return std::string(bytes.begin(), bytes.end());
#else
  (void)image;
  return std::nullopt;
#endif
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

std::optional<std::string> readPureQRCode(const pdf::GreyBitmap& bitmap) {
  if (bitmap.width < 1 || bitmap.height < 1 ||
      bitmap.pixels.size() != static_cast<size_t>(bitmap.width) * bitmap.height) {
    return std::nullopt;
  }
  try {
    const int threshold = twoLevelThreshold(bitmap);
    std::optional<std::string> text = readPure(binaryFramed(bitmap, threshold, 1));
    const int side = std::max(bitmap.width, bitmap.height);
    if (!text && side < kReadSide) {
      text = readPure(binaryFramed(bitmap, threshold, (kReadSide + side - 1) / side));
    }
    return text;
  } catch (const std::exception&) {
    // Out of memory inside the reader: no code.
    return std::nullopt;
  }
}

std::optional<InvoiceCode> readInvoiceCode(const std::string& path) {
  std::optional<InvoiceCode> found;
  // A file that cannot be read has no code; extraction reports such files.
  (void)pdf::visitFirstPageImages(path, [&found](const pdf::GreyBitmap& bitmap) {
    if (std::optional<std::string> text = readPureQRCode(bitmap)) found = parseInvoiceCode(*text);
    return found.has_value();
  });
  return found;
}

bool qrCodeReaderBuiltIn() {
#if TALLYBOX_QR_READER
  return true;
#else
  return false;
#endif
}

}  // namespace tallybox::invoice
