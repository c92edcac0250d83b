#include "invoice/category.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

namespace tallybox::invoice {
namespace {

using enum Category;

// Short names of the national goods-and-services tax classification as
// invoices print them, and the category a person files each under. A row
// with a word applies only when the item's name holds it: classes such as
// 经纪代理服务 (an agency billing a hotel stay, a ticket) or 经营租赁 (toll
// roads, car parks) say little alone. Rows with a word come before the
// plain row of their short name. A short name with no row here (broad
// classes such as 现代服务 or 生活服务 among them) is sorted by the keywords
// of its item text.
struct ShortNameRow {
  std::string_view shortName;
  std::string_view nameWord;  // empty: any name
  Category category;
};

constexpr ShortNameRow kShortNames[] = {
    // Travel: carriage of passengers, fuel, tolls, parking.
    {"运输服务", "", kTransport},
    {"旅客运输服务", "", kTransport},
    {"陆路运输服务", "", kTransport},
    {"铁路运输服务", "", kTransport},
    {"道路运输服务", "", kTransport},
    {"公共交通运输服务", "", kTransport},
    {"水路运输服务", "", kTransport},
    {"航空运输服务", "", kTransport},
    {"汽油", "", kTransport},
    {"柴油", "", kTransport},
    {"燃料油", "", kTransport},
    {"通行费", "", kTransport},
    {"停车服务", "", kTransport},
    {"车辆停放服务", "", kTransport},
    {"经营租赁", "通行费", kTransport},
    {"经营租赁", "停车", kTransport},
    {"不动产经营租赁", "通行费", kTransport},
    {"不动产经营租赁", "停车", kTransport},
    {"不动产经营租赁服务", "通行费", kTransport},
    {"不动产经营租赁服务", "停车", kTransport},
    {"经纪代理服务", "机票", kTransport},
    {"经纪代理服务", "车票", kTransport},
    {"经纪代理服务", "客票", kTransport},
    // Meals.
    {"餐饮服务", "", kDining},
    {"餐饮", "", kDining},
    // Lodging, also billed by a booking agency.
    {"住宿服务", "", kHotel},
    {"住宿", "", kHotel},
    {"经纪代理服务", "住宿", kHotel},
    {"经纪代理服务", "房费", kHotel},
    // Telecommunications, software and information services.
    {"电信服务", "", kCloudIT},
    {"基础电信服务", "", kCloudIT},
    {"增值电信服务", "", kCloudIT},
    {"信息技术服务", "", kCloudIT},
    {"信息系统服务", "", kCloudIT},
    {"信息系统增值服务", "", kCloudIT},
    {"软件服务", "", kCloudIT},
    {"软件开发服务", "", kCloudIT},
    {"软件", "", kCloudIT},
    {"应用软件", "", kCloudIT},
    {"基础软件", "", kCloudIT},
    {"支撑软件", "", kCloudIT},
    // Goods and services whose item text may hold a keyword of another
    // category: a phone's 通信 or 移动, a power bank's 移动.
    {"通信设备", "", kGeneralOffice},
    {"手机", "", kGeneralOffice},
    {"计算机", "", kGeneralOffice},
    {"计算机配套产品", "", kGeneralOffice},
    {"日用杂品", "", kGeneralOffice},
    {"办公用品", "", kGeneralOffice},
    {"文具", "", kGeneralOffice},
    {"纸制品", "", kGeneralOffice},
    {"印刷品", "", kGeneralOffice},
    {"会议服务", "", kGeneralOffice},
    {"会展服务", "", kGeneralOffice},
    {"劳务", "", kGeneralOffice},
    {"鉴证咨询服务", "", kGeneralOffice},
    {"设计服务", "", kGeneralOffice},
    {"广告服务", "", kGeneralOffice},
    {"物流辅助服务", "", kGeneralOffice},
    {"邮政服务", "", kGeneralOffice},
    {"供电", "", kGeneralOffice},
};

// Keywords over a whole text or an item's text, tested row by row.
struct KeywordRow {
  std::array<std::string_view, 6> keywords;  // unused slots are empty
  Category category;
};

constexpr KeywordRow kKeywords[] = {
    {{"餐饮", "美团", "饿了么", "咖啡", "食品"}, kDining},
    {{"滴滴", "高德", "客运", "航空", "铁路", "出行"}, kTransport},
    {{"酒店", "住宿", "宾馆"}, kHotel},
    {{"通信", "电信", "移动", "联通", "云", "软件"}, kCloudIT},
};

// Over one line with its blanks removed. The name runs up to the next
// asterisk, where another item may begin.
const RE2& itemPattern() {
  static const RE2 re("[*＊](\\p{Han}{1,16})[*＊]([^*＊]*)");
  return re;
}

bool isBlank(std::string_view s, size_t i, size_t* len) {
  static constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";
  static constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
  *len = 1;
  if (s[i] == ' ' || s[i] == '\t' || s[i] == '\r') return true;
  for (std::string_view blank : {kIdeographicSpace, kNoBreakSpace}) {
    if (s.substr(i, blank.size()) == blank) {
      *len = blank.size();
      return true;
    }
  }
  return false;
}

std::string withoutBlanks(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0, len; i < line.size(); i += len) {
    if (!isBlank(line, i, &len)) out.append(line.substr(i, len));
  }
  return out;
}

// More item lines than any invoice's list of goods; the ones behind them
// are not read, so a hostile text of asterisks costs no more than a page.
constexpr size_t kMaxItemLines = 10000;

// Calls `visit` with each item line of `text` in text order, one at a time
// (a text of many items costs no memory beyond its longest line), up to
// kMaxItemLines.
template <typename Visit>
void forEachItemLine(std::string_view text, Visit visit) {
  ItemLine item;
  size_t count = 0;
  for (size_t start = 0; start < text.size() && count < kMaxItemLines;) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.find('*') == std::string_view::npos && line.find("＊") == std::string_view::npos) {
      continue;
    }
    const std::string compact = withoutBlanks(line);
    re2::StringPiece input(compact);
    while (count < kMaxItemLines &&
           RE2::FindAndConsume(&input, itemPattern(), &item.shortName, &item.name)) {
      visit(item);
      ++count;
    }
  }
}

}  // namespace

