// Reading QR codes out of pictures: every module size and contrast a
// producer stores, codes cropped to their modules, the budget, and which
// payload is taken.
#include "image/qr_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tallybox::image {
namespace {

// The codes of tests/fixtures/qr/modules.txt (python3-qrcode's): an
// invoice record, then a link.
struct Modules {
  std::string text;
  std::vector<std::string> rows;  // '#' dark
};

std::vector<Modules> loadCodes() {
  const char* env = std::getenv("TALLYBOX_SOURCE_DIR");
  const std::filesystem::path dir = env != nullptr ? env : TALLYBOX_SOURCE_DIR;
  std::ifstream in(dir / "tests" / "fixtures" / "qr" / "modules.txt");
  std::vector<Modules> codes;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.rfind("# ", 0) == 0) continue;
    if (line.find_first_not_of("#.") != std::string::npos) {
      codes.push_back(Modules{line, {}});
    } else if (!codes.empty()) {
      codes.back().rows.push_back(line);
    }
  }
  return codes;
}

// The code drawn at `scale` pixels a module (not a whole number: each
// pixel gets the share of dark it covers, as a resampling producer gives),
// with `margin` modules of quiet zone, `dark` modules on a `light` ground.
GreyImage drawn(const Modules& m, double scale, double margin, uint8_t dark, uint8_t light) {
  const int n = static_cast<int>(m.rows.size());
  const int side = static_cast<int>(std::lround((n + 2 * margin) * scale));
  GreyImage out{side, side, std::vector<uint8_t>(static_cast<size_t>(side) * side)};
  constexpr int kSamples = 4;  // per pixel and axis
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      int darkSamples = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const int mx = static_cast<int>(std::floor((x + (sx + 0.5) / kSamples) / scale - margin));
          const int my = static_cast<int>(std::floor((y + (sy + 0.5) / kSamples) / scale - margin));
          if (mx >= 0 && my >= 0 && mx < n && my < n && m.rows[my][mx] == '#') ++darkSamples;
        }
      }
      const double share = darkSamples / double(kSamples * kSamples);
      out.pixels[static_cast<size_t>(y) * side + x] =
          static_cast<uint8_t>(std::lround(light + share * (dark - light)));
    }
  }
  return out;
}

std::optional<std::string> readAll(const GreyImage& picture, int* scans = nullptr) {
  // Every payload is wanted.
  QRSearch search([](std::string_view) { return true; });
  search.add(picture.view());
  search.finish();
  if (scans != nullptr) *scans = search.scans();
  return search.found();
}

