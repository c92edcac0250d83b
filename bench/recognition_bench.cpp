// Recognition cost against text size, and against the extraction it follows.
//   recognition_bench [--quick]
// Times parseInvoiceText over texts of 2 KB, 200 KB and 20 MB (a typical
// invoice page repeated, and a hostile text: long digit runs behind yuan
// signs, labels without numbers, lines glued by lone CRs), prints the cost
// per byte of each and the ratios between them; then times recognition of a
// one-page invoice against extracting its text from the PDF (a hand-written
// page and two producer fixtures).
// Exit status 1 when the cost per byte grows by more than 2x from 2 KB to
// 20 MB, or when recognition takes more than a quarter of the extraction.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "invoice/recognition.h"
#include "invoice_pdf.h"
#include "pdf/extract.h"

namespace {

// Thread CPU time: the machine may be busy with other work, and only this
// thread's own cost is of interest.
double cpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
using tallybox::invoice::parseInvoiceText;

const std::vector<std::string> kPage = {
    "电子发票（普通发票）",
    "发票号码：",
    "24112000000012345678",
    "开票日期：",
    "2024年05月03日",
    "购买方信息 名称： 示例科技有限公司 统一社会信用代码/纳税人识别号： 91110000000000000X",
    "销售方信息 名称： 示例餐饮管理有限公司 统一社会信用代码/纳税人识别号： 91310000000000000Y",
    "项目名称 规格型号 单位 数量 单价 金额 税率/征收率 税额",
    "*餐饮服务*餐费 次 1 100.00 ¥100.00 6% ¥6.00",
    "合 计 ¥100.00 ¥6.00",
    "价税合计（大写） 壹佰零陆圆整 （小写）¥106.00",
    "备 注",
    "开票人： 张三",
};

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

std::string fill(const std::string& unit, size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

std::string hostileUnit() {
  return "¥" + std::string(300, '7') + " 发票号码" + std::string(40, 'x') + " " +
         std::string(200, '9') + "年 2024-0 餐 " + "甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉" +
         "\r";
}

// Best CPU time of one call, in seconds, over repeated calls within `budget`.
double bestSeconds(const std::function<void()>& call, double budget) {
  double best = 1e300;
  const double start = cpuSeconds();
  int runs = 0;
  do {
    const double t0 = cpuSeconds();
    call();
    best = std::min(best, cpuSeconds() - t0);
    ++runs;
  } while (runs < 3 || cpuSeconds() - start < budget);
  return best;
}

volatile double sink;

bool sizeSeries(const char* label, const std::string& unit, double budget) {
  const size_t sizes[] = {2u << 10, 200u << 10, 20u << 20};
  std::vector<double> perByte;
  for (size_t size : sizes) {
    const std::string text = fill(unit, size);
    const double s = bestSeconds([&] { sink = parseInvoiceText(text).Amount; }, budget);
    perByte.push_back(s / static_cast<double>(text.size()));
    std::printf("%-8s %9zu bytes  %10.3f ms  %6.2f ns/byte\n", label, text.size(), s * 1e3,
                perByte.back() * 1e9);
  }
  const double r1 = perByte[1] / perByte[0];
  const double r2 = perByte[2] / perByte[1];
  const double r3 = perByte[2] / perByte[0];
  std::printf("%-8s per-byte cost ratios: 200K/2K %.2f, 20M/200K %.2f, 20M/2K %.2f\n", label, r1,
              r2, r3);
  return r3 <= 2.0;
}

// Extraction (content order, as the cheapest part of the pipeline's pass)
// against recognition of the text it gives, for one PDF page.
bool onePage(const char* label, const std::string& path, double budget) {
  const auto texts = tallybox::pdf::extractPDFTexts(path);
  if (!texts.ok()) {
    std::fprintf(stderr, "%s: extraction failed: %s\n", label, texts.error().c_str());
    return false;
  }
  const double extract = bestSeconds(
      [&] { sink = static_cast<double>(tallybox::pdf::extractPDFText(path).ok()); }, budget);
  const std::string& text = texts.value().contentOrder;
  const double recognise = bestSeconds([&] { sink = parseInvoiceText(text).Amount; }, budget);
  std::printf("%-22s extraction %7.1f us, recognition %5.1f us, ratio %.3f\n", label, extract * 1e6,
              recognise * 1e6, recognise / extract);
  return recognise <= extract / 4;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const double budget = quick ? 0.2 : 1.0;
  bool ok = sizeSeries("typical", join(kPage), budget);
  ok = sizeSeries("hostile", hostileUnit(), budget) && ok;

  const std::string path =
      (std::filesystem::temp_directory_path() / "tallybox_recognition_bench.pdf").string();
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      << tallybox::invoice::testing::linesPDF(kPage);
  ok = onePage("hand-written page", path, budget) && ok;
  std::filesystem::remove(path);
  const std::filesystem::path fixtures =
      std::filesystem::path(TALLYBOX_SOURCE_DIR) / "tests" / "fixtures";
  for (const char* name : {"chromium_invoice.pdf", "einvoice_20digit.pdf"}) {
    if (std::filesystem::exists(fixtures / name)) {
      ok = onePage(name, (fixtures / name).string(), budget) && ok;
    }
  }
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
