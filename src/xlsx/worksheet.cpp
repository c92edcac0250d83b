#include "xlsx/worksheet.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "xlsx/cell_ref.h"
#include "xlsx/cell_value.h"
#include "xlsx/shared_strings.h"
#include "xlsx/xml_util.h"

namespace tallybox::xlsx {

namespace {

bool isLocal(pugi::xml_node n, std::string_view local) {
  return n.type() == pugi::node_element && localName(n.name()) == local;
}

bool cellHasValue(pugi::xml_node c, const Worksheet::SharedStringEmpty& sharedStringEmpty) {
  if (childByLocalName(c, "f")) return true;
  const std::string_view type = c.attribute("t").value();
  if (type == "inlineStr") return stringItemHasText(childByLocalName(c, "is"));
  const pugi::xml_node v = childByLocalName(c, "v");
  const std::string_view value = v ? v.child_value() : "";
  if (value.empty()) return false;
  if (type == "s") return !sharedStringEmpty(value);
  return true;
}

// The attribute `name` of `n`, added when missing.
pugi::xml_attribute attribute(pugi::xml_node n, const char* name) {
  pugi::xml_attribute a = n.attribute(name);
  return a ? a : n.append_attribute(name);
}

bool needsPreserve(std::string_view s) {
  const auto ws = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; };
  return !s.empty() && (ws(s.front()) || ws(s.back()));
}

// Parses a dimension such as "A1:G10" or "A1" into its corners.
bool parseRange(std::string_view ref, CellRef* first, CellRef* last) {
  const size_t colon = ref.find(':');
  const std::optional<CellRef> a = parseCellRef(ref.substr(0, colon));
  const std::optional<CellRef> b =
      colon == std::string_view::npos ? a : parseCellRef(ref.substr(colon + 1));
  if (!a || !b || a->Column == 0 || a->Row == 0 || b->Column == 0 || b->Row == 0) return false;
  *first = *a;
  *last = *b;
  return true;
}

}  // namespace

core::Result<std::unique_ptr<Worksheet>> Worksheet::parse(std::string_view xml,
                                                          const std::string& partName) {
  auto ws = std::make_unique<Worksheet>();
  core::Status st = parseXML(xml, partName, &ws->doc_);
  if (!st.ok()) return st;
  const pugi::xml_node root = ws->doc_.document_element();
  ws->prefix_ = std::string(namePrefix(root.name()));
  ws->sheetData_ = childByLocalName(root, "sheetData");
  if (localName(root.name()) != "worksheet" || !ws->sheetData_) {
    return core::Status::Error("malformed worksheet " + partName + ": no sheetData");
  }
  uint32_t previous = 0;
  bool ascending = true;
  for (pugi::xml_node r = ws->sheetData_.first_child(); r; r = r.next_sibling()) {
    if (!isLocal(r, "row")) continue;
    const std::optional<uint32_t> given = parseRowNumber(r.attribute("r").value());
    const uint32_t number = given ? *given : std::min(previous + 1, kMaxRows);
    ascending = ascending && number > previous && given.has_value();
    ws->rows_.push_back({number, r});
    previous = number;
  }
  ws->pinned_ = ascending;
  return ws;
}

uint32_t Worksheet::rowCount(const SharedStringEmpty& sharedStringEmpty) const {
  uint32_t last = 0;
  for (const RowSlot& slot : rows_) {
    if (slot.Number <= last) continue;
    for (pugi::xml_node c = slot.Node.first_child(); c; c = c.next_sibling()) {
      if (isLocal(c, "c") && cellHasValue(c, sharedStringEmpty)) {
        last = slot.Number;
        break;
      }
    }
  }
  return last;
}

std::vector<std::string> Worksheet::columnValues(uint32_t column,
                                                 const SharedText& sharedText) const {
  std::vector<std::string> values;
  for (const RowSlot& slot : rows_) {
    uint32_t previous = 0;
    for (pugi::xml_node c = slot.Node.first_child(); c; c = c.next_sibling()) {
      if (!isLocal(c, "c")) continue;
      const std::optional<CellRef> given = parseCellRef(c.attribute("r").value());
      const uint32_t at = given && given->Column != 0 ? given->Column : previous + 1;
      previous = at;
      if (at != column) continue;
      const std::string_view type = c.attribute("t").value();
      if (type == "inlineStr") {
        values.push_back(stringItemText(childByLocalName(c, "is")));
      } else if (const pugi::xml_node v = childByLocalName(c, "v"); v) {
        values.push_back(type == "s" ? sharedText(v.child_value()) : v.child_value());
      }
      break;
    }
  }
  return values;
}

core::Status Worksheet::checkPlace(uint32_t column, uint32_t row) const {
  if (row == 0) return core::Status::Error("no row 0");
  if (column == 0) return core::Status::Error("no column 0");
  if (row > kMaxRows) {
    return core::Status::Error("row " + std::to_string(row) + " is beyond the last row " +
                               std::to_string(kMaxRows));
  }
  if (column > kMaxColumns) {
    return core::Status::Error("column " + std::to_string(column) + " is beyond the last column " +
                               std::to_string(kMaxColumns));
  }
  return core::Status::OK();
}

