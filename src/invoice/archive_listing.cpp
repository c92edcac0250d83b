#include "invoice/archive_listing.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "invoice/file_format.h"
#include "platform/path.h"

namespace tallybox::invoice {

using platform::joinClean;
using platform::pathFromUTF8;
using platform::pathToUTF8;
namespace fs = std::filesystem;
namespace {

constexpr size_t kMinNumberBytes = 8;

// Rank of an archive file among the formats of one invoice: the one to
// name (in a ledger row, in a print pack) is the PDF when there is one,
// then the OFD, then the XML, then a photo.
int formatRank(const std::string& name) {
  switch (fileFormatOf(name)) {
    case FileFormat::kPDF:
      return 0;
    case FileFormat::kOFD:
      return 1;
    case FileFormat::kImage:
      return 3;
    default:
      return 2;
  }
}

using ByNumber = std::map<std::string, InvoiceInfo>;

// Adds the invoices of the month folder `month` (named `monthName`) of
// `outputDir` to `invoices`, one per number.
void collectMonth(const std::string& outputDir, const std::string& monthName, const fs::path& month,
                  ByNumber* invoices) {
  for (const auto& [category, categoryIsFolder] : listEntries(month)) {
    if (!categoryIsFolder) continue;
    const std::string categoryName = pathToUTF8(category.filename());
    for (const auto& [file, fileIsFolder] : listEntries(category)) {
      InvoiceInfo info;
      if (fileIsFolder ||
          !parseArchiveName(pathToUTF8(file.filename()), monthName, categoryName, &info)) {
        continue;
      }
      // Spelled as the pipeline spells the paths it files under.
      info.TargetPath = joinClean({outputDir, monthName, categoryName, info.FileName});
      auto [it, inserted] = invoices->try_emplace(info.InvoiceNo, info);
      if (!inserted && formatRank(info.FileName) < formatRank(it->second.FileName)) {
        it->second = std::move(info);
      }
    }
  }
}

bool holdsInvoice(const fs::path& month) {
  for (const auto& [category, categoryIsFolder] : listEntries(month)) {
    if (!categoryIsFolder) continue;
    for (const auto& [file, fileIsFolder] : listEntries(category)) {
      if (!fileIsFolder && splitArchiveName(pathToUTF8(file.filename()))) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<ArchiveName> splitArchiveName(std::string_view name) {
  const std::string_view ext = archiveExtensionOf(name);
  if (ext.empty() || !name.ends_with(ext)) return std::nullopt;
  const std::string_view stem = name.substr(0, name.size() - ext.size());
  const size_t firstCut = stem.find('_');
  const size_t lastCut = stem.rfind('_');
  if (firstCut == std::string_view::npos || firstCut == lastCut) return std::nullopt;
  const size_t amountCut = stem.rfind('_', lastCut - 1);
  if (amountCut == firstCut) return std::nullopt;  // three pieces
  ArchiveName n;
  n.stem = stem;
  n.date = stem.substr(0, firstCut);
  n.seller = stem.substr(firstCut + 1, amountCut - firstCut - 1);
  n.amount = stem.substr(amountCut + 1, lastCut - amountCut - 1);
  n.number = stem.substr(lastCut + 1);
  n.extension = ext;
  if (n.number.size() < kMinNumberBytes) return std::nullopt;
  return n;
}

bool isMonthName(std::string_view name) {
  if (name.size() != 7 || name[4] != '-') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (i != 4 && (name[i] < '0' || name[i] > '9')) return false;
  }
  return true;
}

std::vector<std::pair<fs::path, bool>> listEntries(const fs::path& folder) {
  std::vector<std::pair<fs::path, bool>> out;
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code entryEc;
    const fs::file_status st = it->symlink_status(entryEc);
    if (!entryEc) out.emplace_back(it->path(), fs::is_directory(st));
  }
  return out;
}

bool parseArchiveName(const std::string& name, const std::string& month,
                      const std::string& category, InvoiceInfo* info) {
  const std::optional<ArchiveName> n = splitArchiveName(name);
  if (!n) return false;
  double value = 0;
  const auto [end, ec] =
      std::from_chars(n->amount.data(), n->amount.data() + n->amount.size(), value);
  if (ec != std::errc() || end != n->amount.data() + n->amount.size()) value = 0;
  info->InvoiceNo = std::string(n->number);
  info->Date = std::string(n->date);
  info->Seller = std::string(n->seller);
  info->Amount = value;
  info->YearMonth = month;
  info->Category = category;
  info->FileName = name;
  return true;
}

std::map<std::string, std::vector<InvoiceInfo>> archivedInvoices(const std::string& outputDir) {
  std::map<std::string, std::vector<InvoiceInfo>> byMonth;
  if (outputDir.empty()) return byMonth;
  for (const auto& [month, monthIsFolder] : listEntries(pathFromUTF8(outputDir))) {
    const std::string monthName = pathToUTF8(month.filename());
    if (!monthIsFolder || !isMonthName(monthName)) continue;
    ByNumber invoices;
    collectMonth(outputDir, monthName, month, &invoices);
    for (auto& entry : invoices) byMonth[monthName].push_back(std::move(entry.second));
  }
  return byMonth;
}

std::vector<InvoiceInfo> monthInvoices(const std::string& outputDir, const std::string& month) {
  std::vector<InvoiceInfo> out;
  if (outputDir.empty() || !isMonthName(month)) return out;
  ByNumber invoices;
  collectMonth(outputDir, month, pathFromUTF8(joinClean({outputDir, month})), &invoices);
  for (auto& entry : invoices) out.push_back(std::move(entry.second));
  std::stable_sort(out.begin(), out.end(), [](const InvoiceInfo& a, const InvoiceInfo& b) {
    return a.Date != b.Date ? a.Date < b.Date : a.InvoiceNo < b.InvoiceNo;
  });
  return out;
}

std::vector<std::string> archiveMonths(const std::string& outputDir) {
  std::vector<std::string> months;
  if (outputDir.empty()) return months;
  for (const auto& [month, monthIsFolder] : listEntries(pathFromUTF8(outputDir))) {
    const std::string name = pathToUTF8(month.filename());
    if (monthIsFolder && isMonthName(name) && holdsInvoice(month)) months.push_back(name);
  }
  std::sort(months.rbegin(), months.rend());
  return months;
}

}  // namespace tallybox::invoice
