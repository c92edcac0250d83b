// Runs the pipeline as scan and monitor do: processPDFAsync on the
// pipeline executor, whose workers also save the ledger rows and finish the
// runs.
#ifndef TALLYBOX_TESTS_INVOICE_PRODUCT_RUN_H_
#define TALLYBOX_TESTS_INVOICE_PRODUCT_RUN_H_

#include <string>
#include <vector>

#include "core/executor.h"
#include "invoice/pipeline.h"

namespace tallybox::invoice::testing {

// Posts one run per path, all at once, and returns when the executor is
// idle: every run, ledger save and last step done.
inline void runAsProduct(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    core::pipelineExecutor().post([path] { processPDFAsync(path); });
  }
  core::pipelineExecutor().waitIdle();
}

inline void runAsProduct(const std::string& path) { runAsProduct(std::vector<std::string>{path}); }

}  // namespace tallybox::invoice::testing

#endif  // TALLYBOX_TESTS_INVOICE_PRODUCT_RUN_H_
