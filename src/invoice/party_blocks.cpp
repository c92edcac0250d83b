#include "invoice/party_blocks.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.h"

namespace tallybox::invoice {
namespace {

// Every blank and colon below is ASCII or starts with a lead byte, which is
// never a continuation byte: a byte scan finds them only at character starts.
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";
constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A";
constexpr std::string_view kNameFirst = "名";
constexpr std::string_view kNameSecond = "称";

// A value longer than this is text that lost its gaps, not a name.
constexpr size_t kMaxNameChars = 100;
// A first line shorter than this fills no name box of these layouts, so a
// line below it is something else, never the rest of the name.
constexpr size_t kMinWrappedChars = 8;
// Lines holding only characters of the vertical block markers (a glyph-level
// reading order gives each its own baseline) skipped when looking for the
// rest of a wrapped name.
constexpr size_t kMaxMarkerLines = 5;

// Labels that may follow a value with no gap when a producer packs a line.
constexpr std::array<std::string_view, 6> kFollowingLabels = {
    "统一社会信用代码", "纳税人识别号", "名称", "地址", "开户行", "电话"};
// Endings after which a long name is complete, so a line below it is not
// its rest. Only legal forms and long endings: a long name's first line
// often stops by chance on a character such as 园 or 行.
constexpr std::array<std::string_view, 8> kCompleteEndings = {"公司",   "集团",   "中心", "商行",
                                                              "事务所", "研究院", "酒店", "宾馆"};
// Endings of an organisation's name: a legal form, a kind of shop, works,
// office or institution (经营部, 加油站, 工作室, 管理处, 协会, 停车场, 商城,
// 车队, 驾校, 农家, 面包坊, 餐厅, 酒楼, 山庄, 药房, 网吧), or the closing
// parenthesis of 分公司(普通合伙). A name without one is short of its
// ending, which a producer may have set after a gap or on the next line.
constexpr std::array<std::string_view, 31> kOrganisationEndings = {
    "公司", "集团", "中心", "店", "厂", "社", "院", "所", "局", "部", "行",
    "馆",   "站",   "室",   "处", "会", "场", "城", "园", "队", "校", "家",
    "铺",   "坊",   "厅",   "楼", "庄", "房", "吧", "）", ")"};
// Gaps a name may hold on its line: a producer spacing its words.
constexpr size_t kMaxGapPieces = 3;
// The characters of the vertical markers 购买方信息, 销售方信息, 密码区, 备注.
constexpr std::array<std::string_view, 11> kMarkerChars = {"购", "买", "方", "信", "息", "销",
                                                           "售", "密", "码", "区", "备"};

enum class Party { kUnknown, kBuyer, kSeller };

struct NameLabel {
  size_t line;    // index of its line
  size_t onLine;  // name labels before it on its line
  Party party;
  std::string_view value;  // on the label's line; empty when blank
  bool valueCut;           // the value ran into a glued label and was cut there
};

size_t blankLen(std::string_view s, size_t i) {
  if (s[i] == ' ' || s[i] == '\t') return 1;
  if (s.substr(i, kNoBreakSpace.size()) == kNoBreakSpace) return kNoBreakSpace.size();
  if (s.substr(i, kIdeographicSpace.size()) == kIdeographicSpace) return kIdeographicSpace.size();
  return 0;
}

size_t colonLen(std::string_view s, size_t i) {
  if (s[i] == ':') return 1;
  if (s.substr(i, kFullWidthColon.size()) == kFullWidthColon) return kFullWidthColon.size();
  return 0;
}

size_t skipBlanks(std::string_view s, size_t i) {
  while (i < s.size()) {
    const size_t n = blankLen(s, i);
    if (n == 0) break;
    i += n;
  }
  return i;
}

std::string_view trimTrailingBlanks(std::string_view s) {
  for (;;) {
    if (s.ends_with(' ') || s.ends_with('\t')) {
      s.remove_suffix(1);
    } else if (s.ends_with(kNoBreakSpace)) {
      s.remove_suffix(kNoBreakSpace.size());
    } else if (s.ends_with(kIdeographicSpace)) {
      s.remove_suffix(kIdeographicSpace.size());
    } else {
      return s;
    }
  }
}

// The words of `s`: maximal runs between blanks.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = skipBlanks(s, 0);
  while (i < s.size()) {
    size_t end = i;
    while (end < s.size() && blankLen(s, end) == 0) ++end;
    out.push_back(s.substr(i, end - i));
    i = skipBlanks(s, end);
  }
  return out;
}

// Byte length of the blank or colon that `s` ends with, or 0. Looking
// backwards is as safe as forwards: no character ends in a lead byte.
size_t trailingSeparatorLen(std::string_view s) {
  if (s.ends_with(' ') || s.ends_with('\t') || s.ends_with(':')) return 1;
  if (s.ends_with(kNoBreakSpace)) return kNoBreakSpace.size();
  if (s.ends_with(kIdeographicSpace)) return kIdeographicSpace.size();
  if (s.ends_with(kFullWidthColon)) return kFullWidthColon.size();
  return 0;
}

// Whether the last word of `s` is exactly `word`.
bool lastWordIs(std::string_view s, std::string_view word) {
  if (!s.ends_with(word)) return false;
  s.remove_suffix(word.size());
  return s.empty() || trailingSeparatorLen(s) != 0;
}

bool containsColon(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (colonLen(s, i) != 0) return true;
  }
  return false;
}

