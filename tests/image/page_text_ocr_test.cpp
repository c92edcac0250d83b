#include "image/page_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>

#include "common/fixture_file.h"
#include "common/native_path.h"
#include "common/ocr_models.h"
#include "common/temp_dir.h"
#include "image/picture_file.h"

namespace tallybox::image {
namespace {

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
    core::Result<std::unique_ptr<PageReader>> r =
        PageReader::open(testutil::ocrModelFolder(), &testutil::readModelFile);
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

// Any model that cannot be read fails the opening, the second language's
// too (Tesseract alone would go on without it).
TEST(PageReaderOpenTest, NamesTheMissingModel) {
  const std::string dir = ::testing::TempDir() + "no_models";
  std::filesystem::create_directories(dir);
  const core::Result<std::unique_ptr<PageReader>> none =
      PageReader::open(dir, &testutil::readModelFile);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "OCR models missing: " + dir + "/chi_sim.traineddata");

  const std::string models = testutil::ocrModelFolder();
  std::filesystem::copy_file(models + "/chi_sim.traineddata", dir + "/chi_sim.traineddata",
                             std::filesystem::copy_options::overwrite_existing);
  const core::Result<std::unique_ptr<PageReader>> noEnglish =
      PageReader::open(dir, &testutil::readModelFile);
  ASSERT_FALSE(noEnglish.ok());
  EXPECT_EQ(noEnglish.error(), "OCR models missing: " + dir + "/eng.traineddata");
  std::filesystem::remove_all(dir);
}

// The program may be unpacked under any folder name: models read through
// the platform's UTF-8 reading load from a Chinese folder (on Windows,
// where Tesseract's own narrow-path reading could not open them).
TEST(PageReaderOpenTest, LoadsModelsFromAChineseFolder) {
  const std::string root = testutil::makeTempDir("tallybox_models_");
  ASSERT_FALSE(root.empty());
  const std::string dir = root + "/识别模型";
  std::filesystem::create_directories(testutil::u8(dir));
  for (const char* name : {"chi_sim", "eng", "osd"}) {
    const std::string file = std::string(name) + ".traineddata";
    std::filesystem::copy_file(testutil::ocrModelFolder() + "/" + file,
                               testutil::u8(dir + "/" + file));
  }
  const core::Result<std::unique_ptr<PageReader>> r =
      PageReader::open(dir, &testutil::readModelFile);
  std::filesystem::remove_all(testutil::u8(root));
  EXPECT_TRUE(r.ok()) << r.error();
}

}  // namespace
}  // namespace tallybox::image