std::string_view categoryLabel(Category c, bool english) {
  switch (c) {
    case kDining:
      return english ? "Dining" : "餐饮招待";
    case kTransport:
      return english ? "Transport" : "交通差旅";
    case kHotel:
      return english ? "Hotel" : "酒店住宿";
    case kCloudIT:
      return english ? "Cloud-IT" : "通信云服务";
    case kGeneralOffice:
      break;
  }
  return english ? "General-Office" : "其他办公";
}

std::vector<ItemLine> readItemLines(std::string_view text) {
  std::vector<ItemLine> items;
  forEachItemLine(text, [&](const ItemLine& item) { items.push_back(item); });
  return items;
}

Category keywordCategory(std::string_view compact) {
  for (const KeywordRow& row : kKeywords) {
    for (std::string_view keyword : row.keywords) {
      if (!keyword.empty() && compact.find(keyword) != std::string_view::npos) {
        return row.category;
      }
    }
  }
  return kGeneralOffice;
}

Category itemCategory(const ItemLine& item) {
  for (const ShortNameRow& row : kShortNames) {
    if (row.shortName != item.shortName) continue;
    if (row.nameWord.empty() || item.name.find(row.nameWord) != std::string::npos) {
      return row.category;
    }
  }
  return keywordCategory(item.shortName + item.name);
}

std::optional<Category> itemLinesCategory(std::string_view text) {
  constexpr size_t kCount = static_cast<size_t>(kGeneralOffice) + 1;
  std::array<size_t, kCount> votes{};
  std::array<size_t, kCount> firstLine{};
  size_t lines = 0;
  forEachItemLine(text, [&](const ItemLine& item) {
    const auto c = static_cast<size_t>(itemCategory(item));
    if (votes[c]++ == 0) firstLine[c] = lines;
    ++lines;
  });
  if (lines == 0) return std::nullopt;
  size_t best = kCount;
  for (size_t c = 0; c < kCount; ++c) {
    if (votes[c] == 0) continue;
    if (best == kCount || votes[c] > votes[best] ||
        (votes[c] == votes[best] && firstLine[c] < firstLine[best])) {
      best = c;
    }
  }
  return static_cast<Category>(best);
}

}  // namespace tallybox::invoice