// The end of `s` after its last colon, blanks left out, as many bytes as
// the longest marker takes: looking no further back keeps a line of many
// labels linear in its length.
std::string compactTail(std::string_view s) {
  constexpr size_t kMaxMarkerBytes = std::string_view("销售方信息").size();
  std::string reversed;
  while (!s.empty() && reversed.size() < kMaxMarkerBytes) {
    const size_t n = trailingSeparatorLen(s);
    if (n != 0 && colonLen(s, s.size() - n) != 0) break;
    if (n != 0) {
      s.remove_suffix(n);
      continue;
    }
    reversed.push_back(s.back());
    s.remove_suffix(1);
  }
  return std::string(reversed.rbegin(), reversed.rend());
}

// Whose block the text in front of a label names: a whole marker (销售方,
// 购买方信息, glued 销售方 of 销售方名称, spread 购 买 方 of a label drawn
// with character spacing) or one character of a vertical one.
Party markerParty(std::string_view before) {
  if (lastWordIs(before, "销") || lastWordIs(before, "售")) return Party::kSeller;
  if (lastWordIs(before, "购") || lastWordIs(before, "买")) return Party::kBuyer;
  std::string tail = compactTail(before);
  if (tail.ends_with("信息")) tail.resize(tail.size() - std::string_view("信息").size());
  for (std::string_view ending : {"销售方", "销货方", "销方"}) {
    if (tail.ends_with(ending)) return Party::kSeller;
  }
  for (std::string_view ending : {"购买方", "购货方", "购方"}) {
    if (tail.ends_with(ending)) return Party::kBuyer;
  }
  return Party::kUnknown;
}

bool isMarkerChar(std::string_view word) {
  return std::find(kMarkerChars.begin(), kMarkerChars.end(), word) != kMarkerChars.end();
}

// The byte behind the colon of a name label that starts at `p`, or npos.
size_t matchNameLabel(std::string_view line, size_t p) {
  if (line.substr(p, kNameFirst.size()) != kNameFirst) return std::string_view::npos;
  size_t i = skipBlanks(line, p + kNameFirst.size());
  if (line.substr(i, kNameSecond.size()) != kNameSecond) return std::string_view::npos;
  i = skipBlanks(line, i + kNameSecond.size());
  if (i >= line.size()) return std::string_view::npos;
  const size_t n = colonLen(line, i);
  return n == 0 ? std::string_view::npos : i + n;
}

