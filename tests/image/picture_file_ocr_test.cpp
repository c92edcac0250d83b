#include "image/picture_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/fixture_file.h"

namespace tallybox::image {
namespace {

using testutil::fixtureBytes;

void putLE(std::string* s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// An 8-bit grey BMP of `width` x `height` pixels of one `level`; with
// `withPixels` false, the headers alone.
std::string greyBMP(int width, int height, uint8_t level, bool withPixels = true) {
  const uint32_t rowBytes = (uint32_t(width) + 3) & ~3u;
  const uint32_t offset = 14 + 40 + 256 * 4;
  std::string s = "BM";
  putLE(&s, offset + rowBytes * uint32_t(height), 4);
  putLE(&s, 0, 4);
  putLE(&s, offset, 4);
  putLE(&s, 40, 4);
  putLE(&s, uint32_t(width), 4);
  putLE(&s, uint32_t(height), 4);
  putLE(&s, 1, 2);
  putLE(&s, 8, 2);
  for (int i = 0; i < 6; ++i) putLE(&s, 0, 4);
  for (uint32_t g = 0; g < 256; ++g) putLE(&s, g | g << 8 | g << 16, 4);
  if (withPixels) s.append(size_t(rowBytes) * height, static_cast<char>(level));
  return s;
}

uint8_t at(const GreyImage& image, int x, int y) {
  return image.pixels[size_t(y) * image.width + x];
}

TEST(PictureFileTest, RefusesWhatIsNoPictureItCanTake) {
  const std::string png = fixtureBytes("image", "page_turned.png");
  const struct {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"empty", "", "not a picture file (JPEG, PNG, BMP or TIFF)"},
      {"text", "hello, this is no picture", "not a picture file (JPEG, PNG, BMP or TIFF)"},
      {"a PDF", "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n", "not a picture file (JPEG, PNG, BMP or TIFF)"},
      {"PNG cut in its header", png.substr(0, 20), "damaged picture file"},
      {"PNG cut in its data", png.substr(0, png.size() / 3), "damaged picture file"},
      {"BMP of 30000 x 30000", greyBMP(30000, 30000, 255, false), "picture too large: 30000x30000"},
  };
  for (const auto& c : cases) {
    const core::Result<GreyImage> r = decodePicture(c.bytes);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
}

// The pack's quarter photos: red top-left, blue top-right, white below,
// stored as they are with each EXIF orientation. The grey at the centres of
// the upright picture's quarters (top-left, top-right, bottom-left,
// bottom-right) where PIL's exif_transpose shows them: red 76 and blue 51
// by Leptonica's luminance weights.
TEST(PictureFileTest, TurnsJPEGsUprightByTheirOrientation) {
  const struct {
    int orientation;
    int quarters[4];
  } cases[] = {
      {1, {76, 51, 255, 255}}, {2, {51, 76, 255, 255}}, {3, {255, 255, 51, 76}},
      {4, {255, 255, 76, 51}}, {5, {76, 255, 51, 255}}, {6, {255, 76, 255, 51}},
      {7, {255, 51, 255, 76}}, {8, {51, 255, 76, 255}},
  };
  for (const auto& c : cases) {
    const int o = c.orientation;
    const core::Result<GreyImage> r =
        decodePicture(fixtureBytes("pack", "photo_o" + std::to_string(o) + ".jpg"));
    ASSERT_TRUE(r.ok()) << o << ": " << r.error();
    const GreyImage& g = r.value();
    ASSERT_EQ(g.width, o >= 5 ? 20 : 40) << o;
    ASSERT_EQ(g.height, o >= 5 ? 40 : 20) << o;
    const int w = g.width, h = g.height;
    const uint8_t got[4] = {at(g, w / 4, h / 4), at(g, 3 * w / 4, h / 4), at(g, w / 4, 3 * h / 4),
                            at(g, 3 * w / 4, 3 * h / 4)};
    for (int q = 0; q < 4; ++q) EXPECT_NEAR(got[q], c.quarters[q], 3) << o << " quarter " << q;
  }
  const GreyImage shown = decodePicture(fixtureBytes("image", "photo_exif6.jpg")).value();
  EXPECT_GT(shown.width, shown.height);
}

TEST(PictureFileTest, ShrinksLargePicturesToTheCap) {
  const core::Result<GreyImage> r = decodePicture(greyBMP(5000, 3000, 77));
  ASSERT_TRUE(r.ok()) << r.error();
  const GreyImage& g = r.value();
  EXPECT_LE(size_t(g.width) * g.height, kMaxPicturePixels);
  EXPECT_GT(size_t(g.width) * g.height, kMaxPicturePixels * 9 / 10);
  EXPECT_NEAR(double(g.width) / g.height, 5000.0 / 3000.0, 0.01);
  EXPECT_EQ(at(g, g.width / 2, g.height / 2), 77);
}

TEST(PictureFileTest, MakesColourGrey) {
  const core::Result<GreyImage> r = decodePicture(fixtureBytes("image", "photo_tilted.jpg"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value().width, 1301);
  EXPECT_EQ(r.value().height, 865);
  EXPECT_GT(at(r.value(), 5, 5), 200);  // paper stays light
}

}  // namespace
}  // namespace tallybox::image
