#include "invoice/scanned_image.h"

#include <gtest/gtest.h>

#include <string>

#include "common/fixture_file.h"

namespace tallybox::invoice {
namespace {

std::string picture(const std::string& name) { return testutil::fixtureBytes("image", name); }

// A tilted colour photo of an e-invoice: the QR code gives number and date;
// the total is OCR's alone (the page prints no 合计 row or capital
// numerals to confirm it), so it stays to be checked.
TEST(ScannedImageTest, CodeFirstThenText) {
  const core::Result<ScannedInvoice> r =
      readScannedPicture(picture("photo_tilted.jpg"), "zh", image::OCRLimits());
  ASSERT_TRUE(r.ok()) << r.error();
  const ScannedInvoice& s = r.value();
  EXPECT_TRUE(s.info.QRCode.read);
  EXPECT_EQ(s.info.InvoiceNo, "25442000000012345671");
  EXPECT_EQ(s.number, Reading::kCode);
  EXPECT_EQ(s.info.Date, "2025-03-14");
  EXPECT_EQ(s.date, Reading::kCode);
  EXPECT_DOUBLE_EQ(s.info.Amount, 106.0);
  EXPECT_TRUE(needsCheck(s.total) && s.total != Reading::kNone) << readingName(s.total);
}

TEST(ScannedImageTest, APhotoOfNoInvoiceReadsAsNone) {
  const core::Result<ScannedInvoice> r =
      readScannedPicture(picture("holiday.jpg"), "zh", image::OCRLimits());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r.value().info.QRCode.read);
  EXPECT_FALSE(r.value().invoiceWords);
  EXPECT_EQ(r.value().number, Reading::kNone);

  const core::Result<ScannedInvoice> bad =
      readScannedPicture("GIF89a....", "zh", image::OCRLimits());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "not a picture file (JPEG, PNG, BMP or TIFF)");
}

}  // namespace
}  // namespace tallybox::invoice
