#include "invoice/month_pack.h"

#include <cmath>
#include <deque>
#include <set>
#include <utility>

#include "core/mutex.h"
#include "core/no_destructor.h"
#include "core/state.h"
#include "invoice/archive.h"
#include "invoice/archive_listing.h"
#include "invoice/file_format.h"
#include "pack/pack_mark.h"
#include "pack/print_pack.h"
#include "platform/path.h"

namespace tallybox::invoice {
namespace {

constexpr std::string_view kChineseSuffix = "_报销打印包.pdf";
constexpr std::string_view kEnglishSuffix = "_Reimbursement_Pack.pdf";
// Packs already reported as left alone, newest last; a few dozen is far
// more than are ever copied into a watched folder at once.
constexpr size_t kReportedPacks = 64;

struct PackState {
  // Held while a pack is made: one at a time, so two requests for one month
  // never write it at once.
  core::Mutex making;
  core::Mutex mu;
  PackProgress progress GUARDED_BY(mu);
  std::deque<platform::FileIdentity> reported GUARDED_BY(mu);
};

PackState& packState() {
  // Never torn down: a pack may still be made while the process exits.
  static core::NoDestructor<PackState> s;
  return *s;
}

void setProgress(const std::string& month, bool running, size_t done, size_t total) {
  core::MutexLock lock(packState().mu);
  packState().progress = PackProgress{running, month, done, total};
}

// What the pack needs of the state, read in one short hold of mu: the
// archive root, the language, and the numbers this run flagged for a look.
struct Snapshot {
  std::string outputDir;
  bool english = false;
  std::set<std::string> flagged;
};

Snapshot snapshot() {
  Snapshot s;
  core::ReaderMutexLock lock(core::state.mu);
  s.outputDir = core::state.OutputDir;
  s.english = core::isEnglish(core::state.Lang);
  for (const core::ArchivedInvoice& e : core::state.Archived.newerThan(0)) {
    if (e.needsLook()) s.flagged.insert(e.Number);
  }
  return s;
}

MonthPack refused(std::string zh, std::string en) {
  MonthPack m;
  m.badRequest = true;
  m.errorZh = std::move(zh);
  m.errorEn = std::move(en);
  return m;
}

pack::PackInvoice packInvoice(const InvoiceInfo& info, const Snapshot& s) {
  pack::PackInvoice p;
  p.Date = info.Date;
  p.Seller = info.Seller;
  p.Number = info.InvoiceNo;
  p.Cents = std::llround(info.Amount * 100);
  p.Category = info.Category;
  p.Path = info.TargetPath;
  p.Check = s.flagged.count(info.InvoiceNo) != 0;
  const FileFormat format = fileFormatOf(info.FileName);
  p.FromOFDReader = format == FileFormat::kOFD || format == FileFormat::kXML;
  return p;
}

void logMade(const std::string& month, const MonthPack& m) {
  const std::string n = std::to_string(m.invoices);
  const std::string total = formatAmount(static_cast<double>(m.cents) / 100);
  const std::string name = platform::baseName(m.path);
  core::addDualLog("OK",
                   "🖨️ 已生成 " + month + " 报销打印包: " + n + " 张发票, 合计 ¥" + total +
                       " -> " + name,
                   "🖨️ Made the " + month + " reimbursement pack: " + n +
                       " invoice(s), total ¥" + total + " -> " + name);
  for (const std::string& why : m.notPlaced) {
    core::addDualLog("WARN", "⚠️ 未能放入打印包，请单独打印: " + why,
                     "⚠️ Not placed in the print pack; print it separately: " + why);
  }
}

MonthPack makePack(const std::string& month, const Snapshot& s,
                   const std::vector<InvoiceInfo>& invoices) {
  pack::PackRequest request;
  request.Month = month;
  request.English = s.english;
  MonthPack m;
  for (const InvoiceInfo& info : invoices) {
    request.Invoices.push_back(packInvoice(info, s));
    m.cents += request.Invoices.back().Cents;
  }
  m.invoices = invoices.size();
  m.english = s.english;
  m.path =
      platform::absoluteClean(platform::joinClean({s.outputDir, packFileName(month, s.english)}));
  setProgress(month, true, 0, request.Invoices.size());
  core::Result<pack::PackOutcome> written = pack::writePack(
      request, m.path,
      [&month](size_t done, size_t total) { setProgress(month, true, done, total); });
  setProgress(month, false, 0, 0);
  if (!written.ok()) {
    m.errorZh = "生成打印包失败: " + written.error();
    m.errorEn = "Failed to make the print pack: " + written.error();
    core::addDualLog("ERR", m.errorZh, m.errorEn);
    return m;
  }
  m.ok = true;
  m.notPlaced = written.value().NotPlaced;
  logMade(month, m);
  return m;
}

}  // namespace

std::string packFileName(std::string_view month, bool english) {
  return std::string(month) + std::string(english ? kEnglishSuffix : kChineseSuffix);
}

bool isPackFileName(std::string_view name) {
  for (const std::string_view suffix : {kChineseSuffix, kEnglishSuffix}) {
    if (name.size() == 7 + suffix.size() && name.ends_with(suffix) &&
        isMonthName(name.substr(0, 7))) {
      return true;
    }
  }
  return false;
}

MonthPack makeMonthPack(const std::string& month) {
  if (!isMonthName(month)) {
    return refused("月份格式应为 YYYY-MM: " + month, "The month must read YYYY-MM: " + month);
  }
  core::MutexLock making(packState().making);
  const Snapshot s = snapshot();
  if (s.outputDir.empty()) return refused("尚未设置归档文件夹", "No archive folder is set");
  const std::vector<InvoiceInfo> invoices = monthInvoices(s.outputDir, month);
  if (invoices.empty()) {
    return refused(month + " 没有已归档的发票", "No archived invoices in " + month);
  }
  return makePack(month, s, invoices);
}

PackProgress packProgress() {
  core::MutexLock lock(packState().mu);
  return packState().progress;
}

std::vector<std::string> packMonths() {
  std::string outputDir;
  {
    core::ReaderMutexLock lock(core::state.mu);
    outputDir = core::state.OutputDir;
  }
  return archiveMonths(outputDir);
}

bool leaveAloneAsPack(const std::string& path, const platform::FileIdentity& read) {
  if (!pack::isPackFile(path)) return false;
  {
    core::MutexLock lock(packState().mu);
    std::deque<platform::FileIdentity>& reported = packState().reported;
    for (const platform::FileIdentity& id : reported) {
      if (id == read) return true;
    }
    reported.push_back(read);
    if (reported.size() > kReportedPacks) reported.pop_front();
  }
  const std::string name = platform::baseName(path);
  core::addDualLog("WARN", "📦 报销打印包不是发票，留在原处: [" + name + "]",
                   "📦 A reimbursement pack is no invoice; left where it is: [" + name + "]");
  return true;
}

}  // namespace tallybox::invoice
