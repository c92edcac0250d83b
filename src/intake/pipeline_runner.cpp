#include "intake/pipeline_runner.h"

#include <mutex>
#include <utility>

#include "invoice/pipeline.h"

namespace tallybox::intake {
namespace {

std::mutex runnerMu;
PipelineRunner testRunner;  // guarded by runnerMu; empty means processPDFAsync

}  // namespace

void runPipeline(const std::string& filePath) {
  PipelineRunner runner;
  {
    std::lock_guard<std::mutex> lock(runnerMu);
    runner = testRunner;
  }
  if (runner) {
    runner(filePath);
  } else {
    invoice::processPDFAsync(filePath);
  }
}

void setPipelineRunnerForTesting(PipelineRunner runner) {
  std::lock_guard<std::mutex> lock(runnerMu);
  testRunner = std::move(runner);
}

}  // namespace tallybox::intake
