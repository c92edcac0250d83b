// One scan of a grey picture for QR codes, by zbar's image scanner with the
// QR symbology alone. Payloads come as the code stores them, byte for byte:
// no guess at a character set is made (which would differ between builds).
// Not thread-safe: one QRScanner per thread; separate scanners may run at
// once.
#ifndef TALLYBOX_IMAGE_QR_SCANNER_H_
#define TALLYBOX_IMAGE_QR_SCANNER_H_

#include <memory>
#include <string>
#include <vector>

#include "image/grey_image.h"

namespace tallybox::image {

class QRScanner {
 public:
  // Throws std::bad_alloc when zbar cannot allocate its scanner.
  QRScanner();
  ~QRScanner();
  QRScanner(const QRScanner&) = delete;
  QRScanner& operator=(const QRScanner&) = delete;

  // The payloads of the QR codes found in `image` (dark modules on a light
  // ground, with a quiet zone around each code), in zbar's order; empty
  // when there is none, and for an empty image. The scan's time grows with
  // the image's pixels. Throws std::bad_alloc only.
  std::vector<std::string> scan(const GreyImage& image);

 private:
  struct Rep;  // zbar's scanner, hidden from includers
  std::unique_ptr<Rep> rep_;
};

}  // namespace tallybox::image

#endif  // TALLYBOX_IMAGE_QR_SCANNER_H_
