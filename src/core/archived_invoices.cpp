#include "core/archived_invoices.h"

#include <utility>

#include "core/json_text.h"

namespace tallybox::core {

void ArchivedInvoices::add(ArchivedInvoice entry) {
  entry.Seq = ++lastSeq_;
  if (entry.needsLook()) ++lookCount_;
  entries_.push_back(std::move(entry));
  while (entries_.size() > kMaxArchivedInvoices) entries_.pop_front();
}

std::vector<ArchivedInvoice> ArchivedInvoices::newerThan(uint64_t since) const {
  std::vector<ArchivedInvoice> out;
  for (auto it = entries_.rbegin(); it != entries_.rend() && it->Seq > since; ++it) {
    out.push_back(*it);
  }
  return out;
}

namespace {

void appendMember(const char* name, std::string* out) {
  out->push_back('"');
  out->append(name);
  out->append("\":");
}

void appendBool(const char* name, bool v, std::string* out) {
  out->push_back(',');
  appendMember(name, out);
  out->append(v ? "true" : "false");
}

void appendText(const char* name, const std::string& v, std::string* out) {
  out->push_back(',');
  appendMember(name, out);
  appendJSONString(v, out);
}

void appendEntry(const ArchivedInvoice& e, std::string* out) {
  out->push_back('{');
  appendMember("seq", out);
  out->append(std::to_string(e.Seq));
  appendText("date", e.Date, out);
  appendText("seller", e.Seller, out);
  out->push_back(',');
  appendMember("amount", out);
  appendJSONNumber(e.Amount, out);
  appendText("number", e.Number, out);
  appendText("category", e.Category, out);
  appendText("path", e.Path, out);
  appendBool("numberFellBack", e.NumberFellBack, out);
  appendBool("dateFellBack", e.DateFellBack, out);
  appendBool("amountFellBack", e.AmountFellBack, out);
  appendBool("sellerFellBack", e.SellerFellBack, out);
  appendBool("codeRead", e.CodeRead, out);
  appendBool("codeConfirmed", e.CodeConfirmed, out);
  appendBool("codeDisagrees", e.CodeDisagrees, out);
  appendBool("amountFromCode", e.AmountFromCode, out);
  appendBool("numberFromOCR", e.NumberFromOCR, out);
  appendBool("dateFromOCR", e.DateFromOCR, out);
  appendBool("totalFromOCR", e.TotalFromOCR, out);
  appendBool("check", e.needsLook(), out);
  out->push_back('}');
}

}  // namespace

std::string archivedInvoicesDocument(const std::string& run, uint64_t last, uint64_t checks,
                                     const std::vector<ArchivedInvoice>& invoices) {
  std::string out = "{";
  appendMember("run", &out);
  appendJSONString(run, &out);
  out += ",\"last\":" + std::to_string(last) + ",\"checks\":" + std::to_string(checks) +
         ",\"invoices\":[";
  for (size_t i = 0; i < invoices.size(); ++i) {
    if (i != 0) out.push_back(',');
    appendEntry(invoices[i], &out);
  }
  out += "]}\n";
  return out;
}

}  // namespace tallybox::core
