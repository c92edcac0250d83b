#include "pack/print_pack.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <string_view>
#include <utility>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "pack/cjk_text.h"
#include "pack/cover.h"
#include "pack/pack_mark.h"
#include "pack/picture.h"
#include "platform/open_file.h"
#include "platform/path.h"
#include "platform/replace_file.h"

namespace tallybox::pack {
namespace {

// No invoice file comes near these; a bigger one is noted, not placed.
constexpr size_t kMaxFileBytes = size_t{64} << 20;
constexpr size_t kMaxFilePages = 1000;
constexpr size_t kHeaderWindow = 1024;
// Each half keeps this far from the sheet's edges and from the cut line:
// clear of what printers leave unprinted.
constexpr double kHalfMargin = 18;

// The pack's bytes as QPDF writes them, kept in one string.
class StringPipeline : public Pipeline {
 public:
  explicit StringPipeline(std::string* out) : Pipeline("pack", nullptr), out_(out) {}
  void write(unsigned char const* data, size_t len) override {
    out_->append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}

 private:
  std::string* out_;
};

// The form XObjects, in the pack, of one invoice file's pages.
struct Placed {
  std::vector<QPDFObjectHandle> halves;
  bool expand = false;  // a picture fills its half; a page is never enlarged
};

bool hasArea(QPDFObjectHandle form) {
  QPDFObjectHandle box = form.getDict().getKey("/BBox");
  if (!box.isRectangle()) return false;
  const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
  return r.urx - r.llx > 0.01 && r.ury - r.lly > 0.01;
}

// Requires: `bytes` start a PDF. Copies every page of it into `pack` as a
// form XObject, the annotations that show (stamps, signatures' seals)
// drawn into the page first. Throws what QPDF throws.
std::vector<QPDFObjectHandle> copyPages(QPDF& pack, const std::string& name,
                                        const std::string& bytes, std::string* pdfVersion) {
  QPDF source;
  source.setSuppressWarnings(true);
  source.processMemoryFile(name.c_str(), bytes.data(), bytes.size());
  // The stream data is copied now, so neither `source` nor `bytes` need to
  // live until the pack is written.
  source.setImmediateCopyFrom(true);
  *pdfVersion = std::max(*pdfVersion, source.getPDFVersion());
  QPDFPageDocumentHelper document(source);
  try {
    document.flattenAnnotations(0, an_invisible | an_hidden);
  } catch (const std::exception&) {
    // The page's own content is still there to place.
  }
  const std::vector<QPDFPageObjectHelper> pages = document.getAllPages();
  if (pages.empty()) throw std::runtime_error("no pages");
  if (pages.size() > kMaxFilePages) {
    throw std::runtime_error("more than " + std::to_string(kMaxFilePages) + " pages");
  }
  std::vector<QPDFObjectHandle> halves;
  for (QPDFPageObjectHelper page : pages) {
    QPDFObjectHandle form = pack.copyForeignObject(page.getFormXObjectForPage(true));
    if (!hasArea(form)) throw std::runtime_error("a page of no size");
    halves.push_back(form);
  }
  return halves;
}

std::string whyNot(const std::exception& e) {
  if (const auto* qpdfError = dynamic_cast<const QPDFExc*>(&e)) {
    if (qpdfError->getErrorCode() == qpdf_e_password) return "needs a password to open";
    return qpdfError->getMessageDetail();
  }
  return e.what();
}

// The halves of an invoice file read whole into `bytes`, named `name` in
// error texts. Fails with why it cannot be placed.
core::Result<Placed> placeFile(QPDF& pack, const std::string& name, std::string bytes,
                               std::string* pdfVersion) {
  Placed placed;
  try {
    if (bytes.substr(0, kHeaderWindow).find("%PDF-") != std::string::npos) {
      placed.halves = copyPages(pack, name, bytes, pdfVersion);
      return placed;
    }
    const core::Result<Picture> picture = readPicture(bytes);
    if (!picture.ok()) return picture.status();
    placed.halves.push_back(pictureForm(pack, picture.value(), std::move(bytes)));
    placed.expand = true;
    return placed;
  } catch (const std::exception& e) {
    return core::Result<Placed>::Error(whyNot(e));
  }
}

QPDFObjectHandle newPage(QPDF& pack, const std::string& content, QPDFObjectHandle resources) {
  QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
  page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  page.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle(
                                   QPDFObjectHandle::Rectangle(0, 0, kA4Width, kA4Height)));
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pack, content));
  return pack.makeIndirectObject(page);
}

