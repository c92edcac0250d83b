#include "pdf/image_bitmap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace tallybox::pdf {
namespace {

// Reads the samples of one row in order, whatever their width.
class SampleReader {
 public:
  SampleReader(const uint8_t* row, int bits) : row_(row), bits_(bits) {}

  unsigned next() {
    if (bits_ == 8) return row_[pos_++];
    if (bits_ == 16) {
      const unsigned v = (unsigned{row_[pos_]} << 8) | row_[pos_ + 1];
      pos_ += 2;
      return v;
    }
    // 1, 2 or 4 bits: samples never straddle a byte.
    const unsigned byte = row_[pos_ >> 3];
    const unsigned shift = 8 - static_cast<unsigned>(bits_) - (pos_ & 7);
    pos_ += static_cast<size_t>(bits_);
    return (byte >> shift) & ((1u << bits_) - 1);
  }

 private:
  const uint8_t* row_;
  int bits_;
  size_t pos_ = 0;  // a byte offset for 8 and 16 bits, a bit offset below
};

uint8_t toByte(double unit) {
  return static_cast<uint8_t>(std::lround(std::clamp(unit, 0.0, 1.0) * 255.0));
}

// One component's sample mapped through its Decode pair to 0..255.
class ComponentMap {
 public:
  ComponentMap(int bits, double dmin, double dmax)
      : max_((1u << bits) - 1), dmin_(dmin), dmax_(dmax) {
    if (bits <= 8) {
      table_.resize(max_ + 1);
      for (unsigned s = 0; s <= max_; ++s) table_[s] = compute(s);
    }
  }
  uint8_t operator()(unsigned s) const { return table_.empty() ? compute(s) : table_[s]; }

 private:
  uint8_t compute(unsigned s) const { return toByte(dmin_ + s * (dmax_ - dmin_) / max_); }

  unsigned max_;
  double dmin_;
  double dmax_;
  std::vector<uint8_t> table_;
};

// Lightness of one colour given as 0..255 components (ITU-R BT.601 weights,
// in integers: 306 + 601 + 117 = 1024).
uint8_t lightness(ColourKind colour, const unsigned* c) {
  switch (colour) {
    case ColourKind::kGrey:
      return static_cast<uint8_t>(c[0]);
    case ColourKind::kInk:
      return static_cast<uint8_t>(255 - c[0]);
    case ColourKind::kRGB:
      return static_cast<uint8_t>((306 * c[0] + 601 * c[1] + 117 * c[2] + 512) >> 10);
    case ColourKind::kCMYK: {
      const unsigned k = 255 - c[3];
      const unsigned rgb[3] = {(255 - c[0]) * k / 255, (255 - c[1]) * k / 255,
                               (255 - c[2]) * k / 255};
      return lightness(ColourKind::kRGB, rgb);
    }
    case ColourKind::kIndexed:
    case ColourKind::kStencil:
      break;
  }
  return 255;
}

bool bitsAllowed(ColourKind colour, int bits) {
  if (colour == ColourKind::kStencil) return bits == 1;
  if (bits == 1 || bits == 2 || bits == 4 || bits == 8) return true;
  return bits == 16 && colour != ColourKind::kIndexed;
}

std::string checkFormat(const SampleFormat& f) {
  if (f.width < 1 || f.height < 1 || f.width > kMaxBitmapSide || f.height > kMaxBitmapSide) {
    return "size " + std::to_string(f.width) + "x" + std::to_string(f.height);
  }
  if (!bitsAllowed(f.colour, f.bitsPerComponent)) {
    return std::to_string(f.bitsPerComponent) + " bits per component";
  }
  if (!f.decode.empty() && f.decode.size() != 2 * static_cast<size_t>(componentCount(f.colour))) {
    return "Decode array of " + std::to_string(f.decode.size()) + " numbers";
  }
  for (double d : f.decode) {
    if (!std::isfinite(d)) return "Decode array not finite";
  }
  if (f.colour == ColourKind::kIndexed) {
    if (f.paletteBase == ColourKind::kIndexed || f.paletteBase == ColourKind::kStencil) {
      return "palette of a palette";
    }
    if (f.hival < 0 || f.hival > 255) return "highest index " + std::to_string(f.hival);
    const size_t need = static_cast<size_t>(f.hival + 1) * componentCount(f.paletteBase);
    if (f.palette.size() < need) {
      return "palette of " + std::to_string(f.palette.size()) + " bytes, " + std::to_string(need) +
             " needed";
    }
  }
  return "";
}

// Each possible sample's grey value, for a one-component image of at most 8
// bits: an index through its palette, a stencil bit, or a plain component.
std::array<uint8_t, 256> singleComponentTable(const SampleFormat& f) {
  std::array<uint8_t, 256> table{};
  const unsigned maxSample = (1u << f.bitsPerComponent) - 1;
  if (f.colour == ColourKind::kIndexed) {
    const double dmin = f.decode.empty() ? 0 : f.decode[0];
    const double dmax = f.decode.empty() ? maxSample : f.decode[1];
    const int n = componentCount(f.paletteBase);
    for (unsigned s = 0; s <= maxSample; ++s) {
      const long index = std::lround(dmin + s * (dmax - dmin) / maxSample);
      const long entry = std::clamp<long>(index, 0, f.hival);
      unsigned c[4] = {};
      for (int i = 0; i < n; ++i) {
        c[i] = static_cast<uint8_t>(f.palette[static_cast<size_t>(entry * n + i)]);
      }
      table[s] = lightness(f.paletteBase, c);
    }
  } else if (f.colour == ColourKind::kStencil) {
    // Decode [0 1] paints where the bit is 0; [1 0] where it is 1.
    const bool paintOnOne = !f.decode.empty() && f.decode[0] > f.decode[1];
    table[0] = paintOnOne ? 255 : 0;
    table[1] = paintOnOne ? 0 : 255;
  } else {
    const ComponentMap map(f.bitsPerComponent, f.decode.empty() ? 0 : f.decode[0],
                           f.decode.empty() ? 1 : f.decode[1]);
    for (unsigned s = 0; s <= maxSample; ++s) {
      const unsigned c = map(s);
      table[s] = lightness(f.colour, &c);
    }
  }
  return table;
}

// The eight grey values of each byte of one-bit samples, so that a row of
// them is copied out a byte at a time, as most images of codes are stored.
using ByteLevels = std::array<std::array<uint8_t, 8>, 256>;

ByteLevels byteLevels(const std::array<uint8_t, 256>& table) {
  ByteLevels levels;
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (unsigned k = 0; k < 8; ++k) levels[byte][k] = table[(byte >> (7 - k)) & 1];
  }
  return levels;
}

