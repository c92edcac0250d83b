#include "invoice/pipeline.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "core/state.h"
#include "invoice/archive.h"
#include "invoice/field_merge.h"
#include "invoice/invoice_word.h"
#include "invoice/ledger.h"
#include "invoice/qr_code.h"
#include "invoice/recognition.h"
#include "pdf/extract.h"
#include "platform/file_ops.h"
#include "platform/path.h"

namespace tallybox::invoice {
namespace {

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

bool fileIsMissing(const std::string& filePath) {
  std::error_code ec;
  const std::filesystem::file_status st =
      std::filesystem::status(platform::pathFromUTF8(filePath), ec);
  // Any failure other than "not found" is left to the extraction.
  return st.type() == std::filesystem::file_type::not_found;
}

// Both texts come from one extraction pass; the language is read once for
// both recognitions so the record never mixes the two. The invoice's own
// code is read after the text, from the first page's images; it alone
// makes a document an invoice when its text mentions none (fonts without
// any Unicode map give text that says nothing).
bool recognize(const std::string& filePath, InvoiceInfo* info) {
  core::Result<pdf::DocumentText> texts = pdf::extractPDFTexts(filePath);
  if (!texts.ok()) return false;
  const pdf::DocumentText& doc = texts.value();
  const std::optional<InvoiceCode> code = readInvoiceCode(filePath);
  if (!code && !mentionsInvoice(doc.contentOrder)) return false;
  const std::string lang = core::currentLang();
  // Only what the merge takes from each text is recognised in it: number,
  // date, amount and seller in reading order first, the rest in content
  // order.
  const RecognizedInvoice readingOrder = recognizeInvoiceText(
      doc.readingOrder, lang, kNumberField | kDateField | kAmountField | kSellerField);
  unsigned contentFields = kCategoryField;
  if (!readingOrder.numberFound) contentFields |= kNumberField;
  if (!readingOrder.dateFound) contentFields |= kDateField;
  if (!readingOrder.amountFound) contentFields |= kAmountField;
  if (!readingOrder.sellerFromBlock) contentFields |= kSellerField;
  const RecognizedInvoice contentOrder =
      recognizeInvoiceText(doc.contentOrder, lang, contentFields);
  *info = mergeRecognitions(contentOrder, readingOrder, doc.readingOrder);
  if (code) {
    const TextFields found{readingOrder.numberFound || contentOrder.numberFound,
                           readingOrder.dateFound || contentOrder.dateFound};
    applyInvoiceCode(*code, found, info);
  }
  info->FileName = platform::baseName(filePath);
  return true;
}

// Takes mu. Returns false for a duplicate (counted); otherwise records the
// number and copies the archive root into `*outputDir`. Waits for a registry
// rebuild in progress, which may yet add this number.
bool passDuplicateGate(const std::string& invoiceNo, std::string* outputDir) {
  core::MutexLock lock(core::state.mu);
  awaitRegistryLocked();
  if (!invoiceNo.empty()) {
    if (core::state.SeenNos.count(invoiceNo) != 0) {
      ++core::state.DupCount;
      return false;
    }
    core::state.SeenNos[invoiceNo] = true;
  }
  *outputDir = core::state.OutputDir;
  return true;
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

void countArchived(double amount) {
  core::MutexLock lock(core::state.mu);
  ++core::state.Count;
  core::state.TotalAmount += amount;
}

enum class LedgerWait { kWait, kQueue };

// Steps 3 to 13 of a run. The run ends when the last copy of `mark` goes:
// at once, or with the ledger row's save when kQueue hands steps 12 and 13
// to it, so the archived count never runs ahead of the saved rows.
void fileInvoice(const std::string& filePath, std::shared_ptr<InFlightMark> mark, LedgerWait wait) {
  if (fileIsMissing(filePath)) return;
  InvoiceInfo info;
  if (!recognize(filePath, &info)) return;

  std::string outputDir;
  if (!passDuplicateGate(info.InvoiceNo, &outputDir)) {
    logDuplicate(info);
    return;
  }
  const std::string targetDir = platform::joinClean({outputDir, info.YearMonth, info.Category});
  // A folder that cannot be made shows as the move's failure.
  (void)platform::createFolders(targetDir);
  const std::string newName = archiveName(info);
  info.TargetPath = platform::joinClean({targetDir, newName});
  if (const core::Status moved = moveFile(filePath, info.TargetPath); !moved.ok()) {
    logMoveFailure(info, moved);
    return;
  }
  InvoiceInfo logged = info;
  auto finish = [mark = std::move(mark), logged = std::move(logged), newName] {
    countArchived(logged.Amount);
    logArchived(logged, newName);
    logCodeCheck(logged);
  };
  if (wait == LedgerWait::kWait) {
    appendToExcel(outputDir, std::move(info));
    finish();
  } else {
    appendToExcelAsync(outputDir, std::move(info), std::move(finish));
  }
}

void run(const std::string& filePath, LedgerWait wait) {
  const std::string absPath = platform::absoluteClean(filePath);
  if (!setInFlightMark(absPath)) return;
  std::shared_ptr<InFlightMark> mark;
  try {
    mark = std::make_shared<InFlightMark>(absPath);
  } catch (...) {
    clearInFlightMark(absPath);  // out of memory before the guard existed
    return;
  }
  try {
    fileInvoice(filePath, std::move(mark), wait);
  } catch (...) {
    // A failure inside a run (out of memory, a library's exception) ends
    // that run only; the mark goes with it.
  }
}

}  // namespace

void processPDF(const std::string& filePath) { run(filePath, LedgerWait::kWait); }

void processPDFAsync(const std::string& filePath) { run(filePath, LedgerWait::kQueue); }

}  // namespace tallybox::invoice
