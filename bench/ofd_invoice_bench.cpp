// What reading an OFD invoice costs beside reading a PDF of the same
// invoice, as a pipeline run reads each (file to fields).
//   ofd_invoice_bench [--repeat N] PDF OFD
// By default the PDF/OFD triple of tests/fixtures/ofd. Times, in this
// process, N rounds (default 200) of: the PDF's extraction of both texts
// and their recognition; the OFD's read from disk, package, pages, own
// data and recognition. Prints thread CPU milliseconds per file for each
// and their ratio. Exit status 1 when either file cannot be read as an
// invoice.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "invoice/data_invoice.h"
#include "invoice/field_merge.h"
#include "pdf/extract.h"

namespace {

double cpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool readPDF(const std::string& path, tallybox::invoice::InvoiceInfo* info) {
  auto texts = tallybox::pdf::extractPDFTexts(path);
  if (!texts.ok()) return false;
  *info = tallybox::invoice::recognizeDocumentTexts(texts.value().contentOrder,
                                                    texts.value().readingOrder, "zh");
  return true;
}

bool readOFD(const std::string& path, tallybox::invoice::InvoiceInfo* info) {
  std::string bytes;
  return tallybox::invoice::readWholeFile(path, size_t{64} << 20, &bytes) &&
         tallybox::invoice::recognizeOFDInvoice(bytes, "zh", info);
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 200;
  const std::filesystem::path dir =
      std::filesystem::path(TALLYBOX_SOURCE_DIR) / "tests" / "fixtures" / "ofd";
  std::string pdf = (dir / "triple_invoice.pdf").string();
  std::string ofd = (dir / "triple_invoice.ofd").string();
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      (positional++ == 0 ? pdf : ofd) = argv[i];
    }
  }
  double pdfTime = 0;
  double ofdTime = 0;
  tallybox::invoice::InvoiceInfo a;
  tallybox::invoice::InvoiceInfo b;
  for (int round = 0; round < repeat; ++round) {
    const double t0 = cpuSeconds();
    const bool pdfOK = readPDF(pdf, &a);
    const double t1 = cpuSeconds();
    const bool ofdOK = readOFD(ofd, &b);
    const double t2 = cpuSeconds();
    if (!pdfOK || !ofdOK) {
      std::fprintf(stderr, "ofd_invoice_bench: cannot read %s\n", (pdfOK ? ofd : pdf).c_str());
      return 1;
    }
    pdfTime += t1 - t0;
    ofdTime += t2 - t1;
  }
  std::printf("rounds %d, numbers %s / %s\n", repeat, a.InvoiceNo.c_str(), b.InvoiceNo.c_str());
  std::printf("PDF %.4f ms CPU per file\n", pdfTime / repeat * 1e3);
  std::printf("OFD %.4f ms CPU per file\n", ofdTime / repeat * 1e3);
  std::printf("OFD / PDF %.3f\n", pdfTime > 0 ? ofdTime / pdfTime : 0.0);
  return 0;
}
