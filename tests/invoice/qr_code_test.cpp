// The invoice's own QR code: which payloads are invoice records, reading a
// code at every module size, and reading it out of the fixture PDFs.
#include "invoice/qr_code.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <nlohmann/json.hpp>

namespace tallybox::invoice {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(TALLYBOX_SOURCE_DIR) / "tests" / "fixtures";

TEST(QRCodeTest, OnlyInvoiceRecordsAreInvoiceCodes) {
  struct Case {
    const char* payload;
    const char* number;  // nullptr: not an invoice code
    const char* date = "";
    double amount = 0;
    const char* code = "";
  };
  const std::vector<Case> cases = {
      {"01,31,,25317000002228021821,35559.69,20251020,,58E4", "25317000002228021821", "2025-10-20",
       35559.69},
      {"01,10,044031900111,12345678,94.34,20231120,12345678901234567890,A1B2,", "12345678",
       "2023-11-20", 94.34, "044031900111"},
      {"01,04,3200191130,00123456,-100.00,20240229,,", "00123456", "2024-02-29", -100,
       "3200191130"},
      {"01,32,,25317000002228021821,12,20251020", "25317000002228021821", "2025-10-20", 12},
      {"01,32,,25317000002228021821,0.5,20000229,,X", "25317000002228021821", "2000-02-29", 0.5},
      {"https://inv-veri.chinatax.gov.cn/", nullptr},
      {"", nullptr},
      {"02,31,,25317000002228021821,1.00,20251020,,58E4", nullptr},
      {"01,3,,25317000002228021821,1.00,20251020,,58E4", nullptr},
      {"01,31,A1,25317000002228021821,1.00,20251020,,58E4", nullptr},
      {"01,31,,2531700000222802182,1.00,20251020,,58E4", nullptr},
      {"01,31,,1234567,1.00,20251020,,58E4", nullptr},
      {"01,31,,1234567X,1.00,20251020,,58E4", nullptr},
      {"01,31,,12345678,1,000.00,20251020,,58E4", nullptr},
      {"01,31,,12345678,12.345,20251020,,58E4", nullptr},
      {"01,31,,12345678,12.,20251020,,58E4", nullptr},
      {"01,31,,12345678,,20251020,,58E4", nullptr},
      {"01,31,,12345678,1.00,20250229,,58E4", nullptr},
      {"01,31,,12345678,1.00,19000229,,58E4", nullptr},
      {"01,31,,12345678,1.00,20251320,,58E4", nullptr},
      {"01,31,,12345678,1.00,20251000,,58E4", nullptr},
      {"01,31,,12345678,1.00,2025-10-20,,58E4", nullptr},
      {"01,31,,12345678,1.00", nullptr},
      {"01,31,,12345678,1.00,20251020,,58E4,,,,,,", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    const std::optional<InvoiceCode> got = parseInvoiceCode(c.payload);
    ASSERT_EQ(got.has_value(), c.number != nullptr);
    if (!got) continue;
    EXPECT_EQ(got->number, c.number);
    EXPECT_EQ(got->date, c.date);
    EXPECT_DOUBLE_EQ(got->amountBeforeTax, c.amount);
    EXPECT_EQ(got->code, c.code);
  }
}

// A code as an encoder draws it: `scale` pixels per module, `margin`
// modules of quiet zone, dark modules `dark` on a `light` ground.
pdf::GreyBitmap drawnCode(const std::string& text, int scale, int margin, uint8_t dark = 0,
                          uint8_t light = 255) {
  const ZXing::BitMatrix m =
      ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(0).encode(text, 0, 0);
  const int side = (m.width() + 2 * margin) * scale;
  pdf::GreyBitmap b{side, side, std::vector<uint8_t>(static_cast<size_t>(side) * side, light)};
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const int mx = x / scale - margin;
      const int my = y / scale - margin;
      if (mx >= 0 && my >= 0 && mx < m.width() && my < m.height() && m.get(mx, my)) {
        b.pixels[static_cast<size_t>(y) * side + x] = dark;
      }
    }
  }
  return b;
}

// One pixel per module, and large modules of mid grey on a ground that is
// not white (which a block-wise local threshold takes for white), are the
// hard cases.
TEST(QRCodeTest, ReadsPureCodesAtEveryModuleSize) {
  const std::string text = "01,31,,25317000002228021821,35559.69,20251020,,58E4";
  struct Case {
    int scale;
    int margin;
    uint8_t dark;
    uint8_t light;
  };
  const std::vector<Case> cases = {
      {1, 0, 0, 255}, {1, 4, 0, 255},  {2, 1, 0, 255},  {3, 4, 40, 230},  {5, 2, 0, 255},
      {8, 4, 0, 255}, {1, 1, 60, 200}, {20, 0, 0, 255}, {8, 2, 100, 170}, {1, 2, 100, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE("scale " + std::to_string(c.scale) + " margin " + std::to_string(c.margin));
    EXPECT_EQ(readPureQRCode(drawnCode(text, c.scale, c.margin, c.dark, c.light)), text);
  }
}

TEST(QRCodeTest, NoCodeInBlankNoisyOrMalformedBitmaps) {
  pdf::GreyBitmap blank{60, 60, std::vector<uint8_t>(3600, 255)};
  EXPECT_FALSE(readPureQRCode(blank));
  pdf::GreyBitmap noise{60, 60, std::vector<uint8_t>(3600)};
  unsigned seed = 1;
  for (uint8_t& p : noise.pixels) {
    seed = seed * 1103515245 + 12345;
    p = (seed >> 16) & 1 ? 0 : 255;
  }
  EXPECT_FALSE(readPureQRCode(noise));
  pdf::GreyBitmap wrongSize{60, 60, std::vector<uint8_t>(10, 0)};
  EXPECT_FALSE(readPureQRCode(wrongSize));
  pdf::GreyBitmap empty;
  EXPECT_FALSE(readPureQRCode(empty));
}

nlohmann::json qrManifest() {
  std::ifstream in(kFixtures / "qr" / "manifest.json");
  return nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
}

// Every fixture's code is read whatever its image layout; a link is no
// invoice code, and documents without a code or no PDF at all have none.
TEST(QRCodeTest, ReadsTheInvoiceCodeOfEachFixture) {
  const nlohmann::json m = qrManifest();
  ASSERT_TRUE(m.is_object() && m.contains("fixtures")) << "no readable qr/manifest.json";
  for (const auto& [file, f] : m["fixtures"].items()) {
    SCOPED_TRACE(file);
    const std::optional<InvoiceCode> code = readInvoiceCode((kFixtures / "qr" / file).string());
    const std::optional<InvoiceCode> want = parseInvoiceCode(f["qr"].get<std::string>());
    ASSERT_EQ(code.has_value(), want.has_value());
    if (code) {
      EXPECT_EQ(code->number, want->number);
      EXPECT_EQ(code->date, want->date);
    }
  }
  EXPECT_FALSE(readInvoiceCode((kFixtures / "einvoice_20digit.pdf").string()));
  EXPECT_FALSE(readInvoiceCode((kFixtures / "README.md").string()));
  EXPECT_FALSE(readInvoiceCode((kFixtures / "no-such-file.pdf").string()));
}

}  // namespace
}  // namespace tallybox::invoice
