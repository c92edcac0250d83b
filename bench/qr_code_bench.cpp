// What reading the invoice's own QR code costs beside extracting the text.
//   qr_code_bench [--repeat N] [FILE...]
// For each file (by default the QR fixtures of tests/fixtures/qr), times
// pdf::extractPDFTexts alone and as the pipeline runs it, with an
// invoice::InvoiceCodeReader over the first page's images of the same read,
// in this process, N rounds (default 20), and prints thread CPU
// milliseconds per file for extraction and for what the code adds (the
// difference), and their ratio. Files without an invoice code are timed
// too (the search still decodes and scans their images). Exit status 1
// when a file cannot be extracted.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "invoice/qr_code.h"
#include "pdf/extract.h"

namespace {

double cpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 20;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) {
    const std::filesystem::path dir =
        std::filesystem::path(TALLYBOX_SOURCE_DIR) / "tests" / "fixtures" / "qr";
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      if (e.path().extension() == ".pdf") files.push_back(e.path().string());
    }
    std::sort(files.begin(), files.end());
  }
  double extract = 0;
  double code = 0;
  int read = 0;
  for (int round = 0; round < repeat; ++round) {
    for (const std::string& f : files) {
      double t0 = cpuSeconds();
      if (!tallybox::pdf::extractPDFTexts(f).ok()) {
        std::fprintf(stderr, "qr_code_bench: cannot extract %s\n", f.c_str());
        return 1;
      }
      double t1 = cpuSeconds();
      tallybox::invoice::InvoiceCodeReader reader;
      const bool extracted = tallybox::pdf::extractPDFTexts(f, reader.imageVisitor()).ok();
      const bool found = reader.code().has_value();
      double t2 = cpuSeconds();
      if (!extracted) return 1;
      extract += t1 - t0;
      code += (t2 - t1) - (t1 - t0);
      if (round == 0 && found) ++read;
    }
  }
  const double n = static_cast<double>(repeat) * static_cast<double>(files.size());
  std::printf("files %zu, invoice codes read %d, rounds %d\n", files.size(), read, repeat);
  std::printf("extraction %.4f ms CPU per file\n", extract / n * 1e3);
  std::printf("QR code %.4f ms CPU per file (added to the same extraction)\n", code / n * 1e3);
  std::printf("QR code / extraction %.3f\n", extract > 0 ? code / extract : 0.0);
  return 0;
}