// The value behind a label: up to the next blank, or cut in front of a
// label glued on behind it (a colon ends a packed value).
std::string_view readValue(std::string_view line, size_t i, bool* cut) {
  i = skipBlanks(line, i);
  size_t end = i;
  while (end < line.size() && blankLen(line, end) == 0 && colonLen(line, end) == 0) ++end;
  std::string_view value = line.substr(i, end - i);
  *cut = end < line.size() && colonLen(line, end) != 0;
  if (!*cut) return value;
  size_t at = std::string_view::npos;
  for (std::string_view label : kFollowingLabels) at = std::min(at, value.find(label));
  return at == std::string_view::npos ? std::string_view() : value.substr(0, at);
}

void findLabels(std::string_view line, size_t lineIndex, std::vector<NameLabel>* out) {
  size_t onLine = 0;
  for (size_t p = line.find(kNameFirst); p != std::string_view::npos;
       p = line.find(kNameFirst, p + kNameFirst.size())) {
    const size_t valueStart = matchNameLabel(line, p);
    if (valueStart == std::string_view::npos) continue;
    const std::string_view before = trimTrailingBlanks(line.substr(0, p));
    const bool glued = p != 0 && before.size() == p;
    const Party party = markerParty(before);
    // 项目名称：, 代开企业名称： name something other than a party.
    if (glued && party == Party::kUnknown) continue;
    NameLabel label{lineIndex, onLine++, party, {}, false};
    label.value = readValue(line, valueStart, &label.valueCut);
    out->push_back(label);
  }
}