// One sheet with `top` and, unless null, `bottom` centred in its halves.
QPDFObjectHandle newSheet(QPDF& pack, const std::pair<QPDFObjectHandle, bool>& top,
                          const std::pair<QPDFObjectHandle, bool>* bottom) {
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/XObject", xobjects);
  QPDFObjectHandle page = newPage(pack, "", resources);
  QPDFPageObjectHelper sheet(page);
  const double middle = kA4Height / 2;
  std::string content = sheet.placeFormXObject(
      top.first, "/Fx0",
      QPDFObjectHandle::Rectangle(kHalfMargin, middle + kHalfMargin, kA4Width - kHalfMargin,
                                  kA4Height - kHalfMargin),
      false, true, top.second);
  xobjects.replaceKey("/Fx0", top.first);
  if (bottom != nullptr) {
    content += "\n";
    content += sheet.placeFormXObject(
        bottom->first, "/Fx1",
        QPDFObjectHandle::Rectangle(kHalfMargin, kHalfMargin, kA4Width - kHalfMargin,
                                    middle - kHalfMargin),
        false, true, bottom->second);
    xobjects.replaceKey("/Fx1", bottom->first);
    // The cut line: thin, grey, dashed, across the sheet.
    content += "\nq 0.55 G 0.4 w [6 4] 0 d 0 " + pdfNumber(middle) + " m " + pdfNumber(kA4Width) +
               " " + pdfNumber(middle) + " l S Q";
  }
  page.getKey("/Contents")
      .replaceStreamData(content + "\n", QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
  return page;
}

void markAsPack(QPDF& pack, const PackRequest& request) {
  QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
  info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(
                                request.English ? "Reimbursement Pack " + request.Month
                                                : request.Month + " 报销打印包"));
  info.replaceKey("/Producer", QPDFObjectHandle::newUnicodeString("Tallybox"));
  info.replaceKey(std::string(kPackMarkKey), QPDFObjectHandle::newString(request.Month));
  pack.getTrailer().replaceKey("/Info", pack.makeIndirectObject(info));
}

core::Result<PackOutcome> writePackOrThrow(const PackRequest& request, const std::string& path,
                                           const PackProgress& progress) {
  QPDF pack;
  pack.emptyPDF();
  PackOutcome outcome;
  std::vector<bool> notPlaced(request.Invoices.size(), false);
  std::vector<std::pair<QPDFObjectHandle, bool>> halves;
  const size_t toPlace = std::count_if(request.Invoices.begin(), request.Invoices.end(),
                                       [](const PackInvoice& i) { return !i.FromOFDReader; });
  uint64_t bytesTaken = 0;
  // The pack is at least as new as its newest invoice file.
  std::string pdfVersion = "1.4";
  size_t done = 0;
  for (size_t i = 0; i < request.Invoices.size(); ++i) {
    const PackInvoice& invoice = request.Invoices[i];
    if (invoice.FromOFDReader) continue;
    const std::string name = platform::baseName(invoice.Path);
    std::string bytes;
    std::string error;
    core::Result<Placed> placed = core::Result<Placed>::Error(error);
    if (platform::readWholeFile(invoice.Path, kMaxFileBytes, &bytes, &error)) {
      bytesTaken += bytes.size();
      if (bytesTaken > kMaxPackBytes) {
        return core::Result<PackOutcome>::Error(
            "cannot make the pack: " + path + ": the invoice files take more than " +
            std::to_string(kMaxPackBytes >> 20) + " MiB, too much for one pack");
      }
      placed = placeFile(pack, name, std::move(bytes), &pdfVersion);
    } else {
      placed = core::Result<Placed>::Error(
          error.empty() ? "larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB" : error);
    }
    if (placed.ok()) {
      for (QPDFObjectHandle& h : placed.value().halves)
        halves.emplace_back(h, placed.value().expand);
    } else {
      notPlaced[i] = true;
      outcome.NotPlaced.push_back(name + ": " + placed.error());
    }
    if (progress) progress(++done, toPlace);
  }

  QPDFPageDocumentHelper pages(pack);
  QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
  fonts.replaceKey("/F1", makeCJKFont(pack));
  QPDFObjectHandle coverResources = QPDFObjectHandle::newDictionary();
  coverResources.replaceKey("/Font", fonts);
  for (const std::string& content : coverPages(request, notPlaced)) {
    pages.addPage(QPDFPageObjectHelper(newPage(pack, content, coverResources)), false);
    ++outcome.CoverPages;
  }
  for (size_t h = 0; h < halves.size(); h += 2) {
    const auto* bottom = h + 1 < halves.size() ? &halves[h + 1] : nullptr;
    pages.addPage(QPDFPageObjectHelper(newSheet(pack, halves[h], bottom)), false);
    ++outcome.Sheets;
  }
  outcome.Halves = halves.size();
  markAsPack(pack, request);
  if (progress) progress(toPlace, toPlace);

  std::string bytes;
  StringPipeline out(&bytes);
  QPDFWriter writer(pack);
  writer.setOutputPipeline(&out);
  writer.setMinimumPDFVersion(pdfVersion);
  // No object streams: the information dictionary, and so the pack's mark,
  // stays readable in the file's bytes (pack_mark.h).
  writer.setObjectStreamMode(qpdf_o_disable);
  writer.write();
  if (const core::Status replaced = platform::replaceFileDurably(path, bytes); !replaced.ok()) {
    return replaced;
  }
  return outcome;
}

}  // namespace

core::Result<PackOutcome> writePack(const PackRequest& request, const std::string& path,
                                    const PackProgress& progress) {
  try {
    return writePackOrThrow(request, path, progress);
  } catch (const std::exception& e) {
    return core::Result<PackOutcome>::Error("cannot make the pack: " + path + ": " + whyNot(e));
  } catch (...) {
    return core::Result<PackOutcome>::Error("cannot make the pack: " + path + ": unknown failure");
  }
}

}  // namespace tallybox::pack
