// Developer tool: prints the extracted text of each PDF named on the command
// line, or its error, for looking into real invoices and for benchmarks.
//   pdftext [--reading | --both | --quiet] FILE...
// --reading prints the reading-order text instead of the content-order text,
// --both prints both, --quiet extracts without printing (for timing).
// Exit status: 0 when every file was read, 1 otherwise, 2 on bad usage.
#include <cstdio>
#include <cstring>
#include <string>

#include "pdf/extract.h"

namespace {

enum class Mode { kContent, kReading, kBoth, kQuiet };

void print(const std::string& header, const std::string& text) {
  std::fputs(header.c_str(), stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

bool extractOne(const std::string& path, Mode mode, bool withHeader) {
  std::string header = withHeader ? "==> " + path + " <==\n" : "";
  if (mode == Mode::kContent || mode == Mode::kQuiet) {
    auto r = tallybox::pdf::extractPDFText(path);
    if (!r.ok()) {
      std::fprintf(stderr, "%s\n", r.error().c_str());
      return false;
    }
    if (mode == Mode::kContent) print(header, r.value());
    return true;
  }
  auto r = tallybox::pdf::extractPDFTexts(path);
  if (!r.ok()) {
    std::fprintf(stderr, "%s\n", r.error().c_str());
    return false;
  }
  if (mode == Mode::kBoth) {
    print(header + "--- content order ---", r.value().contentOrder);
    print("--- reading order ---", r.value().readingOrder);
  } else {
    print(header, r.value().readingOrder);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Mode mode = Mode::kContent;
  int first = 1;
  for (; first < argc && argv[first][0] == '-' && argv[first][1] == '-'; ++first) {
    if (std::strcmp(argv[first], "--reading") == 0) {
      mode = Mode::kReading;
    } else if (std::strcmp(argv[first], "--both") == 0) {
      mode = Mode::kBoth;
    } else if (std::strcmp(argv[first], "--quiet") == 0) {
      mode = Mode::kQuiet;
    } else if (std::strcmp(argv[first], "--") == 0) {
      ++first;
      break;
    } else {
      std::fprintf(stderr, "pdftext: unknown option %s\n", argv[first]);
      return 2;
    }
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: pdftext [--reading | --both | --quiet] FILE...\n");
    return 2;
  }
  bool allRead = true;
  for (int i = first; i < argc; ++i) {
    allRead = extractOne(argv[i], mode, argc - first > 1) && allRead;
  }
  return allRead ? 0 : 1;
}
