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
#include <vector>

#include "core/executor.h"
#include "core/state.h"
#include "invoice/archive.h"
#include "invoice/data_invoice.h"
#include "invoice/field_merge.h"
#include "invoice/file_format.h"
#include "invoice/file_reading.h"
#include "invoice/invoice_parts.h"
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
#include "pdf/page_copy.h"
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

// A picture's OCR may take this long, beyond which its file stays put: a
// page at 300 dpi reads in some ten seconds of one core.
constexpr std::chrono::seconds kScanDeadline{90};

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

// Queues the ledger row of `info`, filed at info.TargetPath under
// `outputDir`, and settles its number. The last steps of the run (count,
// log entries) follow the row's save; they hold a copy of `mark`.
void queueRow(const std::string& outputDir, InvoiceInfo info, const Fallbacks& fellBack,
              const std::string& newName, std::shared_ptr<InFlightMark> mark, LedgerWait wait) {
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
}

// More invoices than this in one file are not split: the file stays where
// it is, so one file cannot hold a run for long or fill the archive.
constexpr size_t kMaxParts = 200;

void logTooManyParts(const std::string& fileName, size_t parts) {
  const std::string n = std::to_string(parts);
  const std::string max = std::to_string(kMaxParts);
  core::addDualLog(
      "ERR", "❌ 文件中发票过多，未归档 [" + fileName + "]: " + n + " 张，最多 " + max + " 张",
      "❌ Too many invoices in one file, not filed [" + fileName + "]: " + n + ", at most " + max);
}

void logSplitFailure(const std::string& fileName, const core::Status& why) {
  core::addDualLog("ERR", "拆分失败 [" + fileName + "]: " + why.error(),
                   "Failed to split [" + fileName + "]: " + why.error());
}

// One line for every part blocked as a duplicate: the file is not deleted.
void logPartsBlocked(const std::string& fileName, size_t filed, size_t parts,
                     const std::vector<std::string>& duplicates) {
  // A file met again after a kill midway may hold many numbers filed before.
  constexpr size_t kNumbersShown = 20;
  std::string numbers;
  for (size_t i = 0; i < duplicates.size() && i < kNumbersShown; ++i) {
    numbers += (i == 0 ? "" : ", ") + duplicates[i];
  }
  if (duplicates.size() > kNumbersShown) {
    numbers += ", … (+" + std::to_string(duplicates.size() - kNumbersShown) + ")";
  }
  const std::string of = std::to_string(filed) + "/" + std::to_string(parts);
  core::addDualLog("WARN",
                   "⚠️ 拆分归档 " + of + " 张 [" + fileName +
                       "]，拦截重复发票 (号码: " + numbers + ")，原文件保留",
                   "⚠️ Split and archived " + of + " invoices [" + fileName +
                       "]; duplicate invoice blocked (No: " + numbers + "); the original stays");
}

// One run over the parts of a file holding several invoices.
struct SplitRun {
  const std::string& filePath;
  const PDFReading& reading;
  pdf::PageCopier& copier;
  std::shared_ptr<InFlightMark> mark;
  LedgerWait wait;
  size_t filed = 0;
  bool failed = false;
  std::vector<std::string> duplicates;
};

// The record of one part, from its own pages' texts. The document's code
// was read from the first page, so it speaks for the first part alone.
InvoiceInfo partRecord(const SplitRun& run, const InvoicePart& part, Fallbacks* fellBack) {
  const pdf::DocumentText& doc = run.reading.doc;
  TextFields found;
  InvoiceInfo info = recognizeDocumentTexts(
      pageRangeText(doc.contentOrder, doc.contentPageEnds, part.firstPage, part.pageCount),
      pageRangeText(doc.readingOrder, doc.readingPageEnds, part.firstPage, part.pageCount),
      run.reading.lang, &found);
  if (part.firstPage == 0 && run.reading.code) applyInvoiceCode(*run.reading.code, found, &info);
  info.FileName = baseName(run.filePath);
  *fellBack = fallbacksOf(info, found);
  return info;
}

// Writes `part` as the new file `target` in `folder`; a crash midway leaves
// no file under that name.
core::Status writePart(SplitRun& run, const InvoicePart& part, const std::string& folder,
                       const std::string& target) {
  // A folder that cannot be made shows as the write's failure.
  (void)platform::createFolders(folder);
  core::Result<std::string> bytes = run.copier.copyPages(part.firstPage, part.pageCount);
  if (!bytes.ok()) return bytes.status();
  return platform::writeNewFile(target, bytes.value());
}

