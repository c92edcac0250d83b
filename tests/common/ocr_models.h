// The OCR models the suites read pages with: the copy the Windows build
// puts beside its programs (tessdata/), else the system's.
#ifndef TALLYBOX_TESTS_COMMON_OCR_MODELS_H_
#define TALLYBOX_TESTS_COMMON_OCR_MODELS_H_

#include <filesystem>
#include <string>
#include <vector>

#include "platform/open_file.h"
#include "platform/program_dir.h"

namespace tallybox::testutil {

inline std::string ocrModelFolder() {
  const std::string beside = std::string(TALLYBOX_BINARY_DIR) + "/tessdata";
  if (std::filesystem::exists(beside + "/chi_sim.traineddata")) return beside;
  return platform::systemOCRModelFolder();
}

// image::ModelFileReader through the platform's UTF-8 reading, as the
// program reads its models.
inline bool readModelFile(const char* path, std::vector<char>* bytes) {
  std::string data;
  std::string error;
  if (!platform::readWholeFile(path, size_t{64} << 20, &data, &error)) return false;
  bytes->assign(data.begin(), data.end());
  return true;
}

}  // namespace tallybox::testutil

#endif  // TALLYBOX_TESTS_COMMON_OCR_MODELS_H_
