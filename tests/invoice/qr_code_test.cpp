// The invoice's own QR code: which payloads are invoice records, and
// reading it out of the fixture PDFs (how codes are read from pictures is
// the image library's, tests/image).
#include "invoice/qr_code.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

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

nlohmann::json qrManifest() {
  std::ifstream in(kFixtures / "qr" / "manifest.json");
  return nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
}

// Every fixture's code is read whatever its image layout (CCITT, JPEG of
// a pixel and a third a module, resampled and indexed pictures among
// them); a link is no invoice code, and documents without a code or no PDF
// at all have none.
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
