#include "invoice/file_reading.h"

#include <string_view>
#include <utility>

#include "core/state.h"
#include "invoice/data_invoice.h"
#include "invoice/field_merge.h"
#include "invoice/invoice_word.h"
#include "invoice/scanned_image.h"
#include "pdf/page_images.h"
#include "platform/path.h"

namespace tallybox::invoice {
namespace {

// Far above any real invoice file; a bigger one is left where it is.
constexpr size_t kMaxDataFileBytes = size_t{64} << 20;

bool fromOCROnly(Reading r) { return r != Reading::kNone && needsCheck(r); }

// A photo's or scan's reading (scanned_image.h) as the record. No code
// and no invoice words is no invoice: kNo, silently, like a failed or
// cancelled reading, and the file stays.
Recognized takeScan(const core::Result<ScannedInvoice>& read, InvoiceInfo* info, TextFields* found,
                    Fallbacks* fellBack) {
  if (!read.ok()) return Recognized::kNo;
  const ScannedInvoice& scan = read.value();
  if (!scan.info.QRCode.read && !scan.invoiceWords) return Recognized::kNo;
  *info = scan.info;
  *found = TextFields{scan.number != Reading::kNone, scan.date != Reading::kNone};
  fellBack->ocrNumber = fromOCROnly(scan.number);
  fellBack->ocrDate = fromOCROnly(scan.date);
  fellBack->ocrTotal = fromOCROnly(scan.total);
  return Recognized::kYes;
}

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f") == std::string_view::npos;
}

// A PDF with no text and no code on its first page may be a scanner's:
// its page image is read as a photo is.
Recognized recognizeScannedPDF(const std::string& filePath, const image::OCRLimits* scanLimits,
                               InvoiceInfo* info, TextFields* found, Fallbacks* fellBack) {
  if (!imageRoadBuiltIn()) return Recognized::kNo;
  if (scanLimits == nullptr) return Recognized::kNeedsScanWorker;
  const core::Result<std::optional<pdf::GreyBitmap>> page = pdf::firstPageScan(filePath);
  if (!page.ok() || !page.value()) return Recognized::kNo;
  const pdf::GreyBitmap& b = *page.value();
  const image::GreyView view{b.pixels.data(), b.width, b.height, static_cast<size_t>(b.width)};
  return takeScan(readScannedPage(view, core::currentLang(), *scanLimits), info, found, fellBack);
}

// Both texts come from one extraction pass; the language is read once for
// both recognitions so the record never mixes the two. The invoice's own
// code is read after the text, from the first page's images of the same
// read of the file; it alone makes a document an invoice when its text
// mentions none (fonts without any Unicode map give text that says nothing).
Recognized recognizePDF(const std::string& filePath, const image::OCRLimits* scanLimits,
                        InvoiceInfo* info, TextFields* found, Fallbacks* fellBack,
                        PDFReading* reading) {
  InvoiceCodeReader codeReader;
  core::Result<pdf::DocumentText> texts = pdf::extractPDFTexts(filePath, codeReader.imageVisitor());
  if (!texts.ok()) return Recognized::kNo;
  reading->doc = std::move(texts.value());
  const pdf::DocumentText& doc = reading->doc;
  reading->code = codeReader.code();
  if (!reading->code && blank(doc.contentOrder)) {
    reading->doc = pdf::DocumentText{};  // nothing to split
    return recognizeScannedPDF(filePath, scanLimits, info, found, fellBack);
  }
  if (!reading->code && !mentionsInvoice(doc.contentOrder)) return Recognized::kNo;
  reading->lang = core::currentLang();
  *info = recognizeDocumentTexts(doc.contentOrder, doc.readingOrder, reading->lang, found);
  if (reading->code) applyInvoiceCode(*reading->code, *found, info);
  return Recognized::kYes;
}

Recognized recognizeImage(const std::string& filePath, const image::OCRLimits* scanLimits,
                          InvoiceInfo* info, TextFields* found, Fallbacks* fellBack) {
  if (scanLimits == nullptr) return Recognized::kNeedsScanWorker;
  std::string bytes;
  if (!readWholeFile(filePath, kMaxDataFileBytes, &bytes)) return Recognized::kNo;
  return takeScan(readScannedPicture(bytes, core::currentLang(), *scanLimits), info, found,
                  fellBack);
}

}  // namespace

Fallbacks fallbacksOf(const InvoiceInfo& info, const TextFields& found) {
  Fallbacks fellBack;
  fellBack.number = !found.number && !info.QRCode.numberFromCode;
  fellBack.date = !found.date && !info.QRCode.dateFromCode;
  // Every amount taken (yuan-marked, lower-case total, the code's) is above 0.
  fellBack.amount = !(info.Amount > 0);
  // Recognition leaves the default seller text only when it found no name.
  fellBack.seller = info.Seller == "未知销售方" || info.Seller == "Unknown-Seller";
  return fellBack;
}

Recognized recognizeFile(const std::string& filePath, FileFormat format,
                         const image::OCRLimits* scanLimits, InvoiceInfo* info, Fallbacks* fellBack,
                         PDFReading* reading) {
  Recognized recognized = Recognized::kNo;
  TextFields found;
  Fallbacks ocr;  // the OCR flags of a photo or scan
  if (format == FileFormat::kImage) {
    recognized = recognizeImage(filePath, scanLimits, info, &found, &ocr);
  } else if (format == FileFormat::kOFD || format == FileFormat::kXML) {
    std::string bytes;
    if (!readWholeFile(filePath, kMaxDataFileBytes, &bytes)) return Recognized::kNo;
    const std::string lang = core::currentLang();
    const bool read = format == FileFormat::kOFD ? recognizeOFDInvoice(bytes, lang, info, &found)
                                                 : recognizeXMLInvoice(bytes, lang, info, &found);
    recognized = read ? Recognized::kYes : Recognized::kNo;
  } else {
    recognized = recognizePDF(filePath, scanLimits, info, &found, &ocr, reading);
  }
  if (recognized != Recognized::kYes) return recognized;
  info->FileName = platform::baseName(filePath);
  *fellBack = fallbacksOf(*info, found);
  fellBack->ocrNumber = ocr.ocrNumber;
  fellBack->ocrDate = ocr.ocrDate;
  fellBack->ocrTotal = ocr.ocrTotal;
  return Recognized::kYes;
}

}  // namespace tallybox::invoice
