// Image samples to grey bitmaps: every layout a code image is stored in,
// and the formats and data that must be refused.
#include "pdf/image_bitmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallybox::pdf {
namespace {

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

SampleFormat format(int width, int height, ColourKind colour, int bits,
                    std::vector<double> decode = {}) {
  SampleFormat f;
  f.width = width;
  f.height = height;
  f.colour = colour;
  f.bitsPerComponent = bits;
  f.decode = std::move(decode);
  return f;
}

SampleFormat indexed(int width, int bits, ColourKind base, int hival, std::string palette,
                     std::vector<double> decode = {}) {
  SampleFormat f = format(width, 1, ColourKind::kIndexed, bits, std::move(decode));
  f.paletteBase = base;
  f.hival = hival;
  f.palette = std::move(palette);
  return f;
}

struct BitmapCase {
  const char* name;
  SampleFormat format;
  std::string samples;
  std::vector<uint8_t> want;  // all rows, top first
};

// Rows are padded to whole bytes, so a row of 10 one-bit samples takes two
// bytes and the next row starts on the third; a wrong stride shows as a
// shifted second row.
TEST(ImageBitmapTest, EveryLayoutGivesItsLightness) {
  const std::vector<BitmapCase> cases = {
      {"1-bit grey, 0 is black, padded rows",
       format(10, 2, ColourKind::kGrey, 1),
       bytes({0b10100000, 0b01000000, 0b01111111, 0b11000000}),
       {255, 0, 255, 0, 0, 0, 0, 0, 0, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
      {"1-bit grey, Decode [1 0]",
       format(4, 1, ColourKind::kGrey, 1, {1, 0}),
       bytes({0b10100000}),
       {0, 255, 0, 255}},
      {"2-bit grey", format(4, 1, ColourKind::kGrey, 2), bytes({0b00011011}), {0, 85, 170, 255}},
      {"4-bit grey", format(3, 1, ColourKind::kGrey, 4), bytes({0x0F, 0x80}), {0, 255, 136}},
      {"8-bit grey", format(3, 1, ColourKind::kGrey, 8), bytes({0, 128, 255}), {0, 128, 255}},
      {"8-bit grey, Decode [0.5 1]",
       format(2, 1, ColourKind::kGrey, 8, {0.5, 1}),
       bytes({0, 255}),
       {128, 255}},
      {"16-bit grey takes the whole sample",
       format(2, 1, ColourKind::kGrey, 16),
       bytes({0xFF, 0xFF, 0x80, 0x00}),
       {255, 128}},
      {"RGB: pure colours by their weight",
       format(4, 1, ColourKind::kRGB, 8),
       bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}),
       {76, 150, 29, 255}},
      {"RGB with an inverting Decode",
       format(1, 1, ColourKind::kRGB, 8, {1, 0, 1, 0, 1, 0}),
       bytes({255, 255, 255}),
       {0}},
      {"CMYK: black ink and no ink",
       format(2, 1, ColourKind::kCMYK, 8),
       bytes({0, 0, 0, 255, 0, 0, 0, 0}),
       {0, 255}},
      {"Separation: full ink is dark",
       format(2, 1, ColourKind::kInk, 8),
       bytes({255, 0}),
       {0, 255}},
      {"indexed, 2 bits, RGB palette",
       indexed(4, 2, ColourKind::kRGB, 3, bytes({255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 0, 255})),
       bytes({0b00011011}),
       {255, 0, 76, 29}},
      {"indexed index past hival takes the last entry",
       indexed(2, 8, ColourKind::kGrey, 1, bytes({255, 0})),
       bytes({0, 200}),
       {255, 0}},
      {"indexed with Decode [1 0] on 1 bit",
       indexed(2, 1, ColourKind::kGrey, 1, bytes({255, 0}), {1, 0}),
       bytes({0b01000000}),
       {0, 255}},
      {"stencil mask paints 0 bits",
       format(3, 1, ColourKind::kStencil, 1),
       bytes({0b01000000}),
       {0, 255, 0}},
      {"stencil mask with Decode [1 0] paints 1 bits",
       format(3, 1, ColourKind::kStencil, 1, {1, 0}),
       bytes({0b01000000}),
       {255, 0, 255}},
      {"extra data past the last row is ignored",
       format(2, 1, ColourKind::kGrey, 8),
       bytes({1, 2, 3, 4}),
       {1, 2}},
  };
  for (const BitmapCase& c : cases) {
    SCOPED_TRACE(c.name);
    core::Result<GreyBitmap> got = toGreyBitmap(c.format, c.samples);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got.value().width, c.format.width);
    EXPECT_EQ(got.value().height, c.format.height);
    EXPECT_EQ(got.value().pixels, c.want);
  }
}

TEST(ImageBitmapTest, BadFormatsAndShortDataAreRefusedWithTheirReason) {
  struct Bad {
    SampleFormat format;
    std::string samples;
    std::string error;
  };
  const std::vector<Bad> cases = {
      {format(0, 1, ColourKind::kGrey, 8), "x", "bad image format: size 0x1"},
      {format(4097, 1, ColourKind::kGrey, 1), std::string(600, 0), "bad image format: size 4097x1"},
      {format(1, -3, ColourKind::kGrey, 8), "x", "bad image format: size 1x-3"},
      {format(1, 1, ColourKind::kGrey, 3), "x", "bad image format: 3 bits per component"},
      {format(1, 1, ColourKind::kStencil, 8), "x", "bad image format: 8 bits per component"},
      {indexed(1, 16, ColourKind::kGrey, 1, bytes({0, 255})), "xx",
       "bad image format: 16 bits per component"},
      {format(1, 1, ColourKind::kRGB, 8, {0, 1}), "xxx",
       "bad image format: Decode array of 2 numbers"},
      {indexed(1, 8, ColourKind::kRGB, 2, bytes({0, 0, 0, 255, 255, 255})), "x",
       "bad image format: palette of 6 bytes, 9 needed"},
      {indexed(1, 8, ColourKind::kIndexed, 0, "x"), "x", "bad image format: palette of a palette"},
      {indexed(1, 8, ColourKind::kGrey, 300, std::string(301, 0)), "x",
       "bad image format: highest index 300"},
      {format(10, 3, ColourKind::kGrey, 1), bytes({0, 0, 0, 0, 0}),
       "image data too short: 5 of 6 bytes"},
      {format(2, 2, ColourKind::kCMYK, 16), std::string(31, 0),
       "image data too short: 31 of 32 bytes"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.error);
    core::Result<GreyBitmap> got = toGreyBitmap(c.format, c.samples);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
    EXPECT_EQ(sampleBytes(c.format) == 0, c.error.rfind("bad image format", 0) == 0);
  }
}

// Black samples under an alpha mask: only the mask's shape stays dark.
TEST(ImageBitmapTest, SoftMaskLaysTheImageOverWhite) {
  GreyBitmap image{3, 1, {0, 0, 100}};
  const GreyBitmap alpha{3, 1, {255, 0, 128}};
  ASSERT_TRUE(applySoftMask(alpha, &image));
  EXPECT_EQ(image.pixels, (std::vector<uint8_t>{0, 255, 177}));
  const GreyBitmap wrongSize{2, 1, {0, 0}};
  EXPECT_FALSE(applySoftMask(wrongSize, &image));
  EXPECT_EQ(image.pixels, (std::vector<uint8_t>{0, 255, 177}));
}

}  // namespace
}  // namespace tallybox::pdf