void filePart(SplitRun& run, const InvoicePart& part) {
  constexpr std::string_view kExtension = ".pdf";
  Fallbacks fellBack;
  InvoiceInfo info = partRecord(run, part, &fellBack);
  const std::string newName = archiveName(info, kExtension);
  const Gate gate =
      passDuplicateGate(info, kExtension, newName.substr(0, newName.size() - kExtension.size()));
  if (gate.outcome == GateOutcome::kDuplicate) {
    run.duplicates.push_back(info.InvoiceNo);
    return;
  }
  const bool twin = gate.outcome == GateOutcome::kTwin;
  const std::string folder =
      twin ? gate.twin.folder : joinClean({gate.outputDir, info.YearMonth, info.Category});
  const std::string name = twin ? gate.twin.stem + std::string(kExtension) : newName;
  info.TargetPath = joinClean({folder, name});
  if (core::Status written = writePart(run, part, folder, info.TargetPath); !written.ok()) {
    if (twin) {
      core::MutexLock lock(core::state.mu);
      unclaimTwinLocked(info.InvoiceNo, kExtension);
    } else {
      releaseClaim(info);
    }
    logMoveFailure(info, written);
    run.failed = true;
    return;
  }
  ++run.filed;
  if (twin) {
    logFiledBesideTwin(info, name);
    return;
  }
  queueRow(gate.outputDir, std::move(info), fellBack, newName, run.mark, run.wait);
}

// Files each part of a PDF holding several invoices as an invoice of its
// own, then deletes the file once every part is archived and its row
// queued. A part blocked as a duplicate, or one that could not be written,
// keeps the file where it is. kTryAgain when the file was saved anew
// since it was read.
RunEnd fileParts(const std::string& filePath, const PDFReading& reading,
                 const std::vector<InvoicePart>& parts, std::shared_ptr<InFlightMark> mark,
                 LedgerWait wait, const platform::FileIdentity& read) {
  const std::string fileName = baseName(filePath);
  if (parts.size() > kMaxParts) {
    logTooManyParts(fileName, parts.size());
    return RunEnd::kDone;
  }
  core::Result<std::unique_ptr<pdf::PageCopier>> copier = pdf::PageCopier::open(filePath);
  // The pages copied must be the ones whose text was read.
  const core::Result<platform::FileIdentity> now = platform::fileIdentity(filePath);
  if (!now.ok()) return RunEnd::kDone;
  if (now.value() != read) return RunEnd::kTryAgain;
  if (!copier.ok()) {
    logSplitFailure(fileName, copier.status());
    return RunEnd::kDone;
  }
  if (copier.value()->pageCount() != reading.doc.contentPageEnds.size()) {
    logSplitFailure(fileName, core::Status::Error("cannot copy pages of " + filePath +
                                                  ": the page tree reads two ways"));
    return RunEnd::kDone;
  }
  SplitRun run{filePath, reading, *copier.value(), std::move(mark), wait, 0, false, {}};
  for (const InvoicePart& part : parts) filePart(run, part);
  if (!run.duplicates.empty()) {
    logPartsBlocked(fileName, run.filed, parts.size(), run.duplicates);
    return RunEnd::kDone;
  }
  if (run.failed) return RunEnd::kDone;
  if (core::Status deleted = platform::deleteReadFile(filePath, read); !deleted.ok()) {
    InvoiceInfo source;
    source.FileName = fileName;
    logSourceKept(source, deleted);
  }
  return RunEnd::kDone;
}

// Steps 3 to 13 of a run. The run ends when the last copy of `mark` goes:
// at once, or with the ledger row's save when kQueue hands steps 12 and 13
// to it, so the archived count never runs ahead of the saved rows. The file
// is moved only while it is still the file that was read; kTryAgain when it
// was saved anew meanwhile. A PDF whose pages carry two or more invoice
// numbers is filed as its parts instead.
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
  PDFReading reading;
  switch (recognizeFile(filePath, format, scanLimits, &info, &fellBack, &reading)) {
    case Recognized::kYes:
      break;
    case Recognized::kNo:
      return RunEnd::kDone;
    case Recognized::kNeedsScanWorker:
      return RunEnd::kScanWorker;
  }
  if (reading.doc.contentPageEnds.size() > 1) {
    std::vector<InvoicePart> parts = invoiceParts(pageNumbers(reading.doc, reading.lang));
    if (!parts.empty()) {
      return fileParts(filePath, reading, parts, std::move(mark), wait, read.value());
    }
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
  queueRow(outputDir, std::move(info), fellBack, newName, std::move(mark), wait);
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
