#include "pack/cover.h"

#include <charconv>
#include <cstddef>
#include <map>
#include <string_view>
#include <utility>

#include "pack/cjk_text.h"

namespace tallybox::pack {
namespace {

struct Labels {
  std::string_view titleBefore;  // the title is titleBefore + month + titleAfter
  std::string_view titleAfter;
  std::string_view continued;
  std::string_view month;
  std::string_view invoices;
  std::string_view unit;  // after the number of invoices
  std::string_view total;
  std::string_view howTo;
  std::string_view byCategory;
  std::string_view category;
  std::string_view count;
  std::string_view amount;
  std::string_view list;
  std::string_view date;
  std::string_view seller;
  std::string_view number;
  std::string_view note;
  std::string_view check;
  std::string_view ofdReader;
  std::string_view notPlaced;
  std::string_view pageBefore;  // "Page 1 of 2": pageBefore 1 pageMiddle 2 pageAfter
  std::string_view pageMiddle;
  std::string_view pageAfter;
  std::string_view separator;  // between two notes of one row
};

constexpr Labels kChinese = {"",
                             " 报销打印包",
                             "（续）",
                             "月份：",
                             "发票数量：",
                             " 张",
                             "合计金额：",
                             "每张 A4 纸上下各印一张发票，沿虚线裁开。",
                             "按分类合计",
                             "分类",
                             "张数",
                             "金额(元)",
                             "发票清单",
                             "开票日期",
                             "销售方",
                             "发票号码",
                             "备注",
                             "待核对",
                             "请用 OFD 阅读器打印",
                             "未能放入，请单独打印",
                             "第 ",
                             " / ",
                             " 页",
                             "；"};

constexpr Labels kEnglish = {
    "Reimbursement Pack ",
    "",
    " (continued)",
    "Month: ",
    "Invoices: ",
    "",
    "Grand total: ",
    "Two invoices to an A4 sheet, top and bottom; cut along the dashed line.",
    "Totals by category",
    "Category",
    "Invoices",
    "Amount (¥)",
    "Invoices",
    "Date",
    "Seller",
    "Number",
    "Note",
    "Check",
    "Print from an OFD reader",
    "Not placed; print it separately",
    "Page ",
    " of ",
    "",
    "; "};

constexpr double kLeft = 42;
constexpr double kRight = kA4Width - 42;
constexpr double kTop = kA4Height - 50;
constexpr double kBottom = 54;
constexpr double kTitleSize = 18;
constexpr double kContinuedSize = 12;
constexpr double kSummarySize = 11;
constexpr double kHeadingSize = 12;
constexpr double kCellSize = 8.5;
constexpr double kCellLeading = 11;
constexpr double kCellPad = 3.5;  // above and below a row's lines
constexpr size_t kMaxCellLines = 3;
constexpr double kHeaderGray = 0.9;
constexpr double kRuleGray = 0.6;

struct Column {
  double x;
  double width;
  bool right;  // aligned to its right edge
};

// The invoice table, across kLeft..kRight.
constexpr Column kDateColumn{kLeft, 54, false};
constexpr Column kSellerColumn{100, 134, false};
constexpr Column kNumberColumn{238, 94, false};
constexpr Column kAmountColumn{334, 52, true};
constexpr Column kCategoryColumn{394, 60, false};
constexpr Column kNoteColumn{458, kRight - 458, false};
// The table of totals by category.
constexpr Column kCategoryNameColumn{kLeft, 240, false};
constexpr Column kCategoryCountColumn{kLeft + 250, 60, true};
constexpr Column kCategoryAmountColumn{kLeft + 320, 90, true};

// PDF drawing operators for one page, all text in /F1.
class Canvas {
 public:
  void text(double x, double y, double size, std::string_view s) {
    if (s.empty()) return;
    ops_ += "BT /F1 " + pdfNumber(size) + " Tf " + pdfNumber(x) + " " + pdfNumber(y) + " Td " +
            showableHex(s) + " Tj ET\n";
  }
  void rightText(double right, double y, double size, std::string_view s) {
    text(right - textWidth(s, size), y, size, s);
  }
  void centredText(double centre, double y, double size, std::string_view s) {
    text(centre - textWidth(s, size) / 2, y, size, s);
  }
  void rule(double y, double gray) {
    ops_ += "q " + pdfNumber(gray) + " G 0.5 w " + pdfNumber(kLeft) + " " + pdfNumber(y) + " m " +
            pdfNumber(kRight) + " " + pdfNumber(y) + " l S Q\n";
  }
  void band(double top, double height, double gray) {
    ops_ += "q " + pdfNumber(gray) + " g " + pdfNumber(kLeft) + " " + pdfNumber(top - height) +
            " " + pdfNumber(kRight - kLeft) + " " + pdfNumber(height) + " re f Q\n";
  }
  std::string take() { return std::move(ops_); }

