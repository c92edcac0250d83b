// The seam between intake and the invoice pipeline: every pipeline run that
// intake starts goes through runPipeline, so tests can watch the intake
// rules without real invoices.
#ifndef TALLYBOX_INTAKE_PIPELINE_RUNNER_H_
#define TALLYBOX_INTAKE_PIPELINE_RUNNER_H_

#include <functional>
#include <string>

namespace tallybox::intake {

using PipelineRunner = std::function<void(const std::string& filePath)>;

// Runs the pipeline for `filePath` on the calling thread:
// invoice::processPDFAsync unless a test has put another runner in place.
// Never call with state.mu held.
void runPipeline(const std::string& filePath);

// Replaces the runner; an empty one restores processPDFAsync. Thread-safe, but
// runs already under way keep the runner they started with.
void setPipelineRunnerForTesting(PipelineRunner runner);

}  // namespace tallybox::intake

#endif  // TALLYBOX_INTAKE_PIPELINE_RUNNER_H_
