#include "invoice/invoice_word.h"

#include <string>

#include "core/utf8.h"

namespace tallybox::invoice {
namespace {

// Under the Unicode simple lower-case mapping the only characters that
// become ASCII letters are A-Z, U+0130 (capital I with dot, to "i") and
// U+212A (Kelvin sign, to "k"). Every other character lower-cases to a
// non-ASCII character or stays, and so can never be part of "invoice";
// folding just these gives the same answer as lower-casing the whole text.
std::string foldToASCIILower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0, len; i < text.size(); i += len) {
    const char32_t c = core::decodeUTF8(text, i, &len);
    if (c >= U'A' && c <= U'Z') {
      out.push_back(static_cast<char>(c - U'A' + U'a'));
    } else if (c == 0x0130) {
      out.push_back('i');
    } else if (c == 0x212A) {
      out.push_back('k');
    } else {
      out.append(text.substr(i, len));
    }
  }
  return out;
}

}  // namespace

bool mentionsInvoice(std::string_view text) {
  if (text.find("发票") != std::string_view::npos) return true;
  return foldToASCIILower(text).find("invoice") != std::string::npos;
}

}  // namespace tallybox::invoice