 private:
  std::string ops_;
};

enum class Table { kNone, kCategories, kInvoices };

// One table row: the lines of each of its cells.
struct Row {
  std::vector<std::pair<Column, std::vector<std::string>>> cells;
  size_t lines() const {
    size_t n = 1;
    for (const auto& c : cells) n = std::max(n, c.second.size());
    return n;
  }
};

Row cellsOf(std::initializer_list<std::pair<Column, std::string_view>> texts) {
  Row row;
  for (const auto& [column, text] : texts) {
    row.cells.emplace_back(column, wrapText(text, kCellSize, column.width, kMaxCellLines));
  }
  return row;
}

class CoverLayout {
 public:
  CoverLayout(const PackRequest& request, const Labels& labels)
      : request_(request), labels_(labels) {}

  void title();
  void summary(size_t invoices, int64_t cents);
  void heading(std::string_view text);
  void tableRow(const Row& row, Table table);
  std::vector<std::string> finish();

 private:
  double rowHeight(const Row& row) const { return row.lines() * kCellLeading + 2 * kCellPad; }
  void header(Table table);
  void drawRow(const Row& row);
  void newPage();

  const PackRequest& request_;
  const Labels& labels_;
  Canvas canvas_;
  std::vector<std::string> pages_;
  double y_ = kTop;  // the top of what comes next
  Table table_ = Table::kNone;
};

std::string titleOf(const PackRequest& request, const Labels& labels) {
  return std::string(labels.titleBefore) + request.Month + std::string(labels.titleAfter);
}

void CoverLayout::title() {
  y_ -= kTitleSize;
  canvas_.text(kLeft, y_, kTitleSize, titleOf(request_, labels_));
  y_ -= 14;
}

void CoverLayout::summary(size_t invoices, int64_t cents) {
  const std::string lines[] = {
      std::string(labels_.month) + request_.Month,
      std::string(labels_.invoices) + std::to_string(invoices) + std::string(labels_.unit),
      std::string(labels_.total) + "¥" + formatCents(cents),
  };
  for (const std::string& line : lines) {
    y_ -= kSummarySize + 7;
    canvas_.text(kLeft, y_, kSummarySize, line);
  }
  y_ -= kCellSize + 8;
  canvas_.text(kLeft, y_, kCellSize, labels_.howTo);
  y_ -= 10;
}

void CoverLayout::heading(std::string_view text) {
  // A heading never ends a page: its table's header and first row follow it.
  const double needed = 14 + kHeadingSize + 6 + 2 * (kCellLeading + 2 * kCellPad);
  if (y_ - needed < kBottom) newPage();
  table_ = Table::kNone;
  y_ -= 14 + kHeadingSize;
  canvas_.text(kLeft, y_, kHeadingSize, text);
  y_ -= 6;
}

void CoverLayout::header(Table table) {
  const Labels& l = labels_;
  const Row row = table == Table::kInvoices ? cellsOf({{kDateColumn, l.date},
                                                       {kSellerColumn, l.seller},
                                                       {kNumberColumn, l.number},
                                                       {kAmountColumn, l.amount},
                                                       {kCategoryColumn, l.category},
                                                       {kNoteColumn, l.note}})
                                            : cellsOf({{kCategoryNameColumn, l.category},
                                                       {kCategoryCountColumn, l.count},
                                                       {kCategoryAmountColumn, l.amount}});
  canvas_.band(y_, rowHeight(row), kHeaderGray);
  drawRow(row);
  table_ = table;
}

void CoverLayout::tableRow(const Row& row, Table table) {
  if (table_ != table) header(table);
  if (y_ - rowHeight(row) < kBottom) {
    newPage();
    header(table);
  }
  drawRow(row);
  canvas_.rule(y_, kRuleGray);
}

void CoverLayout::drawRow(const Row& row) {
  const double top = y_;
  for (const auto& [column, lines] : row.cells) {
    double baseline = top - kCellPad - kCellSize;
    for (const std::string& line : lines) {
      if (column.right) {
        canvas_.rightText(column.x + column.width, baseline, kCellSize, line);
      } else {
        canvas_.text(column.x, baseline, kCellSize, line);
      }
      baseline -= kCellLeading;
    }
  }
  y_ = top - rowHeight(row);
}

void CoverLayout::newPage() {
  pages_.push_back(canvas_.take());
  y_ = kTop - kContinuedSize;
  canvas_.text(kLeft, y_, kContinuedSize,
               titleOf(request_, labels_) + std::string(labels_.continued));
  y_ -= 12;
}

std::vector<std::string> CoverLayout::finish() {
  pages_.push_back(canvas_.take());
  const std::string count = std::to_string(pages_.size());
  for (size_t i = 0; i < pages_.size(); ++i) {
    Canvas footer;
    footer.centredText(kA4Width / 2, 30, kCellSize,
                       std::string(labels_.pageBefore) + std::to_string(i + 1) +
                           std::string(labels_.pageMiddle) + count +
                           std::string(labels_.pageAfter));
    pages_[i] += footer.take();
  }
  return std::move(pages_);
}

std::string noteOf(const PackInvoice& invoice, bool notPlaced, const Labels& labels) {
  std::string note;
  const auto add = [&](std::string_view text) {
    if (!note.empty()) note += labels.separator;
    note += text;
  };
  if (invoice.Check) add(labels.check);
  if (invoice.FromOFDReader) add(labels.ofdReader);
  if (notPlaced) add(labels.notPlaced);
  return note;
}

}  // namespace

std::string pdfNumber(double v) {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  return ec == std::errc() ? std::string(buf, end) : "0";
}

std::string formatCents(int64_t cents) {
  const uint64_t magnitude =
      cents < 0 ? uint64_t{0} - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
  const uint64_t fen = magnitude % 100;
  // Appended, not "literal" + temporary: GCC 12 -Wrestrict.
  std::string text = cents < 0 ? "-" : "";
  text += std::to_string(magnitude / 100);
  text += fen < 10 ? ".0" : ".";
  text += std::to_string(fen);
  return text;
}

std::vector<std::string> coverPages(const PackRequest& request,
                                    const std::vector<bool>& notPlaced) {
  const Labels& labels = request.English ? kEnglish : kChinese;
  int64_t total = 0;
  // By category label, in byte order: the same order in every pack.
  std::map<std::string, std::pair<size_t, int64_t>> categories;
  for (const PackInvoice& invoice : request.Invoices) {
    total += invoice.Cents;
    auto& [count, cents] = categories[invoice.Category];
    ++count;
    cents += invoice.Cents;
  }
  CoverLayout layout(request, labels);
  layout.title();
  layout.summary(request.Invoices.size(), total);
  layout.heading(labels.byCategory);
  for (const auto& [category, sums] : categories) {
    const std::string count = std::to_string(sums.first);
    const std::string amount = formatCents(sums.second);
    layout.tableRow(cellsOf({{kCategoryNameColumn, category},
                             {kCategoryCountColumn, count},
                             {kCategoryAmountColumn, amount}}),
                    Table::kCategories);
  }
  layout.heading(labels.list);
  for (size_t i = 0; i < request.Invoices.size(); ++i) {
    const PackInvoice& invoice = request.Invoices[i];
    const std::string amount = formatCents(invoice.Cents);
    const std::string note = noteOf(invoice, i < notPlaced.size() && notPlaced[i], labels);
    layout.tableRow(cellsOf({{kDateColumn, invoice.Date},
                             {kSellerColumn, invoice.Seller},
                             {kNumberColumn, invoice.Number},
                             {kAmountColumn, amount},
                             {kCategoryColumn, invoice.Category},
                             {kNoteColumn, note}}),
                    Table::kInvoices);
  }
  return layout.finish();
}

}  // namespace tallybox::pack
