// In-process peer for the extraction benchmark: the plain text of every page
// of each file through poppler's C++ interface (the text engine behind
// pdftotext), each file --repeat times, in one process. Prints the CPU
// seconds spent in the extraction loop. Built by bench/run_all.py on demand:
//   g++ -O2 -std=c++20 bench/poppler_peer.cpp $(pkg-config --cflags --libs poppler-cpp)
//   poppler_peer REPEAT FILE...
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <poppler-document.h>
#include <poppler-page.h>

namespace {

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: poppler_peer REPEAT FILE...\n");
    return 2;
  }
  const long repeat = std::strtol(argv[1], nullptr, 10);
  size_t bytes = 0;
  const double start = cpuSeconds();
  for (long r = 0; r < repeat; ++r) {
    for (int i = 2; i < argc; ++i) {
      std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(argv[i]));
      if (!doc) {
        std::fprintf(stderr, "cannot open %s\n", argv[i]);
        return 1;
      }
      for (int p = 0; p < doc->pages(); ++p) {
        std::unique_ptr<poppler::page> page(doc->create_page(p));
        if (page) bytes += page->text().to_utf8().size();
      }
    }
  }
  std::printf("%.6f %zu\n", cpuSeconds() - start, bytes);
  return 0;
}
