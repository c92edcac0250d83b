// What reading a photo or scan costs: each picture file through the image
// road (QR code, then OCR), as the OCR worker reads it.
//   scan_bench [--repeat N] FILE...
// Prints, per file, the thread CPU milliseconds of one reading (best of N,
// default 2; the first reading of the run also loads the OCR models and is
// timed apart) and whether the number was read, then the process's peak
// resident memory. Exit status 1 when the build reads no images or a file
// cannot be read.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "invoice/scanned_image.h"

namespace {

double cpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 2;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      files.push_back(argv[i]);
    }
  }
  if (!tallybox::invoice::imageRoadBuiltIn()) {
    std::fprintf(stderr, "scan_bench: this build reads no images\n");
    return 1;
  }
  const tallybox::image::OCRLimits limits;
  bool first = true;
  for (const std::string& f : files) {
    std::ifstream in(f, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    double best = 0;
    bool number = false;
    const int rounds = repeat + (first ? 1 : 0);
    for (int round = 0; round < rounds; ++round) {
      const double t0 = cpuSeconds();
      const auto read = tallybox::invoice::readScannedPicture(bytes, "zh", limits);
      const double t = cpuSeconds() - t0;
      if (!read.ok()) {
        std::fprintf(stderr, "scan_bench: %s: %s\n", f.c_str(), read.error().c_str());
        return 1;
      }
      if (first) {
        std::printf("first reading (models loaded) %.1f ms CPU\n", t * 1e3);
        first = false;
        continue;
      }
      number = !read.value().info.InvoiceNo.empty();
      best = best == 0 ? t : std::min(best, t);
    }
    std::printf("%s %.1f ms CPU, number %s\n", f.c_str(), best * 1e3, number ? "read" : "not read");
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
