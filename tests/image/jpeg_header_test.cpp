#include "image/jpeg_header.h"

#include <gtest/gtest.h>

#include <string>

#include "common/fixture_file.h"

namespace tallybox::image {
namespace {

std::string fixture(const std::string& name) { return testutil::fixtureBytes("pack", name); }

// One marker segment: FF, the marker, the length, the body.
std::string segment(unsigned char marker, const std::string& body) {
  const size_t length = body.size() + 2;
  return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                     static_cast<char>(length & 0xFF)} +
         body;
}

// A frame header: precision, height, width, components (one byte each of
// the three component specifications is enough here).
std::string frame(unsigned char marker, int bits, int height, int width, int components) {
  std::string body{static_cast<char>(bits),          static_cast<char>(height >> 8),
                   static_cast<char>(height & 0xFF), static_cast<char>(width >> 8),
                   static_cast<char>(width & 0xFF),  static_cast<char>(components)};
  body += std::string(size_t(components) * 3, '\x11');
  return segment(marker, body);
}

const std::string kSOI("\xFF\xD8", 2);
const std::string kSOS = segment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6)) + "scan";

// An EXIF block holding one orientation entry, in either byte order.
std::string exif(int orientation, bool little) {
  const auto u16 = [little](int v) {
    return little ? std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}
                  : std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
  };
  const std::string u32offset8 =
      little ? std::string("\x08\0\0\0", 4) : std::string("\0\0\0\x08", 4);
  std::string tiff = (little ? "II" : "MM") + u16(42) + u32offset8;
  tiff += u16(1) + u16(0x0112) + u16(3) +
          (little ? std::string("\x01\0\0\0", 4) : std::string("\0\0\0\x01", 4)) +
          u16(orientation) + u16(0);
  return segment(0xE1, std::string("Exif\0\0", 6) + tiff);
}

TEST(JPEGHeaderTest, ReadsWhatPillowWrote) {
  for (int o = 1; o <= 8; ++o) {
    const core::Result<JPEGHeader> h =
        readJPEGHeader(fixture("photo_o" + std::to_string(o) + ".jpg"));
    ASSERT_TRUE(h.ok()) << o << ": " << h.error();
    EXPECT_EQ(h.value().width, 40);
    EXPECT_EQ(h.value().height, 20);
    EXPECT_EQ(h.value().components, 3);
    EXPECT_EQ(h.value().orientation, o);
    EXPECT_FALSE(h.value().invertedCMYK);
  }
  const core::Result<JPEGHeader> grey = readJPEGHeader(fixture("photo_grey.jpg"));
  ASSERT_TRUE(grey.ok()) << grey.error();
  EXPECT_EQ(grey.value().components, 1);
  EXPECT_EQ(grey.value().orientation, 1);
  const core::Result<JPEGHeader> cmyk = readJPEGHeader(fixture("photo_cmyk.jpg"));
  ASSERT_TRUE(cmyk.ok()) << cmyk.error();
  EXPECT_EQ(cmyk.value().components, 4);
  EXPECT_TRUE(cmyk.value().invertedCMYK);
}

TEST(JPEGHeaderTest, ReadsTheOrientationInEitherByteOrderAndIgnoresDamageThere) {
  const std::string sof = frame(0xC0, 8, 20, 40, 3);
  EXPECT_EQ(readJPEGHeader(kSOI + exif(6, true) + sof + kSOS).value().orientation, 6);
  EXPECT_EQ(readJPEGHeader(kSOI + exif(8, false) + sof + kSOS).value().orientation, 8);
  // Out of range, an IFD past the block's end, no TIFF header: as stored.
  EXPECT_EQ(readJPEGHeader(kSOI + exif(9, true) + sof + kSOS).value().orientation, 1);
  std::string cut = exif(6, true);
  cut[2] = 0;
  cut[3] = 2 + 6 + 8;  // the block ends right after the TIFF header
  cut.resize(4 + 6 + 8);
  EXPECT_EQ(readJPEGHeader(kSOI + cut + sof + kSOS).value().orientation, 1);
  EXPECT_EQ(readJPEGHeader(kSOI + segment(0xE1, "Exif") + sof + kSOS).value().orientation, 1);
  // Fill bytes and restart-free standalone markers between segments.
  EXPECT_TRUE(readJPEGHeader(kSOI + "\xFF\xFF" + sof + kSOS).ok());
}

TEST(JPEGHeaderTest, RefusesWhatADCTDecoderCannotTake) {
  const struct {
    std::string bytes;
    std::string error;
  } cases[] = {
      {"", "not a JPEG file"},
      {"\x89PNG\r\n\x1A\n", "not a JPEG file"},
      {kSOI + "\xFF", "truncated JPEG file"},
      {kSOI + std::string("\xFF\xC0\x00", 3), "truncated JPEG file"},
      {kSOI + std::string("\xFF\xC0\x00\x40", 4) + std::string(10, '\x08'), "truncated JPEG file"},
      {kSOI + std::string("\xFF\xE0\x00\x01", 4), "damaged JPEG marker"},
      {kSOI + std::string("\xFF\xE0\x00\x02", 4) + "junk", "damaged JPEG marker"},
      {kSOI + kSOS, "no JPEG frame header"},
      {kSOI + frame(0xC0, 8, 20, 40, 3) + "\xFF\xD9", "truncated JPEG file"},
      {kSOI + frame(0xC3, 8, 20, 40, 3) + kSOS,
       "unsupported JPEG coding (lossless, hierarchical or arithmetic)"},
      {kSOI + frame(0xC9, 8, 20, 40, 3) + kSOS,
       "unsupported JPEG coding (lossless, hierarchical or arithmetic)"},
      {kSOI + frame(0xC1, 12, 20, 40, 3) + kSOS, "JPEG of 12 bits per sample"},
      {kSOI + frame(0xC2, 8, 20, 40, 2) + kSOS, "JPEG frame of 2 components"},
      {kSOI + frame(0xC0, 8, 0, 40, 1) + kSOS, "JPEG with no size"},
      {kSOI + segment(0xC0, "\x08\x00"), "truncated JPEG file"},
  };
  for (const auto& c : cases) {
    const core::Result<JPEGHeader> h = readJPEGHeader(c.bytes);
    EXPECT_FALSE(h.ok()) << c.error;
    EXPECT_EQ(h.error(), c.error);
  }
}

}  // namespace
}  // namespace tallybox::image
