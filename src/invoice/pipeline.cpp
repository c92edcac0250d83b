#include "invoice/pipeline.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "core/executor.h"
#include "core/state.h"
#include "invoice/archive.h"
#include "invoice/data_invoice.h"
#include "invoice/field_merge.h"
#include "invoice/file_format.h"
#include "invoice/invoice_word.h"
#include "invoice/ledger.h"
#include "invoice/month_pack.h"
#include "invoice/number_claims.h"
#include "invoice/qr_code.h"
#include "invoice/recognition.h"
#include "invoice/scan_queue.h"
#include "invoice/scanned_image.h"
#include "invoice/twins.h"
#include "pdf/extract.h"
#include "pdf/page_images.h"
#include "platform/file_ops.h"
#include "platform/path.h"

namespace tallybox::invoice {
namespace {

using platform::baseName;
using platform::joinClean;

// Removes a run's in-flight mark on every way out of the run, an exception
// included. Created only after the mark has been set by this run.
void clearInFlightMark(const std::string& key) {
  core::MutexLock lock(core::state.mu);
  core::state.Processing.erase(key);
}

class InFlightMark {
 public:
  explicit InFlightMark(std::string key) : key_(std::move(key)) {}
  ~InFlightMark() { clearInFlightMark(key_); }
  InFlightMark(const InFlightMark&) = delete;
  InFlightMark& operator=(const InFlightMark&) = delete;

