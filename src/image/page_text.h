// The text of a photographed or scanned page, by Tesseract with Debian's
// Simplified Chinese and English models: the page turned upright (its
// orientation of 0, 90, 180 or 270 degrees found by Tesseract's script and
// orientation detection), straightened (Leptonica's skew search, up to
// about 7 degrees either way), then read in reading order. Each reading
// stops at a deadline or when its caller cancels it. Built with
// TALLYBOX_OCR only.
#ifndef TALLYBOX_IMAGE_PAGE_TEXT_H_
#define TALLYBOX_IMAGE_PAGE_TEXT_H_

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "image/grey_image.h"

namespace tallybox::image {

// Reads the model file at a UTF-8 path whole into `*bytes`; false when it
// is not there or cannot be read. Tesseract's own reading would take the
// path in the system's narrow code page, which on Windows cannot name every
// folder the program may be unpacked in; the caller hands in the platform's
// reading instead. Must be safe to call from any thread.
using ModelFileReader = bool (*)(const char* path, std::vector<char>* bytes);

struct OCRLimits {
  // The reading gives up once this time has passed.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  // When set, the reading gives up soon after it turns true. Borrowed: it
  // outlives the call.
  const std::atomic<bool>* cancel = nullptr;
};

struct PageText {
  std::string text;          // UTF-8, lines in reading order
  int turnedDegrees = 0;     // clockwise turn applied: 0, 90, 180 or 270
  float skewDegrees = 0.0f;  // the tilt taken out, 0 when none was found
};

// Not thread-safe: one PageReader per thread (each holds its models, some
// 100 MB); separate readers may run at once. Tesseract's parallel loops
// are turned off for the process when the first reader opens, so a
// reading takes one core.
class PageReader {
 public:
  // A reader over the models in `tessdataDir` (UTF-8: chi_sim, eng and
  // osd .traineddata), read through `readModel`. Fails with "OCR models
  // missing: DIR/NAME" for the first model file that cannot be read, or
  // "OCR models could not be loaded from DIR". Takes about half a second.
  static core::Result<std::unique_ptr<PageReader>> open(const std::string& tessdataDir,
                                                        ModelFileReader readModel);

  // Made by open only (the key is private).
  struct Key {
    explicit Key() = default;
  };
  struct Rep;  // Tesseract's engines, hidden from includers
  PageReader(Key, std::unique_ptr<Rep> rep);
  ~PageReader();
  PageReader(const PageReader&) = delete;
  PageReader& operator=(const PageReader&) = delete;

  // The text of `page`. Fails with "OCR cancelled", "OCR deadline passed",
  // or "OCR failed" when Tesseract gives up; an empty text is no failure.
  // Blocks for the reading: a few seconds of CPU for an A4 page at 200
  // dpi. Throws std::bad_alloc only.
  core::Result<PageText> read(const GreyView& page, const OCRLimits& limits);

 private:
  std::unique_ptr<Rep> rep_;
};

}  // namespace tallybox::image

#endif  // TALLYBOX_IMAGE_PAGE_TEXT_H_
