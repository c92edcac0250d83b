#include "invoice/data_invoice.h"

#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "invoice/field_merge.h"
#include "invoice/invoice_word.h"
#include "invoice/own_fields.h"
#include "ofd/document.h"
#include "ofd/invoice_xml.h"
#include "platform/path.h"

namespace tallybox::invoice {

using platform::pathFromUTF8;

bool recognizeOFDInvoice(std::string_view bytes, std::string_view lang, InvoiceInfo* info,
                         TextFields* found) {
  core::Result<ofd::Document> read = ofd::readOFD(bytes);
  if (!read.ok()) return false;
  const ofd::Document& doc = read.value();
  OwnFields own = fieldsFromTags(doc.tags);
  for (const std::string& attached : doc.attachedXML) {
    core::Result<ofd::InvoiceXML> xml = ofd::readInvoiceXML(attached, "attached XML");
    if (xml.ok() && xml.value().isInvoice) fillMissing(fieldsFromInvoiceXML(xml.value()), &own);
  }
  fillMissing(fieldsFromCustomData(doc.customData), &own);
  if (own.number.empty() && !mentionsInvoice(doc.contentOrder)) return false;
  TextFields fromText;
  InvoiceInfo out = recognizeDocumentTexts(doc.contentOrder, doc.readingOrder, lang, &fromText);
  applyOwnFields(own, &out);
  *info = std::move(out);
  if (found != nullptr) {
    found->number = fromText.number || !own.number.empty();
    found->date = fromText.date || !own.date.empty();
  }
  return true;
}

bool recognizeXMLInvoice(std::string_view bytes, std::string_view lang, InvoiceInfo* info,
                         TextFields* found) {
  core::Result<ofd::InvoiceXML> xml = ofd::readInvoiceXML(bytes, "invoice XML");
  if (!xml.ok() || !xml.value().isInvoice) return false;
  const OwnFields own = fieldsFromInvoiceXML(xml.value());
  if (own.number.empty()) return false;
  std::string items;
  for (const std::string& item : xml.value().itemNames) items += item + "\n";
  // The item names decide the category; every other field the recognition
  // leaves at its default is then replaced by the file's own.
  InvoiceInfo out = recognizeInvoiceText(items, lang).info;
  applyOwnFields(own, &out);
  *info = std::move(out);
  if (found != nullptr) *found = TextFields{true, !own.date.empty()};
  return true;
}

bool readWholeFile(const std::string& path, size_t maxBytes, std::string* out) {
  std::ifstream in(pathFromUTF8(path), std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > maxBytes) return false;
  in.seekg(0, std::ios::beg);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (size > 0 && !in.read(bytes.data(), size)) return false;
  *out = std::move(bytes);
  return true;
}

}  // namespace tallybox::invoice
