#include "ofd/page_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.h"
#include "ofd/xml_names.h"

namespace tallybox::ofd {
namespace {

// Numbers of an OFD attribute ("1 0 0 1 2.5 3"); an unreadable token is 0.
std::vector<std::string_view> tokens(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != '\r' && s[j] != '\n') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

double number(std::string_view t) {
  const std::string s(t);
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  return std::isfinite(v) ? v : 0;
}

std::vector<double> numbers(std::string_view s) {
  std::vector<double> out;
  for (std::string_view t : tokens(s)) out.push_back(number(t));
  return out;
}

// A DeltaX/DeltaY list with its "g N d" runs (N copies of d) written out;
// at most `limit` values, since only one per character is ever used.
std::vector<double> deltas(std::string_view s, size_t limit) {
  std::vector<double> out;
  const std::vector<std::string_view> t = tokens(s);
  for (size_t i = 0; i < t.size() && out.size() < limit; ++i) {
    if (t[i] == "g" && i + 2 < t.size()) {
      const double n = number(t[i + 1]);
      const double d = number(t[i + 2]);
      for (double k = 0; k < n && out.size() < limit; ++k) out.push_back(d);
      i += 2;
    } else {
      out.push_back(number(t[i]));
    }
  }
  return out;
}

size_t characterCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    core::decodeUTF8(s, i, &len);
    i += len;
    ++n;
  }
  return n;
}

struct Matrix {
  std::array<double, 6> m{1, 0, 0, 1, 0, 0};
  void apply(double x, double y, double* ox, double* oy) const {
    *ox = m[0] * x + m[2] * y + m[4];
    *oy = m[1] * x + m[3] * y + m[5];
  }
};

void collectObject(const pugi::xml_node& obj, PageText* out) {
  const std::vector<double> box = numbers(obj.attribute("Boundary").value());
  const double bx = box.size() >= 2 ? box[0] : 0;
  const double by = box.size() >= 2 ? box[1] : 0;
  Matrix ctm;
  const std::vector<double> c = numbers(obj.attribute("CTM").value());
  if (c.size() == 6) std::copy(c.begin(), c.end(), ctm.m.begin());
  const double size = number(obj.attribute("Size").value());
  std::string whole;
  double x = 0;
  double y = 0;
  bool first = true;
  for (pugi::xml_node code = obj.first_child(); code; code = code.next_sibling()) {
    if (!isNamed(code, "TextCode")) continue;
    const std::string text = code.text().get();
    if (code.attribute("X")) x = number(code.attribute("X").value());
    if (code.attribute("Y")) y = number(code.attribute("Y").value());
    PlacedText piece;
    piece.text = text;
    piece.size = size * std::hypot(ctm.m[2], ctm.m[3]);
    ctm.apply(x, y, &piece.x, &piece.y);
    piece.x += bx;
    piece.y += by;
    piece.startsObject = first;
    first = false;
    out->pieces.push_back(std::move(piece));
    whole += text;
    // A following code without X/Y goes on where this one's deltas end.
    const size_t n = characterCount(text);
    const size_t steps = n > 0 ? n - 1 : 0;
    for (double d : deltas(code.attribute("DeltaX").value(), steps)) x += d;
    for (double d : deltas(code.attribute("DeltaY").value(), steps)) y += d;
  }
  const std::string id = obj.attribute("ID").value();
  if (!id.empty()) out->byID[id] += whole;
}

}  // namespace

void collectPageText(const pugi::xml_node& page, PageText* out) {
  const pugi::xml_node content = childNamed(page, "Content");
  if (!content) return;
  forEachElement(content, [&](pugi::xml_node n) {
    if (isNamed(n, "TextObject")) collectObject(n, out);
  });
}

std::string contentOrderText(const std::vector<PlacedText>& pieces) {
  std::string out;
  for (const PlacedText& p : pieces) {
    if (p.startsObject) out += '\n';
    out += p.text;
  }
  return out;
}

std::string readingOrderText(const std::vector<PlacedText>& pieces) {
  std::vector<const PlacedText*> order;
  order.reserve(pieces.size());
  for (const PlacedText& p : pieces) {
    if (!p.text.empty()) order.push_back(&p);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const PlacedText* a, const PlacedText* b) { return a->y < b->y; });
  // A piece joins the line whose first baseline lies within a third of its
  // size (at least 0.8 mm): closer than any two rows of an invoice.
  std::vector<std::vector<const PlacedText*>> lines;
  double lineY = 0;
  for (const PlacedText* p : order) {
    const double tolerance = std::max(0.8, p->size / 3);
    if (lines.empty() || p->y - lineY > tolerance) {
      lines.emplace_back();
      lineY = p->y;
    }
    lines.back().push_back(p);
  }
  std::string out;
  for (auto& line : lines) {
    std::stable_sort(line.begin(), line.end(),
                     [](const PlacedText* a, const PlacedText* b) { return a->x < b->x; });
    if (!out.empty()) out += '\n';
    for (size_t i = 0; i < line.size(); ++i) {
      if (i > 0) out += ' ';
      out += line[i]->text;
    }
  }
  return out;
}

}  // namespace tallybox::ofd
