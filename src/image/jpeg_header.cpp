#include "image/jpeg_header.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tallybox::image {
namespace {

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kSOI = 0xD8;
constexpr uint8_t kEOI = 0xD9;
constexpr uint8_t kSOS = 0xDA;
constexpr uint8_t kTEM = 0x01;
constexpr uint8_t kAPP1 = 0xE1;
constexpr uint8_t kAPP14 = 0xEE;
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;

uint8_t byteAt(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

uint16_t bigEndian16(std::string_view s, size_t i) {
  return static_cast<uint16_t>(byteAt(s, i) << 8 | byteAt(s, i + 1));
}

// A TIFF structure's numbers, in the byte order its header names.
struct TIFFReader {
  std::string_view data;
  bool little = false;

  bool has(size_t at, size_t n) const { return at <= data.size() && n <= data.size() - at; }
  uint16_t u16(size_t at) const {
    return little ? static_cast<uint16_t>(byteAt(data, at) | byteAt(data, at + 1) << 8)
                  : bigEndian16(data, at);
  }
  uint32_t u32(size_t at) const {
    const uint32_t a = u16(at);
    const uint32_t b = u16(at + 2);
    return little ? (b << 16 | a) : (a << 16 | b);
  }
};

// The orientation in an APP1 segment's body, or 1.
int exifOrientation(std::string_view body) {
  static constexpr std::string_view kExif("Exif\0\0", 6);
  if (!body.starts_with(kExif)) return 1;
  TIFFReader tiff{body.substr(kExif.size())};
  if (!tiff.has(0, 8)) return 1;
  if (tiff.data.starts_with("II")) {
    tiff.little = true;
  } else if (!tiff.data.starts_with("MM")) {
    return 1;
  }
  if (tiff.u16(2) != 42) return 1;
  const size_t ifd = tiff.u32(4);
  if (!tiff.has(ifd, 2)) return 1;
  const size_t count = tiff.u16(ifd);
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = ifd + 2 + i * 12;
    if (!tiff.has(entry, 12)) return 1;
    if (tiff.u16(entry) != kOrientationTag) continue;
    if (tiff.u16(entry + 2) != kShortType) return 1;
    const int value = tiff.u16(entry + 8);
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

// SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC).
bool isFrameMarker(uint8_t m) {
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

core::Status readFrame(uint8_t marker, std::string_view body, JPEGHeader* h) {
  // Baseline, extended sequential and progressive Huffman coding: what
  // PDF's DCTDecode filter is defined for.
  if (marker > 0xC2)
    return core::Status::Error("unsupported JPEG coding (lossless, hierarchical or arithmetic)");
  if (body.size() < 6) return core::Status::Error("truncated JPEG file");
  const int bits = byteAt(body, 0);
  h->height = bigEndian16(body, 1);
  h->width = bigEndian16(body, 3);
  h->components = byteAt(body, 5);
  if (bits != 8) return core::Status::Error("JPEG of " + std::to_string(bits) + " bits per sample");
  if (h->components != 1 && h->components != 3 && h->components != 4) {
    return core::Status::Error("JPEG frame of " + std::to_string(h->components) + " components");
  }
  // A height of 0 is given later, by a DNL marker, which PDF readers need not
  // support.
  if (h->width == 0 || h->height == 0) return core::Status::Error("JPEG with no size");
  return core::Status::OK();
}

}  // namespace

core::Result<JPEGHeader> readJPEGHeader(std::string_view bytes) {
  if (bytes.size() < 3 || byteAt(bytes, 0) != kMarker || byteAt(bytes, 1) != kSOI ||
      byteAt(bytes, 2) != kMarker) {
    return core::Result<JPEGHeader>::Error("not a JPEG file");
  }
  JPEGHeader h;
  bool framed = false;
  bool adobe = false;
  size_t pos = 2;
  for (;;) {
    if (pos + 2 > bytes.size()) return core::Result<JPEGHeader>::Error("truncated JPEG file");
    if (byteAt(bytes, pos) != kMarker)
      return core::Result<JPEGHeader>::Error("damaged JPEG marker");
    const uint8_t marker = byteAt(bytes, pos + 1);
    if (marker == kMarker) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == kSOS) break;
    // The picture's end before its scan: nothing to show.
    if (marker == kEOI) return core::Result<JPEGHeader>::Error("truncated JPEG file");
    if (marker == kSOI || marker == kTEM || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (pos + 4 > bytes.size()) return core::Result<JPEGHeader>::Error("truncated JPEG file");
    const size_t length = bigEndian16(bytes, pos + 2);
    if (length < 2) return core::Result<JPEGHeader>::Error("damaged JPEG marker");
    if (length > bytes.size() - pos - 2)
      return core::Result<JPEGHeader>::Error("truncated JPEG file");
    const std::string_view body = bytes.substr(pos + 4, length - 2);
    if (isFrameMarker(marker)) {
      if (const core::Status s = readFrame(marker, body, &h); !s.ok()) return s;
      framed = true;
    } else if (marker == kAPP1 && h.orientation == 1) {
      h.orientation = exifOrientation(body);
    } else if (marker == kAPP14 && body.starts_with("Adobe")) {
      adobe = true;
    }
    pos += 2 + length;
  }
  if (!framed) return core::Result<JPEGHeader>::Error("no JPEG frame header");
  h.invertedCMYK = adobe && h.components == 4;
  return h;
}

}  // namespace tallybox::image
