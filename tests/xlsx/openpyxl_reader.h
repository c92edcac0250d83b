// Reads a workbook back through openpyxl (Debian's python3-openpyxl), the
// independent reader the tests trust, via read_workbook.py.
#ifndef TALLYBOX_TESTS_XLSX_OPENPYXL_READER_H_
#define TALLYBOX_TESTS_XLSX_OPENPYXL_READER_H_

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tallybox::testing {

struct ReadCell {
  char Kind = 0;  // 's' text, 'n' number, 'b' boolean, 'f' formula
  std::string Value;
  bool operator==(const ReadCell&) const = default;
};

struct ReadBack {
  bool Loaded = false;
  std::string Output;  // everything the reader printed, for failure messages
  std::vector<std::string> Sheets;
  std::vector<std::string> Warnings;
  std::map<std::string, std::map<std::string, ReadCell>> Cells;  // sheet -> "A1" -> cell
  std::map<std::string, std::map<std::string, double>> Widths;   // sheet -> "A" -> width
  std::map<std::string, std::string> Freeze;                     // sheet -> "A2"
  std::map<std::string, std::string> Filter;                     // sheet -> "A1:G1"
  // sheet -> "A1" -> (bold, number format), for cells with a value
  std::map<std::string, std::map<std::string, std::pair<bool, std::string>>> Styles;

  // The last row holding a value in `sheet`, 0 for none.
  int lastRow(const std::string& sheet) const {
    int last = 0;
    auto it = Cells.find(sheet);
    if (it == Cells.end()) return 0;
    for (const auto& [ref, cell] : it->second) {
      const size_t digits = ref.find_first_of("0123456789");
      last = std::max(last, std::stoi(ref.substr(digits)));
    }
    return last;
  }
  ReadCell cell(const std::string& sheet, const std::string& ref) const {
    auto s = Cells.find(sheet);
    if (s == Cells.end()) return {};
    auto c = s->second.find(ref);
    return c == s->second.end() ? ReadCell{} : c->second;
  }
};

inline std::string unescapeField(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char n = s[++i];
    out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
  }
  return out;
}

inline std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    out.push_back(unescapeField(line.substr(start, tab - start)));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

inline ReadBack readWithOpenpyxl(const std::string& path) {
  ReadBack rb;
  const std::string cmd =
      "/usr/bin/python3 '" TALLYBOX_SOURCE_DIR "/tests/xlsx/read_workbook.py' '" + path + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return rb;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) rb.Output.append(buf, n);
  rb.Loaded = pclose(p) == 0;
  if (!rb.Loaded) return rb;
  size_t start = 0;
  while (start < rb.Output.size()) {
    size_t end = rb.Output.find('\n', start);
    if (end == std::string::npos) end = rb.Output.size();
    const std::vector<std::string> f = splitTabs(rb.Output.substr(start, end - start));
    start = end + 1;
    if (f[0] == "sheet" && f.size() == 2) rb.Sheets.push_back(f[1]);
    if (f[0] == "warning" && f.size() == 2) rb.Warnings.push_back(f[1]);
    if (f[0] == "cell" && f.size() == 5) rb.Cells[f[1]][f[2]] = ReadCell{f[3][0], f[4]};
    if (f[0] == "width" && f.size() == 4) rb.Widths[f[1]][f[2]] = std::stod(f[3]);
    if (f[0] == "freeze" && f.size() == 3) rb.Freeze[f[1]] = f[2];
    if (f[0] == "filter" && f.size() == 3) rb.Filter[f[1]] = f[2];
    if (f[0] == "style" && f.size() == 5) rb.Styles[f[1]][f[2]] = {f[3] == "1", f[4]};
  }
  return rb;
}

}  // namespace tallybox::testing

#endif  // TALLYBOX_TESTS_XLSX_OPENPYXL_READER_H_
