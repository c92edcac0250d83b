// The picture changes a code reader asks for: whole-factor enlargement in a
// white frame, from a view with padded rows, shrinking by averaging, the
// histogram and the two-level threshold.
#include "image/grey_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tallybox::image {
namespace {

TEST(GreyImageTest, FramedCopyEnlargesInsideAWhiteFrame) {
  // Two rows of three pixels, each row padded to four bytes.
  const std::vector<uint8_t> padded = {10, 20, 30, 99, 40, 50, 60, 99};
  const GreyView view{padded.data(), 3, 2, 4};
  ASSERT_TRUE(view.valid());

  const GreyImage grey = framedCopy(view, 2, 1);
  const std::vector<uint8_t> wantGrey = {
      255, 255, 255, 255, 255, 255, 255, 255,  //
      255, 10,  10,  20,  20,  30,  30,  255,  //
      255, 10,  10,  20,  20,  30,  30,  255,  //
      255, 40,  40,  50,  50,  60,  60,  255,  //
      255, 40,  40,  50,  50,  60,  60,  255,  //
      255, 255, 255, 255, 255, 255, 255, 255,
  };
  EXPECT_EQ(grey.width, 8);
  EXPECT_EQ(grey.height, 6);
  EXPECT_EQ(grey.pixels, wantGrey);

  const GreyImage binary = framedCopy(view, 1, 0, 30);
  EXPECT_EQ(binary.pixels, (std::vector<uint8_t>{0, 0, 0, 255, 255, 255}));
}

TEST(GreyImageTest, ShrunkRegionAveragesTheAreaEachPixelCovers) {
  // Two rows of four pixels, padded to five bytes.
  const std::vector<uint8_t> padded = {0, 100, 200, 40, 7, 20, 80, 0, 0, 7};
  const GreyView view{padded.data(), 4, 2, 5};
  const GreyImage half = shrunkRegion(view, 0, 0, 4, 2, 0.5);
  EXPECT_EQ(half.width, 2);
  EXPECT_EQ(half.height, 1);
  EXPECT_EQ(half.pixels, (std::vector<uint8_t>{50, 60}));

  // Past the picture's edges the region is white.
  const GreyImage outside = shrunkRegion(view, -2, 0, 4, 2, 0.5);
  EXPECT_EQ(outside.pixels, (std::vector<uint8_t>{255, 50}));

  // Modules of three pixels shrunk to two stay sharp; a module of one
  // pixel spreads over the two it now straddles.
  const std::vector<uint8_t> line = {0, 0, 0, 255, 255, 255, 0, 255, 255};
  std::vector<uint8_t> rows(3 * line.size());
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = line[i % line.size()];
  const GreyImage shrunk = shrunkRegion(GreyView{rows.data(), 9, 3, 9}, 0, 0, 9, 3, 2.0 / 3.0);
  EXPECT_EQ(shrunk.height, 2);
  EXPECT_EQ(shrunk.pixels,
            (std::vector<uint8_t>{0, 0, 255, 255, 85, 255, 0, 0, 255, 255, 85, 255}));
}

TEST(GreyImageTest, HistogramCountsEveryPixelOnce) {
  // Rows of seven pixels (not a multiple of four) padded to eight bytes;
  // the padding is not counted.
  std::vector<uint8_t> px;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 7; ++x) px.push_back(static_cast<uint8_t>(x % 3 == 0 ? 0 : 200 + y));
    px.push_back(99);
  }
  const Histogram h = histogramOf(GreyView{px.data(), 7, 3, 8});
  EXPECT_EQ(h[0], 9u);
  EXPECT_EQ(h[200] + h[201] + h[202], 12u);
  EXPECT_EQ(h[99], 0u);
}

TEST(GreyImageTest, ThresholdSplitsTheTwoLevels) {
  struct Case {
    std::vector<uint8_t> pixels;
    int lowest;  // the threshold lies in [lowest, highest]
    int highest;
  };
  const std::vector<Case> cases = {
      {{20, 20, 200, 200, 200, 20}, 20, 199},
      {{0, 5, 10, 240, 250, 255, 250, 245}, 10, 239},
      // A light ground with noise and a few dark modules.
      {{230, 235, 228, 240, 60, 70, 232, 236, 231, 65}, 70, 227},
      {{128, 128, 128}, 127, 127},
  };
  for (const Case& c : cases) {
    const GreyView v{c.pixels.data(), static_cast<int>(c.pixels.size()), 1, c.pixels.size()};
    const int t = twoLevelThreshold(v);
    EXPECT_GE(t, c.lowest);
    EXPECT_LE(t, c.highest);
  }
}

TEST(GreyImageTest, InvalidViews) {
  const std::vector<uint8_t> px(16, 0);
  EXPECT_FALSE((GreyView{nullptr, 4, 4, 4}).valid());
  EXPECT_FALSE((GreyView{px.data(), 0, 4, 4}).valid());
  EXPECT_FALSE((GreyView{px.data(), 4, 4, 3}).valid());
  EXPECT_FALSE((GreyView{px.data(), kMaxSide + 1, 1, kMaxSide + 1}).valid());
  EXPECT_TRUE((GreyView{px.data(), 4, 4, 4}).valid());
}

}  // namespace
}  // namespace tallybox::image
