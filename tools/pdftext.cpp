// Developer tool: prints the extracted text of each PDF named on the command
// line, or its error, for looking into real invoices and for benchmarks.
//   pdftext [--reading | --both] [--quiet] [--repeat N] FILE...
// --reading prints the reading-order text instead of the content-order
// text, --both prints both (one pass), --quiet extracts without printing,
// --repeat extracts each file N times (for timing in one process).
// Exit status: 0 when every file was read, 1 otherwise, 2 on bad usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pdf/extract.h"

namespace {

enum class Mode { kContent, kReading, kBoth };

struct Options {
  Mode mode = Mode::kContent;
  bool quiet = false;
  long repeat = 1;
};

void print(const std::string& header, const std::string& text) {
  std::fputs(header.c_str(), stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

bool extractOne(const std::string& path, const Options& o, bool withHeader) {
  std::string header = withHeader ? "==> " + path + " <==\n" : "";
  bool ok = true;
  for (long i = 0; i < o.repeat && ok; ++i) {
    bool last = i + 1 == o.repeat;
    if (o.mode == Mode::kContent) {
      auto r = tallybox::pdf::extractPDFText(path);
      ok = r.ok();
      if (!ok) std::fprintf(stderr, "%s\n", r.error().c_str());
      if (ok && last && !o.quiet) print(header, r.value());
      continue;
    }
    auto r = tallybox::pdf::extractPDFTexts(path);
    ok = r.ok();
    if (!ok) std::fprintf(stderr, "%s\n", r.error().c_str());
    if (!ok || !last || o.quiet) continue;
    if (o.mode == Mode::kBoth) {
      print(header + "--- content order ---", r.value().contentOrder);
      print("--- reading order ---", r.value().readingOrder);
    } else {
      print(header, r.value().readingOrder);
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  int first = 1;
  for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
    const char* a = argv[first];
    if (std::strcmp(a, "--reading") == 0) {
      o.mode = Mode::kReading;
    } else if (std::strcmp(a, "--both") == 0) {
      o.mode = Mode::kBoth;
    } else if (std::strcmp(a, "--quiet") == 0) {
      o.quiet = true;
    } else if (std::strcmp(a, "--repeat") == 0 && first + 1 < argc) {
      o.repeat = std::strtol(argv[++first], nullptr, 10);
      if (o.repeat < 1) o.repeat = 1;
    } else if (std::strcmp(a, "--") == 0) {
      ++first;
      break;
    } else {
      std::fprintf(stderr, "pdftext: unknown option %s\n", a);
      return 2;
    }
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: pdftext [--reading | --both] [--quiet] [--repeat N] FILE...\n");
    return 2;
  }
  bool allRead = true;
  for (int i = first; i < argc; ++i) allRead = extractOne(argv[i], o, argc - first > 1) && allRead;
  return allRead ? 0 : 1;
}
