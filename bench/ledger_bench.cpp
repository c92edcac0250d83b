// Ledger benchmark driver (not a test); bench/ledger_bench.py runs it and
// compares with openpyxl.
//
//   ledger_bench make FILE ROWS       a ledger: header and ROWS invoice rows
//   ledger_bench append FOLDER TIMES  TIMES appends to FOLDER's May 2024
//                                     ledger; prints the wall and CPU
//                                     milliseconds of each
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "invoice/ledger.h"
#include "xlsx/workbook.h"

namespace {

using tallybox::invoice::InvoiceInfo;

InvoiceInfo invoiceNumber(long i) {
  InvoiceInfo info;
  info.InvoiceNo = "2432" + std::string(16 - std::to_string(i).size(), '0') + std::to_string(i);
  info.Date = "2024-05-03";
  info.YearMonth = "2024-05";
  info.Amount = 100 + static_cast<double>(i % 1000) / 4;
  info.Seller = "北京某某餐饮管理有限公司";
  info.Category = "餐饮美食";
  info.TargetPath =
      "/home/user/Documents/Tallybox-Archive/2024-05/餐饮美食/"
      "2024-05-03_北京某某餐饮管理有限公司_" +
      std::to_string(info.Amount) + "_" + info.InvoiceNo + ".pdf";
  return info;
}

int make(const std::string& file, long rows) {
  tallybox::xlsx::Workbook wb = tallybox::xlsx::Workbook::create();
  // The first cell that cannot be set fails the run, as the save would.
  tallybox::core::Status st;
  const auto keep = [&st](tallybox::core::Status set) {
    if (st.ok()) st = std::move(set);
  };
  const char* header[] = {"归档时间", "开票日期",     "发票号码", "销售方名称",
                          "智能分类", "价税合计(元)", "归档路径"};
  for (uint32_t c = 1; c <= 7; ++c) keep(wb.setText("Sheet1", c, 1, header[c - 1]));
  for (long i = 0; i < rows; ++i) {
    const InvoiceInfo info = invoiceNumber(i);
    const uint32_t r = static_cast<uint32_t>(i + 2);
    keep(wb.setText("Sheet1", 1, r, "2024-05-03 10:00:00"));
    keep(wb.setText("Sheet1", 2, r, info.Date));
    keep(wb.setText("Sheet1", 3, r, info.InvoiceNo));
    keep(wb.setText("Sheet1", 4, r, info.Seller));
    keep(wb.setText("Sheet1", 5, r, info.Category));
    keep(wb.setNumber("Sheet1", 6, r, info.Amount));
    keep(wb.setText("Sheet1", 7, r, info.TargetPath));
  }
  if (st.ok()) st = wb.save(file);
  if (!st.ok()) std::fprintf(stderr, "%s\n", st.error().c_str());
  return st.ok() ? 0 : 1;
}

double cpuMillis() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

int append(const std::string& folder, long times) {
  for (long i = 0; i < times; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuMillis();
    tallybox::invoice::appendToExcel(folder, invoiceNumber(900000 + i));
    const double cpu = cpuMillis() - cpuStart;
    const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - start;
    std::printf("%.3f %.3f\n", wall.count(), cpu);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "make") return make(argv[2], std::atol(argv[3]));
  if (argc == 4 && std::string(argv[1]) == "append") return append(argv[2], std::atol(argv[3]));
  std::fprintf(stderr, "usage: ledger_bench make FILE ROWS | append FOLDER TIMES\n");
  return 2;
}
