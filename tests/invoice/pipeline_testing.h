// The pipeline's test fixture: a scratch folder holding the watch folder
// and the archive root, and a view of the state a run leaves.
#ifndef TALLYBOX_TESTS_INVOICE_PIPELINE_TESTING_H_
#define TALLYBOX_TESTS_INVOICE_PIPELINE_TESTING_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/app_state.h"
#include "core/state.h"
#include "scratch_dir.h"

namespace tallybox::invoice::testing {

inline const std::vector<std::string> kInvoiceLines = {
    "电子发票（普通发票）", "发票号码：12345678", "开票日期：2024年05月03日",
    "销售方 名称：示例餐饮管理有限公司", "价税合计（小写）¥106.00"};

struct StateView {
  int64_t count;
  int64_t dupCount;
  double total;
  std::vector<std::string> seen;
  std::vector<std::string> processing;
  std::vector<core::LogEntry> log;
  std::vector<std::string> rendered;
};

inline StateView view() {
  core::MutexLock lock(core::state.mu);
  StateView v{core::state.Count,   core::state.DupCount, core::state.TotalAmount, {}, {},
              core::state.rawLogs, core::state.Logs};
  for (const auto& [k, b] : core::state.SeenNos) v.seen.push_back(k);
  for (const auto& [k, b] : core::state.Processing) v.processing.push_back(k);
  return v;
}

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override { reset("zh", archive()); }

  static void reset(const std::string& lang, const std::string& outputDir) {
    testutil::resetAppState("", outputDir, lang);
  }

  std::string watch(const std::string& name = "") const { return dir_ / ("watch/" + name); }
  std::string archive() const { return dir_ / "archive"; }
  std::string put(const std::string& name, const std::string& bytes) const {
    writeFile(watch(name), bytes);
    return watch(name);
  }

  ScratchDir dir_;
};

}  // namespace tallybox::invoice::testing

#endif  // TALLYBOX_TESTS_INVOICE_PIPELINE_TESTING_H_
