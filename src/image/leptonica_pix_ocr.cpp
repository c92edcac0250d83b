#include "image/leptonica_pix.h"

#include <cstdint>
#include <mutex>

namespace tallybox::image {

void quietLeptonica() {
  static std::once_flag once;
  std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

PixPtr pixFromGrey(const GreyView& view) {
  PixPtr pix(pixCreate(view.width, view.height, 8));
  if (!pix) return pix;
  l_uint32* data = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  for (int y = 0; y < view.height; ++y) {
    const uint8_t* src = view.pixels + static_cast<size_t>(y) * view.stride;
    l_uint32* line = data + static_cast<size_t>(y) * wpl;
    for (int x = 0; x < view.width; ++x) SET_DATA_BYTE(line, x, src[x]);
  }
  return pix;
}

GreyImage greyFromPix(Pix* pix) {
  GreyImage out;
  out.width = pixGetWidth(pix);
  out.height = pixGetHeight(pix);
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  const l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  for (int y = 0; y < out.height; ++y) {
    const l_uint32* line = data + static_cast<size_t>(y) * wpl;
    uint8_t* dst = out.pixels.data() + static_cast<size_t>(y) * out.width;
    for (int x = 0; x < out.width; ++x) dst[x] = static_cast<uint8_t>(GET_DATA_BYTE(line, x));
  }
  return out;
}

}  // namespace tallybox::image
