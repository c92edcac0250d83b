// Any text through recognition, in both languages: every field gets a value
// and the date and month keep their forms.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "invoice/recognition.h"

namespace {

bool digitsAt(std::string_view s, size_t pos, size_t n) {
  for (size_t i = pos; i < pos + n; ++i) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// YYYY-MM-DD, YYYY-MM
bool wellFormed(const tallybox::invoice::InvoiceInfo& info) {
  const std::string& d = info.Date;
  const std::string& m = info.YearMonth;
  return d.size() == 10 && digitsAt(d, 0, 4) && d[4] == '-' && digitsAt(d, 5, 2) && d[7] == '-' &&
         digitsAt(d, 8, 2) && m == d.substr(0, 7);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto zh = tallybox::invoice::parseInvoiceText(text);
  auto en = tallybox::invoice::recognizeInvoiceText(text, "en");
  if (zh.InvoiceNo.empty() || en.info.InvoiceNo.empty()) __builtin_trap();
  if (!wellFormed(zh) || !wellFormed(en.info)) __builtin_trap();
  if (!(zh.Amount >= 0) || zh.Seller.empty() || zh.Category.empty()) __builtin_trap();
  tallybox::invoice::compactText(text);
  return 0;
}