 private:
  std::string key_;
};

// Takes mu. False when another run holds the mark for `key`.
bool setInFlightMark(const std::string& key) {
  core::MutexLock lock(core::state.mu);
  return core::state.Processing.emplace(key, true).second;
}

// Which fields of a record hold their default rather than a value read
// from the invoice (its data, its text or its code).
struct Fallbacks {
  bool number = false;
  bool date = false;
  bool amount = false;
  bool seller = false;
  // A photo's or scan's fields that OCR alone gave (scanned_reading.h).
  bool ocrNumber = false;
  bool ocrDate = false;
  bool ocrTotal = false;
};

// Far above any real invoice file; a bigger one is left where it is.
constexpr size_t kMaxDataFileBytes = size_t{64} << 20;

// What one picture's OCR may take, beyond which its file stays put: a
// page at 300 dpi reads in some ten seconds of one core.
constexpr std::chrono::seconds kScanDeadline{90};

// How a recognition ended: with the record, with nothing (no invoice, or
// not readable), or asking for the OCR worker (scan_queue.h), which a
// picture needs and a run elsewhere must not hold up the pipeline with.
enum class Recognized { kYes, kNo, kNeedsScanWorker };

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
                        InvoiceInfo* info, TextFields* found, Fallbacks* fellBack) {
  InvoiceCodeReader codeReader;
  core::Result<pdf::DocumentText> texts = pdf::extractPDFTexts(filePath, codeReader.imageVisitor());
  if (!texts.ok()) return Recognized::kNo;
  const pdf::DocumentText& doc = texts.value();
  const std::optional<InvoiceCode> code = codeReader.code();
  if (!code && blank(doc.contentOrder)) {
    return recognizeScannedPDF(filePath, scanLimits, info, found, fellBack);
  }
  if (!code && !mentionsInvoice(doc.contentOrder)) return Recognized::kNo;
  const std::string lang = core::currentLang();
  *info = recognizeDocumentTexts(doc.contentOrder, doc.readingOrder, lang, found);
  if (code) applyInvoiceCode(*code, *found, info);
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

// The record of the file at `filePath` in `format`; kNo (silently) when it
// cannot be read or is no invoice. A name of no known format is read as a
// PDF. Pictures are read only with `scanLimits` (on the OCR worker).
Recognized recognize(const std::string& filePath, FileFormat format,
                     const image::OCRLimits* scanLimits, InvoiceInfo* info, Fallbacks* fellBack) {
  Recognized recognized = Recognized::kNo;
  TextFields found;
  if (format == FileFormat::kImage) {
    recognized = recognizeImage(filePath, scanLimits, info, &found, fellBack);
  } else if (format == FileFormat::kOFD || format == FileFormat::kXML) {
    std::string bytes;
    if (!readWholeFile(filePath, kMaxDataFileBytes, &bytes)) return Recognized::kNo;
    const std::string lang = core::currentLang();
    const bool read = format == FileFormat::kOFD ? recognizeOFDInvoice(bytes, lang, info, &found)
                                                 : recognizeXMLInvoice(bytes, lang, info, &found);
    recognized = read ? Recognized::kYes : Recognized::kNo;
  } else {
    recognized = recognizePDF(filePath, scanLimits, info, &found, fellBack);
  }
  if (recognized != Recognized::kYes) return recognized;
  info->FileName = baseName(filePath);
  fellBack->number = !found.number && !info->QRCode.numberFromCode;
  fellBack->date = !found.date && !info->QRCode.dateFromCode;
  // Every amount taken (yuan-marked, lower-case total, the code's) is above 0.
  fellBack->amount = !(info->Amount > 0);
  // Recognition leaves the default seller text only when it found no name.
  fellBack->seller = info->Seller == "未知销售方" || info->Seller == "Unknown-Seller";
  return Recognized::kYes;
}

enum class GateOutcome { kFile, kTwin, kDuplicate };

struct Gate {
  GateOutcome outcome = GateOutcome::kFile;
  std::string outputDir;  // kFile: the archive root read at the gate
  TwinPlace twin;         // kTwin: where the number's files lie
};

// Takes mu. A number seen before is a duplicate (counted), unless it is
// archived in other formats only: then the file is to go beside them. A
// new number is claimed (number_claims.h) with the place and format it is
// about to take.
Gate passDuplicateGate(const InvoiceInfo& info, std::string_view extension,
                       const std::string& stem) {
  core::MutexLock lock(core::state.mu);
  // A registry rebuild in progress may yet add this number.
  awaitRegistryLocked();
  Gate gate;
  const std::string& number = info.InvoiceNo;
  if (!number.empty() && core::state.SeenNos.count(number) != 0) {
    if (std::optional<TwinPlace> twin = claimTwinLocked(number, extension)) {
      gate.outcome = GateOutcome::kTwin;
      gate.twin = std::move(*twin);
      return gate;
    }
    ++core::state.DupCount;
    gate.outcome = GateOutcome::kDuplicate;
    return gate;
  }
  gate.outputDir = core::state.OutputDir;
  if (!number.empty()) {
    claimNumberLocked(number,
                      TwinPlace{joinClean({gate.outputDir, info.YearMonth, info.Category}), stem},
                      extension);
  }
  return gate;
}

void logDuplicate(const InvoiceInfo& info) {
  core::addDualLog(
      "WARN", "⚠️ 拦截重复发票 [" + info.FileName + "] (号码: " + info.InvoiceNo + ")",
      "⚠️ Duplicate invoice blocked [" + info.FileName + "] (No: " + info.InvoiceNo + ")");
}

void logMoveFailure(const InvoiceInfo& info, const core::Status& error) {
  core::addDualLog("ERR", "移动失败 [" + info.FileName + "]: " + error.error(),
                   "Failed to move [" + info.FileName + "]: " + error.error());
}

void logSourceKept(const InvoiceInfo& info, const core::Status& why) {
  core::addDualLog("WARN",
                   "⚠️ 已归档，但原文件无法删除，仍在原处 [" + info.FileName +
                       "]: " + why.error(),
                   "⚠️ Archived, but the original could not be deleted and remains [" +
                       info.FileName + "]: " + why.error());
}

void logArchived(const InvoiceInfo& info, const std::string& newName) {
  const std::string amount = formatAmount(info.Amount);
  core::addDualLog("OK",
                   "✅ 已归档: [" + info.Seller + "] | 金额: ¥" + amount +
                       " | 分类: " + info.Category + " -> " + newName,
                   "✅ Archived: [" + info.Seller + "] | Amount: ¥" + amount +
                       " | Category: " + info.Category + " -> " + newName);
}

// The reasons to look at a filed invoice again, each with the values
// involved, so the user can tell which of the two is right.
void logCodeCheck(const InvoiceInfo& info) {
  const CodeCheck& check = info.QRCode;
  if (check.disagrees()) {
    std::string zh;
    std::string en;
    if (!check.textNumber.empty()) {
      zh += "号码: 文字 " + check.textNumber + " / 二维码 " + info.InvoiceNo;
      en += "No: text " + check.textNumber + " / code " + info.InvoiceNo;
    }
    if (!check.textDate.empty()) {
      zh += (zh.empty() ? "" : "; ") + std::string("日期: 文字 ") + check.textDate + " / 二维码 " +
            info.Date;
      en += (en.empty() ? "" : "; ") + std::string("Date: text ") + check.textDate + " / code " +
            info.Date;
    }
    core::addDualLog(
        "WARN",
        "⚠️ 请核对 [" + info.FileName + "]: 二维码与文字不符，已按二维码归档 (" + zh + ")",
        "⚠️ Please check [" + info.FileName +
            "]: the QR code disagrees with the text; filed by the code (" + en + ")");
  }
  if (check.amountFromCode) {
    const std::string amount = formatAmount(info.Amount);
    core::addDualLog("WARN",
                     "⚠️ 请核对 [" + info.FileName +
                         "]: 文字中未找到价税合计，按二维码的不含税金额 ¥" + amount + " 归档",
                     "⚠️ Please check [" + info.FileName +
                         "]: no total in the text; filed with the QR code's amount before tax ¥" +
                         amount);
  }
}

void logFiledBesideTwin(const InvoiceInfo& info, const std::string& newName) {
  core::addDualLog(
      "OK", "📎 已与同号发票的其他格式并列归档: [" + info.FileName + "] -> " + newName,
      "📎 Filed beside its twin in another format: [" + info.FileName + "] -> " + newName);
}

// What became of a run.
// kScanWorker: the file is to be read again on the OCR worker.
enum class RunEnd { kDone, kTryAgain, kScanWorker };

// A file whose number is archived in another format goes into that folder
// under the same stem with its own extension: no count, no ledger row.
RunEnd fileBesideTwin(const std::string& filePath, InvoiceInfo info, const TwinPlace& twin,
                      std::string_view extension, const platform::FileIdentity& read) {
  // The twin's own run may not have made the folder yet.
  (void)platform::createFolders(twin.folder);
  const std::string newName = twin.stem + std::string(extension);
  info.TargetPath = joinClean({twin.folder, newName});
  const ArchiveMove moved = moveReadFile(filePath, info.TargetPath, read);
  switch (moved.outcome) {
    case ArchiveMove::Outcome::kMoved:
      break;
    case ArchiveMove::Outcome::kSourceKept:
      logSourceKept(info, moved.why);
      break;
    case ArchiveMove::Outcome::kChanged:
    case ArchiveMove::Outcome::kFailed: {
      core::MutexLock lock(core::state.mu);
      unclaimTwinLocked(info.InvoiceNo, extension);
    }
      if (moved.outcome == ArchiveMove::Outcome::kChanged) return RunEnd::kTryAgain;
      logMoveFailure(info, moved.why);
      return RunEnd::kDone;
  }
  logFiledBesideTwin(info, newName);
  return RunEnd::kDone;
}

// Gives back the claim of a move that failed, unless a file already bears
// the archive name: that file is an archived copy of the number (filed by
// hand, or by another copy of the program), as a rebuild would find.
void releaseClaim(const InvoiceInfo& info) {
  if (info.InvoiceNo.empty()) return;
  if (platform::fileIdentity(info.TargetPath).ok()) {
    settleNumber(info.InvoiceNo);
    return;
  }
  releaseNumber(info.InvoiceNo);
}

core::ArchivedInvoice archivedEntry(const InvoiceInfo& info, const Fallbacks& fellBack) {
  core::ArchivedInvoice e;
  e.Date = info.Date;
  e.Seller = info.Seller;
  e.Amount = info.Amount;
  e.Number = info.InvoiceNo;
  e.Category = info.Category;
  e.Path = info.TargetPath;
  e.NumberFellBack = fellBack.number;
  e.DateFellBack = fellBack.date;
  e.AmountFellBack = fellBack.amount;
  e.SellerFellBack = fellBack.seller;
  e.CodeRead = info.QRCode.read;
  e.CodeConfirmed = info.QRCode.confirmed();
  e.CodeDisagrees = info.QRCode.disagrees();
  e.AmountFromCode = info.QRCode.amountFromCode;
  e.NumberFromOCR = fellBack.ocrNumber;
  e.DateFromOCR = fellBack.ocrDate;
  e.TotalFromOCR = fellBack.ocrTotal;
  return e;
}

// The counters and the list of archived invoices move together, in one
// critical section, so the page never sees one ahead of the other.
void countArchived(core::ArchivedInvoice entry) {
  core::MutexLock lock(core::state.mu);
  ++core::state.Count;
  core::state.TotalAmount += entry.Amount;
  core::state.Archived.add(std::move(entry));
}

enum class LedgerWait { kWait, kQueue };

// Steps 3 to 13 of a run. The run ends when the last copy of `mark` goes:
// at once, or with the ledger row's save when kQueue hands steps 12 and 13
// to it, so the archived count never runs ahead of the saved rows. The file
// is moved only while it is still the file that was read; kTryAgain when it
// was saved anew meanwhile.
RunEnd fileInvoice(const std::string& filePath, std::shared_ptr<InFlightMark> mark, LedgerWait wait,
                   const image::OCRLimits* scanLimits) {
  // A file that is gone (or can't be looked at) ends the run silently.
  const core::Result<platform::FileIdentity> read = platform::fileIdentity(filePath);
  if (!read.ok()) return RunEnd::kDone;
  if (leaveAloneAsPack(filePath, read.value())) return RunEnd::kDone;
  const FileFormat format = fileFormatOf(filePath);
  const std::string_view extension = format == FileFormat::kNone
                                         ? archiveExtension(FileFormat::kPDF)
                                         : archiveExtensionOf(filePath);
  InvoiceInfo info;
  Fallbacks fellBack;
  switch (recognize(filePath, format, scanLimits, &info, &fellBack)) {
    case Recognized::kYes:
      break;
    case Recognized::kNo:
      return RunEnd::kDone;
    case Recognized::kNeedsScanWorker:
      return RunEnd::kScanWorker;
  }

  const std::string newName = archiveName(info, extension);
  const Gate gate =
      passDuplicateGate(info, extension, newName.substr(0, newName.size() - extension.size()));
  if (gate.outcome == GateOutcome::kDuplicate) {
    logDuplicate(info);
    return RunEnd::kDone;
  }
  if (gate.outcome == GateOutcome::kTwin) {
    return fileBesideTwin(filePath, std::move(info), gate.twin, extension, read.value());
  }
  const std::string& outputDir = gate.outputDir;
  const std::string targetDir = joinClean({outputDir, info.YearMonth, info.Category});
  // A folder that cannot be made shows as the move's failure.
  (void)platform::createFolders(targetDir);
  info.TargetPath = joinClean({targetDir, newName});
  const ArchiveMove moved = moveReadFile(filePath, info.TargetPath, read.value());
  if (moved.outcome == ArchiveMove::Outcome::kChanged) {
    releaseNumber(info.InvoiceNo);
    return RunEnd::kTryAgain;
  }
  if (moved.outcome == ArchiveMove::Outcome::kFailed) {
    releaseClaim(info);
    logMoveFailure(info, moved.why);
    return RunEnd::kDone;
  }
  // The invoice is in the archive either way; the original left behind
  // will be a duplicate of it.
  if (moved.outcome == ArchiveMove::Outcome::kSourceKept) logSourceKept(info, moved.why);
  const std::string number = info.InvoiceNo;
  InvoiceInfo logged = info;
  auto finish = [mark = std::move(mark), logged = std::move(logged), newName, fellBack] {
    countArchived(archivedEntry(logged, fellBack));
    logArchived(logged, newName);
    logCodeCheck(logged);
  };
  if (wait == LedgerWait::kWait) {
    appendToExcel(outputDir, std::move(info));
    settleNumber(number);
    finish();
  } else {
    appendToExcelAsync(outputDir, std::move(info), std::move(finish));
    settleNumber(number);
  }
  return RunEnd::kDone;
}

// A file saved anew while it was read is read again after it has had time
// to settle, a few times at most; after that its next event or a scan
// picks it up.
constexpr std::chrono::milliseconds kChangedRetryDelay{800};
constexpr int kMaxAttempts = 5;

// A reading with no cancel flag of its own (processPDF's callers).
image::OCRLimits plainLimits() {
  image::OCRLimits limits;
  limits.deadline = std::chrono::steady_clock::now() + kScanDeadline;
  return limits;
}

// `scanLimits`: null on a pipeline worker, which hands pictures over to
// the OCR worker (RunEnd::kScanWorker) rather than read them itself.
RunEnd runOnce(const std::string& filePath, LedgerWait wait, const image::OCRLimits* scanLimits) {
  const std::string absPath = platform::absoluteClean(filePath);
  if (!setInFlightMark(absPath)) return RunEnd::kDone;
  std::shared_ptr<InFlightMark> mark;
  try {
    mark = std::make_shared<InFlightMark>(absPath);
  } catch (...) {
    clearInFlightMark(absPath);  // out of memory before the guard existed
    return RunEnd::kDone;
  }
  try {
    return fileInvoice(filePath, std::move(mark), wait, scanLimits);
  } catch (...) {
    // A failure inside a run (out of memory, a library's exception) ends
    // that run only; the mark goes with it.
    return RunEnd::kDone;
  }
}

void runQueued(const std::string& filePath, int attempt);

// A picture's run on the OCR worker (scan_queue.h); a file saved anew
// meanwhile comes back through the pipeline's timer to queue again.
void runScanQueued(const std::string& filePath, int attempt, const std::atomic<bool>& cancel) {
  image::OCRLimits limits = plainLimits();
  limits.cancel = &cancel;
  if (runOnce(filePath, LedgerWait::kQueue, &limits) != RunEnd::kTryAgain ||
      attempt >= kMaxAttempts) {
    return;
  }
  core::pipelineExecutor().postAfter(kChangedRetryDelay,
                                     [filePath, attempt] { runQueued(filePath, attempt + 1); });
}

void queueForScanWorker(const std::string& filePath, int attempt) {
  queueScan(platform::absoluteClean(filePath),
            [filePath, attempt](const std::atomic<bool>& cancel) {
              runScanQueued(filePath, attempt, cancel);
            });
}

void runQueued(const std::string& filePath, int attempt) {
  // A picture needs the OCR worker whatever it holds.
  if (fileFormatOf(filePath) == FileFormat::kImage) {
    queueForScanWorker(filePath, attempt);
    return;
  }
  const RunEnd end = runOnce(filePath, LedgerWait::kQueue, nullptr);
  if (end == RunEnd::kScanWorker) queueForScanWorker(filePath, attempt);
  if (end != RunEnd::kTryAgain || attempt >= kMaxAttempts) return;
  core::pipelineExecutor().postAfter(kChangedRetryDelay,
                                     [filePath, attempt] { runQueued(filePath, attempt + 1); });
}

}  // namespace

void processPDF(const std::string& filePath) {
  const image::OCRLimits limits = plainLimits();
  for (int attempt = 1; runOnce(filePath, LedgerWait::kWait, &limits) == RunEnd::kTryAgain;
       ++attempt) {
    if (attempt >= kMaxAttempts) return;
    std::this_thread::sleep_for(kChangedRetryDelay);
  }
}

void processPDFAsync(const std::string& filePath) { runQueued(filePath, 1); }

}  // namespace tallybox::invoice
