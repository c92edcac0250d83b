// The OCR models the suites read pages with: the copy the Windows build
// puts beside its programs (tessdata/), else Debian's.
#ifndef TALLYBOX_TESTS_COMMON_OCR_MODELS_H_
#define TALLYBOX_TESTS_COMMON_OCR_MODELS_H_

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tallybox::testutil {

inline std::string ocrModelFolder() {
  const std::string beside = std::string(TALLYBOX_BINARY_DIR) + "/tessdata";
  if (std::filesystem::exists(beside + "/chi_sim.traineddata")) return beside;
  return "/usr/share/tesseract-ocr/5/tessdata";
}

// image::ModelFileReader over the C++ library (the suites' folders have
// plain names).
inline bool readModelFile(const char* path, std::vector<char>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace tallybox::testutil

#endif  // TALLYBOX_TESTS_COMMON_OCR_MODELS_H_