// One row of one-component samples of at most 8 bits through `table`
// (`levels` holds its bytes for one-bit samples).
void expandRow(const uint8_t* row, int bits, int width, const std::array<uint8_t, 256>& table,
               const ByteLevels& levels, uint8_t* out) {
  if (bits == 8) {
    for (int x = 0; x < width; ++x) out[x] = table[row[x]];
    return;
  }
  int x = 0;
  if (bits == 1) {
    // Whole bytes first, the last part byte below.
    for (; x + 8 <= width; x += 8) std::memcpy(out + x, levels[row[x >> 3]].data(), 8);
    if (x == width) return;
    row += x >> 3;
  }
  const unsigned mask = (1u << bits) - 1;
  for (size_t i = 0; x < width; ++i) {
    const unsigned byte = row[i];
    for (int shift = 8 - bits; shift >= 0 && x < width; shift -= bits) {
      out[x++] = table[(byte >> shift) & mask];
    }
  }
}

}  // namespace

int componentCount(ColourKind colour) {
  switch (colour) {
    case ColourKind::kRGB:
      return 3;
    case ColourKind::kCMYK:
      return 4;
    default:
      return 1;
  }
}

size_t sampleBytes(const SampleFormat& f) {
  if (!checkFormat(f).empty()) return 0;
  const size_t rowBits = static_cast<size_t>(f.width) * componentCount(f.colour) *
                         static_cast<size_t>(f.bitsPerComponent);
  return (rowBits + 7) / 8 * static_cast<size_t>(f.height);
}

core::Result<GreyBitmap> toGreyBitmap(const SampleFormat& f, std::string_view samples) {
  if (std::string bad = checkFormat(f); !bad.empty()) {
    return core::Result<GreyBitmap>::Error("bad image format: " + bad);
  }
  const size_t need = sampleBytes(f);
  if (samples.size() < need) {
    return core::Result<GreyBitmap>::Error(
        "image data too short: " + std::to_string(samples.size()) + " of " + std::to_string(need) +
        " bytes");
  }
  GreyBitmap out;
  out.width = f.width;
  out.height = f.height;
  out.pixels.resize(static_cast<size_t>(f.width) * static_cast<size_t>(f.height));
  const size_t rowBytes = need / static_cast<size_t>(f.height);
  const auto* data = reinterpret_cast<const uint8_t*>(samples.data());
  const int n = componentCount(f.colour);
  uint8_t* px = out.pixels.data();
  if (n == 1 && f.bitsPerComponent <= 8) {
    const std::array<uint8_t, 256> table = singleComponentTable(f);
    const ByteLevels levels = f.bitsPerComponent == 1 ? byteLevels(table) : ByteLevels{};
    for (int y = 0; y < f.height; ++y) {
      expandRow(data + static_cast<size_t>(y) * rowBytes, f.bitsPerComponent, f.width, table,
                levels, px + static_cast<size_t>(y) * f.width);
    }
    return out;
  }
  std::vector<ComponentMap> maps;
  for (int i = 0; i < n; ++i) {
    maps.emplace_back(f.bitsPerComponent, f.decode.empty() ? 0 : f.decode[2 * i],
                      f.decode.empty() ? 1 : f.decode[2 * i + 1]);
  }
  unsigned c[4] = {};
  for (int y = 0; y < f.height; ++y) {
    SampleReader reader(data + static_cast<size_t>(y) * rowBytes, f.bitsPerComponent);
    for (int x = 0; x < f.width; ++x) {
      for (int i = 0; i < n; ++i) c[i] = maps[static_cast<size_t>(i)](reader.next());
      *px++ = lightness(f.colour, c);
    }
  }
  return out;
}

bool applySoftMask(const GreyBitmap& alpha, GreyBitmap* image) {
  if (alpha.width != image->width || alpha.height != image->height ||
      alpha.pixels.size() != image->pixels.size()) {
    return false;
  }
  for (size_t i = 0; i < image->pixels.size(); ++i) {
    const unsigned a = alpha.pixels[i];
    image->pixels[i] = static_cast<uint8_t>((image->pixels[i] * a + 255 * (255 - a) + 127) / 255);
  }
  return true;
}

}  // namespace tallybox::pdf
