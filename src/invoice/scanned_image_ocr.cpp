#include "invoice/scanned_image.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/picture_file.h"
#include "image/qr_search.h"
#include "invoice/qr_code.h"
#include "platform/open_file.h"
#include "platform/program_dir.h"

namespace tallybox::invoice {
namespace {

// A copy shipped beside the program (tessdata/) wins over the system's, so
// a program unpacked from its zip reads with the models it came with.
std::vector<std::string> modelFolders() {
  std::vector<std::string> folders;
  const std::string beside = platform::programFolder();
  if (!beside.empty()) folders.push_back(beside + "/tessdata");
  const std::string system = platform::systemOCRModelFolder();
  if (!system.empty()) folders.push_back(system);
  return folders;
}

// The models are read by their UTF-8 paths, which name any folder the
// program is unpacked in. The largest Debian ships (osd) is 10 MB.
constexpr size_t kMaxModelBytes = size_t{64} << 20;

bool readModelFile(const char* path, std::vector<char>* bytes) {
  std::string data;
  std::string error;
  if (!platform::readWholeFile(path, kMaxModelBytes, &data, &error)) return false;
  bytes->assign(data.begin(), data.end());
  return true;
}

// The calling thread's reader, opened on first use; the first folder
// holding every model is used, and the last failure is kept so a thread
// without models does not try again for each picture.
core::Result<image::PageReader*> threadReader() {
  thread_local std::unique_ptr<image::PageReader> reader;
  thread_local std::string failure;
  if (reader) return reader.get();
  if (!failure.empty()) return core::Result<image::PageReader*>::Error(failure);
  failure = "OCR models missing";
  for (const std::string& folder : modelFolders()) {
    core::Result<std::unique_ptr<image::PageReader>> opened =
        image::PageReader::open(folder, &readModelFile);
    if (opened.ok()) {
      failure.clear();
      reader = std::move(opened).value();
      return reader.get();
    }
    failure = opened.error();
  }
  return core::Result<image::PageReader*>::Error(failure);
}

// A page photo holds many pixels more than the small images a PDF's code
// search is sized for; a few scans of a whole page fit this.
image::ScanBudget pageBudget() {
  image::ScanBudget budget;
  budget.scans = 8;
  budget.pixels = size_t{64} << 20;
  return budget;
}

std::optional<InvoiceCode> pageCode(const image::GreyView& page) {
  std::optional<InvoiceCode> code;
  image::QRSearch search(
      [&code](std::string_view payload) {
        code = parseInvoiceCode(payload);
        return code.has_value();
      },
      pageBudget());
  if (!search.add(page)) search.finish();
  return code;
}

}  // namespace

bool imageRoadBuiltIn() { return true; }

core::Result<ScannedInvoice> readScannedPage(const image::GreyView& page, std::string_view lang,
                                             const image::OCRLimits& limits) {
  using R = core::Result<ScannedInvoice>;
  const std::optional<InvoiceCode> code = pageCode(page);
  const core::Result<image::PageReader*> reader = threadReader();
  if (!reader.ok()) return R::Error(reader.error());
  const core::Result<image::PageText> text = reader.value()->read(page, limits);
  if (!text.ok()) return R::Error(text.error());
  ScannedInvoice scan = recognizeScannedText(text.value().text, lang);
  if (code) applyCodeToScan(*code, &scan);
  return scan;
}

core::Result<ScannedInvoice> readScannedPicture(std::string_view fileBytes, std::string_view lang,
                                                const image::OCRLimits& limits) {
  const core::Result<image::GreyImage> picture = image::decodePicture(fileBytes);
  if (!picture.ok()) return core::Result<ScannedInvoice>::Error(picture.error());
  return readScannedPage(picture.value().view(), lang, limits);
}

}  // namespace tallybox::invoice
