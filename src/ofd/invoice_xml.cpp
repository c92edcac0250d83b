#include "ofd/invoice_xml.h"

#include <array>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "ofd/xml_names.h"

namespace tallybox::ofd {
namespace {

// Element names per field, the first found in this order winning. Names
// match whatever their prefix and letter case.
constexpr std::array<std::string_view, 3> kNumber = {"InvoiceNo", "InvoiceNumber", "EIid"};
constexpr std::array<std::string_view, 3> kDate = {"IssueDate", "IssueTime", "RequestTime"};
constexpr std::array<std::string_view, 3> kTotal = {
    "TaxInclusiveTotalAmount", "TotalTax-includedAmount", "TotalTaxIncludedAmount"};
constexpr std::array<std::string_view, 1> kSeller = {"SellerName"};

// The first element named `want` with text of its own, anywhere below
// `root`; elements that only point at page objects (ObjectRef) do not count.
template <size_t N>
std::string firstText(const pugi::xml_node& root, const std::array<std::string_view, N>& names) {
  for (std::string_view want : names) {
    std::string found;
    forEachElement(root, [&](pugi::xml_node n) {
      if (found.empty() && isNamed(n, want)) found = trimmedText(n);
    });
    if (!found.empty()) return found;
  }
  return std::string();
}

}  // namespace

core::Result<InvoiceXML> readInvoiceXML(std::string_view bytes, const std::string& name) {
  pugi::xml_document doc;
  if (core::Status st = parseXML(bytes, name, &doc); !st.ok()) return st;
  const pugi::xml_node root = doc.document_element();
  InvoiceXML out;
  if (!isNamed(root, "EInvoice")) return out;
  out.isInvoice = true;
  out.number = firstText(root, kNumber);
  out.issueDate = firstText(root, kDate);
  out.totalWithTax = firstText(root, kTotal);
  out.sellerName = firstText(root, kSeller);
  forEachElement(root, [&](pugi::xml_node n) {
    if (isNamed(n, "ItemName") || isNamed(n, "Item")) {
      std::string t = trimmedText(n);
      if (!t.empty()) out.itemNames.push_back(std::move(t));
    }
  });
  return out;
}

}  // namespace tallybox::ofd
