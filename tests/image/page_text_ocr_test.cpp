#include "image/page_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>

#include "common/fixture_file.h"
#include "image/picture_file.h"

namespace tallybox::image {
namespace {

// Debian's tesseract-ocr-chi-sim, -eng and -osd.
constexpr const char* kDebianModels = "/usr/share/tesseract-ocr/5/tessdata";

GreyImage picture(const std::string& name) {
  return decodePicture(testutil::fixtureBytes("image", name)).value();
}

// Text without Tesseract's blanks between Chinese characters.
std::string squeezed(std::string text) {
  std::erase(text, ' ');
  return text;
}

class PageTextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    core::Result<std::unique_ptr<PageReader>> r = PageReader::open(kDebianModels);
    ASSERT_TRUE(r.ok()) << r.error();
    reader_ = std::move(r).value();
  }
  static void TearDownTestSuite() { reader_.reset(); }
  // Opened once: loading the models takes half a second.
  static inline std::unique_ptr<PageReader> reader_;
};

// A scan fed in sideways and 2.5 degrees askew reads once turned and
// straightened: its number, date and total come out whole.
TEST_F(PageTextTest, TurnsAndStraightensThePageBeforeReading) {
  const GreyImage page = picture("page_turned.png");
  const core::Result<PageText> r = reader_->read(page.view(), OCRLimits());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value().turnedDegrees, 90);
  EXPECT_NEAR(std::fabs(r.value().skewDegrees), 2.5, 0.6);
  const std::string text = squeezed(r.value().text);
  EXPECT_NE(text.find("24442000000034567890"), std::string::npos) << text;
  EXPECT_NE(text.find("2024年09月12日"), std::string::npos) << text;
  EXPECT_NE(text.find("530.00"), std::string::npos) << text;
}

TEST_F(PageTextTest, StopsWhenCancelledOrPastItsDeadline) {
  const GreyImage page = picture("photo_tilted.jpg");
  std::atomic<bool> cancel{true};
  OCRLimits cancelled;
  cancelled.cancel = &cancel;
  const core::Result<PageText> r1 = reader_->read(page.view(), cancelled);
  ASSERT_FALSE(r1.ok());
  EXPECT_EQ(r1.error(), "OCR cancelled");

  OCRLimits late;
  late.deadline = std::chrono::steady_clock::now();
  const core::Result<PageText> r2 = reader_->read(page.view(), late);
  ASSERT_FALSE(r2.ok());
  EXPECT_EQ(r2.error(), "OCR deadline passed");

  // The reader stays usable after a reading that gave up.
  cancel = false;
  const GreyImage blank{64, 64, std::vector<uint8_t>(64 * 64, 255)};
  const core::Result<PageText> r3 = reader_->read(blank.view(), cancelled);
  ASSERT_TRUE(r3.ok()) << r3.error();
  EXPECT_EQ(squeezed(r3.value().text).find_first_not_of("\n"), std::string::npos);
}

TEST(PageReaderOpenTest, NamesTheMissingModel) {
  const std::string dir = ::testing::TempDir() + "no_models";
  std::filesystem::create_directories(dir);
  const core::Result<std::unique_ptr<PageReader>> r = PageReader::open(dir);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "OCR models missing: " + dir + "/chi_sim.traineddata");
}

}  // namespace
}  // namespace tallybox::image