// A name has two characters at least (a lone one is a marker's, as the 备
// of 备注 beside a blank name), a letter of some script, and is not a page
// of text run together.
bool isName(std::string_view v) {
  if (v.empty()) return false;
  size_t chars = 0;
  bool letter = false;
  for (size_t i = 0, len; i < v.size(); i += len) {
    const char32_t c = core::decodeUTF8(v, i, &len);
    ++chars;
    const bool asciiLetter = (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
    letter = letter || asciiLetter || (c >= 0x80 && c != core::kReplacementChar);
  }
  return letter && chars >= 2 && chars <= kMaxNameChars;
}

// Columns the text takes: wide (CJK) characters count two.
size_t displayWidth(std::string_view s) {
  size_t width = 0;
  for (size_t i = 0, len; i < s.size(); i += len) {
    width += core::decodeUTF8(s, i, &len) < 0x1100 ? 1 : 2;
  }
  return width;
}

bool hasAsciiDigit(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The words of the first line below `from` that holds more than vertical
// marker characters, those characters left out.
std::vector<std::string_view> nextLineWords(const std::vector<std::string_view>& lines,
                                            size_t from) {
  for (size_t j = from + 1; j < lines.size() && j <= from + 1 + kMaxMarkerLines; ++j) {
    std::vector<std::string_view> ws = words(lines[j]);
    std::erase_if(ws, isMarkerChar);
    if (!ws.empty()) return ws;
  }
  return {};
}

bool endsWithAny(std::string_view name, const auto& endings) {
  return std::any_of(endings.begin(), endings.end(),
                     [&](std::string_view ending) { return name.ends_with(ending); });
}

bool isOrganisationName(std::string_view name) { return endsWithAny(name, kOrganisationEndings); }

// Whether `piece` may continue a name: a lone character is a spread label's
// or a marker's; digits and colons belong to codes and labels.
bool isNamePiece(std::string_view piece) {
  if (core::countUTF8Chars(piece) < 2 || hasAsciiDigit(piece) || containsColon(piece)) {
    return false;
  }
  return std::none_of(kFollowingLabels.begin(), kFollowingLabels.end(),
                      [&](std::string_view l) { return piece.find(l) != std::string_view::npos; });
}

// The rest of a name cut at a gap on its own line (a wide kerning inside
// one string, words set apart): the words behind its value up to the first
// that gives it an organisation's ending, when the value lacks one; empty
// when no word within reach does.
std::string gapRest(const NameLabel& seller, std::string_view line) {
  if (seller.valueCut || isOrganisationName(seller.value)) return {};
  const size_t end = static_cast<size_t>(seller.value.data() - line.data()) + seller.value.size();
  const std::vector<std::string_view> after = words(line.substr(end));
  std::string rest;
  for (size_t i = 0; i < after.size() && i < kMaxGapPieces && isNamePiece(after[i]); ++i) {
    rest += after[i];
    if (isOrganisationName(rest)) return rest;
  }
  return {};
}

// The word of the next line that continues the seller's box: the first for
// a box that starts its line. Boxes side by side wrap into the words of the
// next line: with as many words as boxes each box has its own; a single word
// belongs to the one box that lacks an organisation's ending, else to the
// box whose first line is the wider one, since only a full box wraps.
std::string_view wordBelow(const std::vector<NameLabel>& labels, size_t s,
                           const std::vector<std::string_view>& below) {
  const NameLabel& seller = labels[s];
  const auto onLine = static_cast<size_t>(std::count_if(
      labels.begin(), labels.end(), [&](const NameLabel& l) { return l.line == seller.line; }));
  if (seller.onLine == 0) return below[0];  // whatever follows it (remarks) sits further right
  if (below.size() == onLine) return below[seller.onLine];
  if (below.size() != 1) return {};
  const std::string_view left = labels[s - 1].value;
  if (isOrganisationName(left) != isOrganisationName(seller.value)) {
    return isOrganisationName(left) ? below[0] : std::string_view();
  }
  return displayWidth(seller.value) >= displayWidth(left) ? below[0] : std::string_view();
}

// The rest of the seller's name on the next line, or empty. A long name
// that wrapped in its box goes on with any word; a shorter one only with a
// word that gives it the organisation's ending it lacks.
std::string_view wrappedRest(const std::vector<NameLabel>& labels, size_t s,
                             const std::vector<std::string_view>& lines) {
  const NameLabel& seller = labels[s];
  if (seller.valueCut) return {};
  const bool wraps = core::countUTF8Chars(seller.value) >= kMinWrappedChars &&
                     !endsWithAny(seller.value, kCompleteEndings);
  if (!wraps && isOrganisationName(seller.value)) return {};
  const std::vector<std::string_view> below = nextLineWords(lines, seller.line);
  if (below.empty()) return {};
  const std::string_view rest = wordBelow(labels, s, below);
  if (!isNamePiece(rest) || (!wraps && !isOrganisationName(rest))) return {};
  return rest;
}

}  // namespace

PartyNames readPartyNames(std::string_view text) {
  std::string withoutCR;
  std::string_view body = text;
  if (text.find('\r') != std::string_view::npos) {
    withoutCR.reserve(text.size());
    for (char c : text) {
      if (c != '\r') withoutCR.push_back(c);
    }
    body = withoutCR;
  }
  std::vector<std::string_view> lines;
  std::vector<NameLabel> labels;
  for (size_t start = 0; start <= body.size();) {
    size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    lines.push_back(body.substr(start, end - start));
    findLabels(lines.back(), lines.size() - 1, &labels);
    start = end + 1;
  }

  auto marked = [&](Party party) {
    return std::find_if(labels.begin(), labels.end(),
                        [&](const NameLabel& l) { return l.party == party; });
  };
  auto seller = marked(Party::kSeller);
  if (seller == labels.end() && labels.size() >= 2 && body.find("销") != std::string_view::npos) {
    seller = std::find_if(labels.begin() + 1, labels.end(),
                          [](const NameLabel& l) { return l.party != Party::kBuyer; });
  }
  auto buyer = marked(Party::kBuyer);
  if (buyer == labels.end() && seller != labels.end() && seller != labels.begin()) {
    buyer = labels.begin();
  }

  PartyNames names;
  if (buyer != labels.end() && isName(buyer->value)) names.buyer = std::string(buyer->value);
  if (seller != labels.end() && isName(seller->value)) {
    const size_t s = static_cast<size_t>(seller - labels.begin());
    std::string name(seller->value);
    const std::string onItsLine = gapRest(*seller, lines[seller->line]);
    name += onItsLine.empty() ? std::string(wrappedRest(labels, s, lines)) : onItsLine;
    if (isName(name)) names.seller = std::move(name);
  }
  return names;
}

}  // namespace tallybox::invoice
