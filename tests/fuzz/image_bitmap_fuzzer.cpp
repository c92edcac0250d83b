// Any bytes as an image: a header of a few bytes picks the sample layout
// (sizes, bits, colour space, Decode array, palette), the rest are the
// samples. The conversion ends with a bitmap of the promised size or an
// error, and a small bitmap goes on to the code reader, every try of it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "image/qr_search.h"
#include "pdf/image_bitmap.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  unsigned byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  unsigned word() { return (byte() << 8) | byte(); }
  std::string_view take(size_t n) {
    n = std::min(n, size_ - pos_);
    std::string_view s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }
  std::string_view rest() { return take(size_ - pos_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tallybox::pdf::ColourKind;
  Input in(data, size);
  tallybox::pdf::SampleFormat f;
  // Sizes reach just past the cap, so the refusal is fuzzed too.
  f.width = static_cast<int>(in.word() % 4100) - 1;
  f.height = static_cast<int>(in.word() % 4100) - 1;
  static constexpr int kBits[] = {1, 2, 4, 8, 16, 3};
  f.bitsPerComponent = kBits[in.byte() % 6];
  f.colour = static_cast<ColourKind>(in.byte() % 6);
  f.paletteBase = static_cast<ColourKind>(in.byte() % 6);
  f.hival = static_cast<int>(in.byte() + in.byte());  // past 255 now and then
  for (unsigned n = in.byte() % 10; n > 0; --n) {
    f.decode.push_back((static_cast<double>(in.byte()) - 128) / 64.0);
  }
  f.palette = std::string(in.take(in.word() % 1100));
  const std::string_view samples = in.rest();

  auto bitmap = tallybox::pdf::toGreyBitmap(f, samples);
  if (!bitmap.ok()) {
    if (tallybox::pdf::sampleBytes(f) != 0 && samples.size() >= tallybox::pdf::sampleBytes(f)) {
      __builtin_trap();  // a valid format with enough data must convert
    }
    return 0;
  }
  const tallybox::pdf::GreyBitmap& b = bitmap.value();
  if (b.width != f.width || b.height != f.height ||
      b.pixels.size() != static_cast<size_t>(b.width) * static_cast<size_t>(b.height)) {
    __builtin_trap();
  }
  tallybox::pdf::GreyBitmap masked = b;
  tallybox::pdf::applySoftMask(b, &masked);
  if (b.width <= 64 && b.height <= 64) {
    tallybox::image::QRSearch search([](std::string_view) { return true; });
    search.add({b.pixels.data(), b.width, b.height, static_cast<size_t>(b.width)});
    search.finish();
  }
  return 0;
}
