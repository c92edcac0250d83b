#include "invoice/scanned_seller.h"

#include <array>
#include <optional>

#include "invoice/ocr_lines.h"
#include "invoice/party_blocks.h"
#include "invoice/recognition.h"

namespace tallybox::invoice {
namespace {

// Labels some receipts put the seller's name behind, longer ones first.
constexpr std::array<std::u32string_view, 5> kSellerLabels = {
    U"销货单位名称", U"销售单位名称", U"销售方名称", U"收款单位名称", U"收款单位"};
// Characters that mark a party's block, which a name label may follow.
constexpr std::u32string_view kPartyMarks = U"销售方购买息";
// Most letters OCR makes of one ideograph in a word of their own.
constexpr size_t kMaxGarbleLetters = 2;

bool isColonLike(char32_t c) { return c == U':' || c == U';' || c == U'|'; }

size_t skipBlanks(std::u32string_view s, size_t i) {
  while (i < s.size() && isBlank(s[i])) ++i;
  return i;
}

// The end of a word of one or two ASCII letters starting at `i`, or `i`.
size_t garbleEnd(std::u32string_view s, size_t i) {
  size_t end = i;
  while (end < s.size() && isASCIILetter(s[end])) ++end;
  return end - i <= kMaxGarbleLetters ? end : i;
}

// Whether a 名 at `k` may start a name label: not glued behind an ideograph
// that marks no party (姓名, 品名, 项目名称).
bool mayStartLabel(std::u32string_view s, size_t k) {
  return k == 0 || !isIdeograph(s[k - 1]) || kPartyMarks.find(s[k - 1]) != std::u32string::npos;
}

// A 名 followed by a misread 称 before the colon. Strings are rebuilt
// rather than edited in place: GCC 12 sees a false overlap in an in-place
// replace of a u32string.
std::u32string mendSecond(std::u32string_view s) {
  std::u32string out;
  size_t copied = 0;
  for (size_t k = 0; k < s.size(); ++k) {
    if (s[k] != U'名' || !mayStartLabel(s, k)) continue;
    const size_t j = skipBlanks(s, k + 1);
    if (j >= s.size() || s[j] == U'称') continue;
    size_t t = garbleEnd(s, j);
    if (t == j && isIdeograph(s[j])) t = j + 1;
    const size_t colon = skipBlanks(s, t);
    // 名 : with 称 dropped altogether, or 名 X : with it misread.
    if (colon >= s.size() || !isColonLike(s[colon]) || (t == j && !isColonLike(s[j]))) continue;
    out.append(s.substr(copied, j - copied));
    out.push_back(U'称');
    copied = t;
  }
  out.append(s.substr(copied));
  return out;
}

// A 称 before the colon that lost its 名 (dropping the letters OCR made of
// it); a semicolon or bar read for that colon; a spread 名 称 whose colon
// was lost before its value; a label glued behind a stray mark (“名称, ,名称),
// which would pass for part of another word, set apart by a blank.
std::u32string mendFirst(std::u32string_view s) {
  std::u32string out;
  size_t copied = 0;
  for (size_t k = 0; k < s.size(); ++k) {
    if (s[k] != U'称') continue;
    const size_t colon = skipBlanks(s, k + 1);
    size_t q = k;
    while (q > 0 && isBlank(s[q - 1])) --q;
    const bool named = q > 0 && s[q - 1] == U'名';
    const bool hasFirst = named && mayStartLabel(s, q - 1);
    if (colon >= s.size()) continue;
    const bool colonLike = isColonLike(s[colon]);
    // 名 称 X: the value right behind a spread label.
    const bool colonLost = !colonLike && hasFirst && colon > k + 1 && isIdeograph(s[colon]);
    if (!colonLike && !colonLost) continue;
    if (named && !hasFirst) {  // 项目名称: a label of something else
      out.append(s.substr(copied, colon + 1 - copied));
      copied = colon + 1;
      k = colon;
      continue;
    }
    size_t start = named ? q - 1 : k;
    if (!named) {
      size_t r = q;
      while (r > 0 && isASCIILetter(s[r - 1])) --r;
      if (r < q && q - r <= kMaxGarbleLetters && (r == 0 || isBlank(s[r - 1]))) start = r;
    }
    out.append(s.substr(copied, start - copied));
    if (start > 0 && !isBlank(s[start - 1]) && !isIdeograph(s[start - 1])) out.push_back(U' ');
    out.append(named ? s.substr(q - 1, k - (q - 1)) : std::u32string_view(U"名"));
    out.push_back(U'称');
    out.push_back(U':');
    copied = colonLost ? k + 1 : colon + 1;
    // A name's first character set apart by OCR (广 州市...): no name is
    // one character long.
    const size_t v = skipBlanks(s, copied);
    if (v + 2 < s.size() && isIdeograph(s[v]) && isBlank(s[v + 1]) && isIdeograph(s[v + 2])) {
      out.append(s.substr(copied, v + 1 - copied));
      copied = v + 2;
    }
    k = copied - 1;
  }
  out.append(s.substr(copied));
  return out;
}

// Where the first name label of a mended line starts (its 名), or npos.
size_t nameLabelAt(std::u32string_view s) {
  for (size_t k = 0; k < s.size(); ++k) {
    if (s[k] != U'名' || !mayStartLabel(s, k)) continue;
    size_t j = skipBlanks(s, k + 1);
    if (j >= s.size() || s[j] != U'称') continue;
    j = skipBlanks(s, j + 1);
    if (j < s.size() && s[j] == U':') return k;
  }
  return std::u32string_view::npos;
}

enum class Side { kNone, kBuyer, kSeller };

// The party of a line made only of block-marker characters (a vertical
// 销售方 or 购买方 that OCR set on lines of their own).
Side markerLine(std::u32string_view s) {
  bool buyer = false, seller = false, other = false;
  for (char32_t c : s) {
    if (isBlank(c)) continue;
    buyer = buyer || c == U'购' || c == U'买';
    seller = seller || c == U'销' || c == U'售';
    other = other || (c != U'方' && c != U'购' && c != U'买' && c != U'销' && c != U'售');
  }
  if (other || buyer == seller) return Side::kNone;
  return buyer ? Side::kBuyer : Side::kSeller;
}

// Whether the text before a label names no party.
bool unmarked(std::u32string_view before) {
  const std::u32string compact = compactLine(before);
  return compact.empty() || kPartyMarks.find(compact.back()) == std::u32string::npos;
}

// Marks the unmarked name labels whose party the page's layout tells: a
// line of only one party's marker characters right above, or a place below
// the 价税合计 line, where every layout has the seller's block and none the
// buyer's.
void markParties(std::vector<std::u32string>* lines) {
  bool belowTotal = false;
  for (size_t i = 0; i < lines->size(); ++i) {
    std::u32string& line = (*lines)[i];
    const size_t at = nameLabelAt(line);
    Side side = Side::kNone;
    if (at != std::u32string::npos && unmarked(std::u32string_view(line).substr(0, at))) {
      side = belowTotal ? Side::kSeller : Side::kNone;
      if (i > 0 && markerLine((*lines)[i - 1]) != Side::kNone) side = markerLine((*lines)[i - 1]);
    }
    if (side != Side::kNone) {
      line = line.substr(0, at) + (side == Side::kSeller ? U" 销 " : U" 购 ") + line.substr(at);
    }
    belowTotal = belowTotal || findLabel(line, U"价税合计").has_value();
  }
}

// `name` without the stray marks OCR sets between its characters (a bar,
// quotes, a semicolon), when it has two ideographs at least: a Chinese
// invoice's party names do. Empty otherwise.
std::string cleanName(std::string_view name) {
  std::u32string out;
  size_t ideographs = 0;
  for (const std::u32string& l : splitOCRLines(name)) {
    for (char32_t c : l) {
      if (std::u32string_view(U"|;'\"‘’“”,`").find(c) != std::u32string_view::npos) continue;
      ideographs += isIdeograph(c) ? 1 : 0;
      out.push_back(c);
    }
  }
  return ideographs >= 2 ? toUTF8(out) : std::string();
}

// The value behind one of kSellerLabels and a colon on `line`.
std::optional<std::string> labelledSeller(std::u32string_view line, bool* exact) {
  for (std::u32string_view label : kSellerLabels) {
    const std::optional<LabelHit> hit = findLabel(line, label);
    if (!hit) continue;
    const size_t colon = skipBlanks(line, hit->end);
    if (colon >= line.size() || !isColonLike(line[colon])) return std::nullopt;
    const size_t start = skipBlanks(line, colon + 1);
    size_t end = start;
    while (end < line.size() && !isBlank(line[end])) ++end;
    if (end - start < 2) return std::nullopt;
    *exact = hit->exact;
    return toUTF8(line.substr(start, end - start));
  }
  return std::nullopt;
}

// The last company-like name of the lines (lastCompanyName) that stands
// behind no buyer's mark (购, 买) on its line: a labelled name
// readPartyNames did not take, its label too broken to read, is the buyer's
// there.
std::string companyOutsideBlocks(const std::vector<std::u32string>& lines, std::string_view buyer) {
  std::string last;
  for (const std::u32string& line : lines) {
    const std::string text = toUTF8(line);
    std::string name = lastCompanyName(text, buyer);
    if (name.empty()) continue;
    const std::string_view before = std::string_view(text).substr(0, text.rfind(name));
    if (before.find("购") == std::string_view::npos &&
        before.find("买") == std::string_view::npos) {
      last = std::move(name);
    }
  }
  return last;
}

}  // namespace

std::u32string mendNameLabels(std::u32string_view line) { return mendFirst(mendSecond(line)); }

ScannedSeller readScannedSeller(const std::vector<std::u32string>& lines) {
  std::vector<std::u32string> mended;
  for (const std::u32string& line : lines) mended.push_back(mendNameLabels(line));
  markParties(&mended);
  std::string text;
  for (const std::u32string& line : mended) text += toUTF8(line) + "\n";
  ScannedSeller out;
  const PartyNames parties = readPartyNames(text);
  if (std::string name = cleanName(parties.seller); !name.empty()) {
    // Clean only when the line holding the name was read as printed: blanks
    // the mending dropped or added change nothing OCR read, a colon put in
    // or a party inferred from the layout do.
    const std::u32string compactName = compactLine(splitOCRLines(parties.seller).front());
    bool asPrinted = true;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::u32string before = compactLine(lines[i]);
      if (compactLine(mended[i]).find(compactName) != std::u32string::npos) {
        asPrinted = before == compactLine(mended[i]);
      }
    }
    out.reading = asPrinted && name == parties.seller && isOrganisationName(name)
                      ? Reading::kClean
                      : Reading::kRepaired;
    out.name = std::move(name);
    return out;
  }
  for (const std::u32string& line : lines) {
    bool exact = false;
    if (std::optional<std::string> name = labelledSeller(line, &exact)) {
      std::string cleaned = cleanName(*name);
      if (cleaned.empty()) continue;
      out.reading = exact && cleaned == *name && isOrganisationName(cleaned) ? Reading::kClean
                                                                             : Reading::kRepaired;
      out.name = std::move(cleaned);
      return out;
    }
  }
  if (std::string name = cleanName(companyOutsideBlocks(mended, parties.buyer)); !name.empty()) {
    out.name = std::move(name);
    out.reading = Reading::kRepaired;
  }
  return out;
}

}  // namespace tallybox::invoice