// Gives every row its number and puts the rows in ascending order, so that
// inserting a row can't shift the rows that were numbered by position.
void Worksheet::pinRows() {
  if (pinned_) return;
  for (RowSlot& slot : rows_) attribute(slot.Node, "r").set_value(slot.Number);
  std::stable_sort(rows_.begin(), rows_.end(),
                   [](const RowSlot& a, const RowSlot& b) { return a.Number < b.Number; });
  for (RowSlot& slot : rows_) sheetData_.append_move(slot.Node);
  pinned_ = true;
}

pugi::xml_node Worksheet::rowNode(uint32_t row) {
  auto it = std::lower_bound(rows_.begin(), rows_.end(), row,
                             [](const RowSlot& s, uint32_t n) { return s.Number < n; });
  if (it != rows_.end() && it->Number == row) return it->Node;
  const std::string name = prefix_ + "row";
  pugi::xml_node node = it == rows_.end() ? sheetData_.append_child(name.c_str())
                                          : sheetData_.insert_child_before(name.c_str(), it->Node);
  node.append_attribute("r").set_value(row);
  rows_.insert(it, {row, node});
  return node;
}

pugi::xml_node Worksheet::cellNode(pugi::xml_node rowNode, uint32_t row, uint32_t column) {
  const std::string name = prefix_ + "c";
  const std::string ref = cellName(column, row);
  // Rows are written left to right: when the row's last child is a cell
  // with a column number before this one, the new cell simply follows it.
  if (const pugi::xml_node last = rowNode.last_child(); isLocal(last, "c")) {
    const std::optional<CellRef> given = parseCellRef(last.attribute("r").value());
    if (given && given->Column != 0 && given->Row == row && given->Column < column) {
      pugi::xml_node made = rowNode.append_child(name.c_str());
      made.append_attribute("r").set_value(ref.c_str());
      return made;
    }
  }
  pugi::xml_node lastCell;
  uint32_t previous = 0;
  for (pugi::xml_node c = rowNode.first_child(); c; c = c.next_sibling()) {
    if (!isLocal(c, "c")) continue;
    const std::optional<CellRef> given = parseCellRef(c.attribute("r").value());
    const uint32_t at = given && given->Column != 0 ? given->Column : previous + 1;
    if (!given || given->Column == 0) {
      // Pin the position before a cell is inserted ahead of it.
      attribute(c, "r").set_value(cellName(std::min(at, kMaxColumns), row).c_str());
    }
    if (at == column) {
      while (c.first_child()) c.remove_child(c.first_child());
      c.remove_attribute("t");
      c.remove_attribute("cm");
      c.remove_attribute("vm");
      return c;
    }
    if (at > column) {
      pugi::xml_node made = rowNode.insert_child_before(name.c_str(), c);
      made.append_attribute("r").set_value(ref.c_str());
      return made;
    }
    previous = at;
    lastCell = c;
  }
  // After the last cell, ahead of anything else a row may hold (extLst).
  pugi::xml_node made = lastCell ? rowNode.insert_child_after(name.c_str(), lastCell)
                                 : rowNode.prepend_child(name.c_str());
  made.append_attribute("r").set_value(ref.c_str());
  return made;
}

void Worksheet::widenDimension(uint32_t column, uint32_t row) {
  pugi::xml_node root = doc_.document_element();
  pugi::xml_node dim = childByLocalName(root, "dimension");
  if (!dim) return;
  CellRef first, last;
  if (!parseRange(dim.attribute("ref").value(), &first, &last)) {
    // The element is optional; a wrong one is worse than none.
    root.remove_child(dim);
    return;
  }
  first = {std::min(first.Column, column), std::min(first.Row, row)};
  last = {std::max(last.Column, column), std::max(last.Row, row)};
  std::string ref = cellName(first.Column, first.Row);
  if (first.Column != last.Column || first.Row != last.Row) {
    ref.append(":").append(cellName(last.Column, last.Row));
  }
  attribute(dim, "ref").set_value(ref.c_str());
}

core::Status Worksheet::setText(uint32_t column, uint32_t row, std::string_view text) {
  core::Status st = checkPlace(column, row);
  if (!st.ok()) return st;
  pinRows();
  pugi::xml_node r = rowNode(row);
  // "spans" is an optional hint that the new cell may fall outside of.
  r.remove_attribute("spans");
  pugi::xml_node c = cellNode(r, row, column);
  c.append_attribute("t").set_value("inlineStr");
  pugi::xml_node t = c.append_child((prefix_ + "is").c_str()).append_child((prefix_ + "t").c_str());
  const std::string escaped = cellText(text);
  if (needsPreserve(escaped)) t.append_attribute("xml:space").set_value("preserve");
  t.append_child(pugi::node_pcdata).set_value(escaped.c_str());
  widenDimension(column, row);
  modified_ = true;
  return core::Status::OK();
}

core::Status Worksheet::setNumber(uint32_t column, uint32_t row, double value) {
  core::Status st = checkPlace(column, row);
  if (!st.ok()) return st;
  const std::optional<std::string> text = numberText(value);
  if (!text) return core::Status::Error(std::to_string(value) + " is not a finite number");
  pinRows();
  pugi::xml_node r = rowNode(row);
  r.remove_attribute("spans");
  pugi::xml_node c = cellNode(r, row, column);
  c.append_child((prefix_ + "v").c_str()).append_child(pugi::node_pcdata).set_value(text->c_str());
  widenDimension(column, row);
  modified_ = true;
  return core::Status::OK();
}

std::string Worksheet::serialize() const { return serializeXML(doc_); }

}  // namespace tallybox::xlsx
