// Poppler's pdftotext and pdftoppm (poppler-utils) as a viewer's view of a
// written pack: the text a reader extracts from a page range, and a page
// rendered to pixels. Host programs: the Windows test programs cannot start
// them (common/host_programs.h), and the tests that need them skip there.
#ifndef TALLYBOX_TESTS_PACK_POPPLER_TOOLS_H_
#define TALLYBOX_TESTS_PACK_POPPLER_TOOLS_H_

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tallybox::testutil {

struct ProgramRun {
  bool ok = false;     // exit status 0
  std::string output;  // standard output, then standard error
};

inline ProgramRun runProgram(const std::string& command) {
  ProgramRun run;
  std::FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return run;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) run.output.append(buf, n);
  run.ok = pclose(p) == 0;
  return run;
}

// The text of pages `first` to `last` (1-based; 0: to the end), as
// pdftotext -layout gives it.
inline ProgramRun pdfToText(const std::string& pdf, int first, int last = 0) {
  std::string command = "pdftotext -layout -enc UTF-8 -f " + std::to_string(first);
  if (last > 0) command += " -l " + std::to_string(last);
  return runProgram(command + " '" + pdf + "' -");
}

// One page rendered in RGB, row by row from the top.
struct Raster {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// Renders page `page` at `dpi` with pdftoppm; `*messages` receives what it
// printed (warnings, errors). An empty raster when it failed.
inline Raster renderPage(const std::string& pdf, int page, int dpi, std::string* messages) {
  Raster r;
  const std::string p = std::to_string(page);
  const ProgramRun run = runProgram("pdftoppm -singlefile -r " + std::to_string(dpi) + " -f " + p +
                                    " -l " + p + " '" + pdf + "' '" + pdf + "'");
  *messages = run.output;
  if (!run.ok) return r;
  std::FILE* f = std::fopen((pdf + ".ppm").c_str(), "rb");
  if (f == nullptr) return r;
  int maxValue = 0;
  if (std::fscanf(f, "P6 %d %d %d", &r.width, &r.height, &maxValue) == 3 && maxValue == 255) {
    std::fgetc(f);  // the one white-space byte before the pixels
    r.rgb.resize(size_t(r.width) * r.height * 3);
    if (std::fread(r.rgb.data(), 1, r.rgb.size(), f) != r.rgb.size()) r.rgb.clear();
  }
  std::fclose(f);
  std::remove((pdf + ".ppm").c_str());
  if (r.rgb.empty()) r.width = r.height = 0;
  return r;
}

}  // namespace tallybox::testutil

#endif  // TALLYBOX_TESTS_PACK_POPPLER_TOOLS_H_
