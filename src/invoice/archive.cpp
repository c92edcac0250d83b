#include "invoice/archive.h"

#include <charconv>
#include <string>

#include "core/utf8.h"
#include "platform/file_ops.h"

namespace tallybox::invoice {
namespace {

bool isReplacedInNames(char32_t c) {
  switch (c) {
    case U'/':
    case U'\\':
    case U':':
    case U'*':
    case U'?':
    case U'"':
    case U'<':
    case U'>':
    case U'|':
    case U'\0':  // no platform allows it in a name; it would cut the path short
      return true;
    default:
      return false;
  }
}

// The longest prefix of the valid UTF-8 `text` that takes at most `units`.
std::string_view cutToUnits(std::string_view text, size_t units) {
  size_t end = 0;
  size_t used = 0;
  while (end < text.size()) {
    size_t len;
    core::decodeUTF8(text, end, &len);
    used += platform::fileNameUnits(text.substr(end, len));
    if (used > units) break;
    end += len;
  }
  return text.substr(0, end);
}

}  // namespace

std::string sanitizeFilename(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0, len; i < name.size(); i += len) {
    const char32_t c = core::decodeUTF8(name, i, &len);
    if (isReplacedInNames(c)) {
      out.push_back('_');
    } else if (c == core::kReplacementChar && len == 1) {
      core::appendUTF8(core::kReplacementChar, &out);
    } else {
      out.append(name.substr(i, len));
    }
  }
  return out;
}

std::string formatAmount(double amount) {
  char buf[400];  // the largest finite double has 309 integer digits
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, amount, std::chars_format::fixed, 2);
  if (ec != std::errc()) return "0.00";
  return std::string(buf, end);
}

std::string archiveName(const InvoiceInfo& info, std::string_view extension) {
  const std::string head = info.Date + "_";
  // Appended piece by piece: "_" + a temporary string draws a false
  // -Wrestrict from GCC 12 at -O3.
  std::string tail = "_";
  tail += formatAmount(info.Amount);
  tail += "_";
  tail += info.InvoiceNo;
  tail += extension;
  const std::string seller = sanitizeFilename(info.Seller);
  const size_t fixed = platform::fileNameUnits(head) + platform::fileNameUnits(tail);
  if (fixed + platform::fileNameUnits(seller) <= platform::kMaxFileNameUnits) {
    return platform::validFileName(head + seller + tail);
  }
  // Producers that emit no spaces can glue whole lines into one seller
  // token; a name the file system refuses would leave the invoice unfiled
  // while its number stays claimed.
  const size_t room = fixed < platform::kMaxFileNameUnits ? platform::kMaxFileNameUnits - fixed : 0;
  return platform::validFileName(head + std::string(cutToUnits(seller, room)) + tail);
}

}  // namespace tallybox::invoice
