#include "image/qr_scanner.h"

#include <memory>
#include <new>

#include <zbar.h>

namespace tallybox::image {
namespace {

// zbar.h puts its C interface in namespace zbar when read as C++.
using zbar::zbar_image_scanner_t;
using zbar::zbar_image_t;
using zbar::zbar_symbol_t;

struct ImageDeleter {
  void operator()(zbar_image_t* image) const { zbar::zbar_image_destroy(image); }
};

}  // namespace

struct QRScanner::Rep {
  zbar_image_scanner_t* scanner = nullptr;
  ~Rep() {
    if (scanner != nullptr) zbar::zbar_image_scanner_destroy(scanner);
  }
};

QRScanner::QRScanner() : rep_(std::make_unique<Rep>()) {
  rep_->scanner = zbar::zbar_image_scanner_create();
  if (rep_->scanner == nullptr) throw std::bad_alloc();
  zbar::zbar_image_scanner_set_config(rep_->scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
  zbar::zbar_image_scanner_set_config(rep_->scanner, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
  zbar::zbar_image_scanner_set_config(rep_->scanner, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, 1);
}

QRScanner::~QRScanner() = default;

std::vector<std::string> QRScanner::scan(const GreyImage& image) {
  std::vector<std::string> payloads;
  if (image.width < 1 || image.height < 1 ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height) {
    return payloads;
  }
  const std::unique_ptr<zbar_image_t, ImageDeleter> owner(zbar::zbar_image_create());
  zbar_image_t* zimage = owner.get();
  if (zimage == nullptr) throw std::bad_alloc();
  zbar::zbar_image_set_format(zimage, zbar_fourcc('Y', '8', '0', '0'));
  zbar::zbar_image_set_size(zimage, static_cast<unsigned>(image.width),
                            static_cast<unsigned>(image.height));
  // Borrowed: zbar frees nothing (no cleanup handler) and reads only.
  zbar::zbar_image_set_data(zimage, image.pixels.data(), image.pixels.size(), nullptr);
  if (zbar::zbar_scan_image(rep_->scanner, zimage) > 0) {
    for (const zbar_symbol_t* s = zbar::zbar_image_first_symbol(zimage); s != nullptr;
         s = zbar::zbar_symbol_next(s)) {
      if (zbar::zbar_symbol_get_type(s) != zbar::ZBAR_QRCODE) continue;
      payloads.emplace_back(zbar::zbar_symbol_get_data(s), zbar::zbar_symbol_get_data_length(s));
    }
  }
  return payloads;
}

}  // namespace tallybox::image
