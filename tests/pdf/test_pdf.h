// Writes small hand-made PDF files for the tests: objects as text, a
// correct cross-reference table, and helpers for the common page layouts.
#ifndef TALLYBOX_TESTS_PDF_TEST_PDF_H_
#define TALLYBOX_TESTS_PDF_TEST_PDF_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tallybox::pdf::testing {

class PDFBuilder {
 public:
  // Adds an object with the given body and returns its number.
  int add(const std::string& body) {
    bodies_.push_back(body);
    return static_cast<int>(bodies_.size());
  }
  // Reserves an object number to be filled in later with set().
  int reserve() { return add("null"); }
  void set(int num, const std::string& body) { bodies_[num - 1] = body; }

  int addStream(const std::string& data, const std::string& extraDict = "") {
    return add("<< /Length " + std::to_string(data.size()) + " " + extraDict + " >>\nstream\n" +
               data + "\nendstream");
  }

  // The whole file, with /Root `root` and any extra trailer entries.
  std::string build(int root, const std::string& extraTrailer = "") const {
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies_.size(); ++i) {
      offsets.push_back(out.size());
      out += std::to_string(i + 1) + " 0 obj\n" + bodies_[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(bodies_.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
      std::string n = std::to_string(off);
      out += std::string(10 - n.size(), '0') + n + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + std::to_string(bodies_.size() + 1) + " /Root " +
           std::to_string(root) + " 0 R " + extraTrailer + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
  }

 private:
  std::vector<std::string> bodies_;
};

inline std::string ref(int num) { return std::to_string(num) + " 0 R"; }

inline constexpr const char* kHelvetica =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// One page per entry; each page's content streams as given. The page tree
// holds the resources: /F1 is `fontDict` (Helvetica in WinAnsi by default).
inline std::string pagesPDF(const std::vector<std::vector<std::string>>& pages,
                            const std::string& extraResources = "",
                            const std::string& fontDict = kHelvetica) {
  PDFBuilder b;
  int catalog = b.reserve();
  int tree = b.reserve();
  int font = b.add(fontDict);
  std::string kids;
  for (const auto& streams : pages) {
    std::string contents;
    for (const std::string& s : streams) contents += ref(b.addStream(s)) + " ";
    int page = b.add("<< /Type /Page /Parent " + ref(tree) + " /Contents [" + contents + "] >>");
    kids += ref(page) + " ";
  }
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
  b.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) +
                  " /MediaBox [0 0 595 842] /Resources << /Font << /F1 " + ref(font) + " >> " +
                  extraResources + " >> >>");
  return b.build(catalog);
}

inline std::string onePagePDF(const std::string& content) { return pagesPDF({{content}}); }

// A scratch file under the build folder, replaced on each call.
// Writes `bytes` to `name` in a folder of the running test's own: ctest runs
// each test as its own process, in parallel, and two tests of one file may
// use the same name.
inline std::string writeTestFile(const std::string& name, const std::string& bytes) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string test = info == nullptr ? std::string("no_test")
                                     : std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : test) {
    if (c == '/') c = '_';
  }
  std::filesystem::path dir = std::filesystem::path(TALLYBOX_BINARY_DIR) / "pdf_test_files" / test;
  std::filesystem::create_directories(dir);
  std::filesystem::path path = dir / name;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path.string();
}

}  // namespace tallybox::pdf::testing

#endif  // TALLYBOX_TESTS_PDF_TEST_PDF_H_