// A pixel a module with no margin, modules of unequal widths with grey
// edges, large modules of mid grey on a ground that is not white: each is
// read.
TEST(QRSearchTest, ReadsCodesAtEveryModuleSize) {
  const std::vector<Modules> codes = loadCodes();
  ASSERT_EQ(codes.size(), 2u) << "no readable qr/modules.txt";
  const Modules& m = codes[0];
  struct Case {
    double scale;
    double margin;
    uint8_t dark;
    uint8_t light;
  };
  const std::vector<Case> cases = {
      {1, 0, 0, 255},  {1, 4, 0, 255},     {1, 2, 100, 200}, {2, 1, 0, 255},   {2.56, 4, 0, 255},
      {3, 4, 40, 230}, {3.66, 4, 20, 250}, {5, 2, 0, 255},   {8, 2, 100, 170}, {20, 0, 0, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("scale " + std::to_string(c.scale) + " margin " + std::to_string(c.margin) +
                 " dark " + std::to_string(c.dark) + " light " + std::to_string(c.light));
    EXPECT_EQ(readAll(drawn(m, c.scale, c.margin, c.dark, c.light)), m.text);
  }
}

// The code turned a quarter `turns` times clockwise.
Modules turned(const Modules& m, int turns) {
  Modules out = m;
  for (int t = 0; t < turns; ++t) {
    const std::vector<std::string> rows = out.rows;
    const size_t n = rows.size();
    for (size_t y = 0; y < n; ++y) {
      for (size_t x = 0; x < n; ++x) out.rows[y][x] = rows[n - 1 - x][y];
    }
  }
  return out;
}

// A code drawn as whole blocks of pixels, in any of its four turns, is read
// by one scan of a pixel a module (the budget allows no more); so is one
// whose pitch is not a whole number of pixels.
TEST(QRSearchTest, ReadsACleanGridAtOnePixelAModule) {
  const std::vector<Modules> codes = loadCodes();
  ASSERT_EQ(codes.size(), 2u) << "no readable qr/modules.txt";
  const Modules& m = codes[0];
  const size_t side = m.rows.size() + 2;  // a pixel of white around the modules
  struct Case {
    double scale;
    double margin;
    int turns;
  };
  const std::vector<Case> cases = {{3, 4, 0},    {2, 1, 1},    {5, 0, 2}, {4, 2, 3},
                                   {4.05, 2, 0}, {2.84, 4, 1}, {1, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("scale " + std::to_string(c.scale) + " turns " + std::to_string(c.turns));
    const Modules code = turned(m, c.turns);
    QRSearch search([](std::string_view) { return true; }, ScanBudget{1, side * side});
    EXPECT_TRUE(search.add(drawn(code, c.scale, c.margin, 0, 255).view()));
    EXPECT_EQ(search.found(), m.text);
    EXPECT_EQ(search.scans(), 1);
  }
}

GreyImage noise(int side) {
  GreyImage n{side, side, std::vector<uint8_t>(static_cast<size_t>(side) * side)};
  unsigned seed = 1;
  for (uint8_t& p : n.pixels) {
    seed = seed * 1103515245 + 12345;
    p = (seed >> 16) & 1 ? 0 : 255;
  }
  return n;
}

// Pictures of one level are not even scanned; noise is, every way, and
// gives nothing; invalid views are skipped.
TEST(QRSearchTest, NothingInBlankNoisyOrInvalidPictures) {
  int scans = -1;
  EXPECT_FALSE(readAll(GreyImage{60, 60, std::vector<uint8_t>(3600, 255)}, &scans));
  EXPECT_EQ(scans, 0);
  EXPECT_FALSE(readAll(GreyImage{60, 60, std::vector<uint8_t>(3600, 120)}, &scans));
  EXPECT_EQ(scans, 0);
  const GreyImage random = noise(60);
  EXPECT_FALSE(readAll(random, &scans));
  EXPECT_GT(scans, 5);
  QRSearch search([](std::string_view) { return true; });
  EXPECT_FALSE(search.add(GreyView{}));
  EXPECT_FALSE(search.add(GreyView{random.pixels.data(), 60, 60, 10}));
  EXPECT_FALSE(search.finish());
  EXPECT_EQ(search.scans(), 0);
}

// Payloads the caller does not want are passed over; the search goes on to
// the next picture and stops at the first wanted one.
TEST(QRSearchTest, StopsAtTheFirstWantedPayload) {
  const std::vector<Modules> codes = loadCodes();
  ASSERT_EQ(codes.size(), 2u) << "no readable qr/modules.txt";
  const Modules& m = codes[0];
  const Modules& other = codes[1];
  std::vector<std::string> offered;
  QRSearch search([&](std::string_view p) {
    offered.emplace_back(p);
    return p == m.text;
  });
  const GreyImage code = drawn(m, 4, 4, 0, 255);
  EXPECT_FALSE(search.add(drawn(other, 4, 4, 0, 255).view()));
  EXPECT_TRUE(search.add(code.view()));
  const int scans = search.scans();
  EXPECT_TRUE(search.add(code.view()));
  EXPECT_TRUE(search.finish());
  EXPECT_EQ(search.scans(), scans);
  EXPECT_EQ(search.found(), m.text);
  EXPECT_EQ(offered, (std::vector<std::string>{other.text, m.text}));

  QRSearch refusing([&](std::string_view) { return false; });
  EXPECT_FALSE(refusing.add(code.view()));
  EXPECT_FALSE(refusing.finish());
  EXPECT_FALSE(refusing.found());
}

// However many pictures give nothing, the search stays within its budget
// of scans and of pixels.
TEST(QRSearchTest, StaysWithinItsBudget) {
  const GreyImage random = noise(80);
  QRSearch unbounded([](std::string_view) { return false; });
  for (int i = 0; i < 10; ++i) unbounded.add(random.view());
  unbounded.finish();
  ASSERT_GT(unbounded.scans(), 12);

  QRSearch fewScans([](std::string_view) { return false; }, ScanBudget{12, size_t{1} << 30});
  for (int i = 0; i < 10; ++i) fewScans.add(random.view());
  fewScans.finish();
  EXPECT_EQ(fewScans.scans(), 12);

  // Each try of this picture is larger than the budget's pixels.
  QRSearch fewPixels([](std::string_view) { return false; }, ScanBudget{100, 6000});
  EXPECT_FALSE(fewPixels.add(random.view()));
  EXPECT_FALSE(fewPixels.finish());
  EXPECT_EQ(fewPixels.scans(), 0);
}

}  // namespace
}  // namespace tallybox::image
