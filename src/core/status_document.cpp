#include "core/status_document.h"

#include <memory>
#include <string>

#include "core/json_text.h"
#include "core/no_destructor.h"
#include "core/state.h"

namespace tallybox::core {
namespace {

// The last document built and its version. Taken only under state.mu, and
// nothing is taken under it.
struct SnapshotCache {
  Mutex mu;
  StatusSnapshot last GUARDED_BY(mu);
};

SnapshotCache& snapshotCache() {
  // Never torn down: an answer may still be written while the process ends.
  static NoDestructor<SnapshotCache> cache;
  return *cache;
}

void appendSet(const std::map<std::string, bool>& set, std::string* out) {
  out->push_back('{');
  bool first = true;
  for (const auto& [key, present] : set) {
    if (!first) out->push_back(',');
    first = false;
    appendJSONString(key, out);
    *out += present ? ":true" : ":false";
  }
  out->push_back('}');
}

}  // namespace

std::string statusDocumentLocked() {
  std::string out;
  out.reserve(256 + state.Logs.size() * 160 +
              (state.SeenNos.size() + state.Processing.size()) * 32);
  out += "{\"lang\":";
  appendJSONString(state.Lang, &out);
  out += state.Running ? ",\"running\":true" : ",\"running\":false";
  out += ",\"watchDir\":";
  appendJSONString(state.WatchDir, &out);
  out += ",\"outputDir\":";
  appendJSONString(state.OutputDir, &out);
  out += state.IncludeSubfolders ? ",\"includeSubfolders\":true" : ",\"includeSubfolders\":false";
  out += ",\"count\":" + std::to_string(state.Count);
  out += ",\"dupCount\":" + std::to_string(state.DupCount);
  out += ",\"totalAmount\":";
  appendJSONNumber(state.TotalAmount, &out);
  out += ",\"logs\":[";
  for (size_t i = 0; i < state.Logs.size(); ++i) {
    if (i) out.push_back(',');
    appendJSONString(state.Logs[i], &out);
  }
  out += "],\"SeenNos\":";
  appendSet(state.SeenNos, &out);
  out += ",\"Processing\":";
  appendSet(state.Processing, &out);
  out += ",\"scansQueued\":" + std::to_string(state.ScansQueued);
  out += ",\"scansDone\":" + std::to_string(state.ScansDone);
  out += "}\n";
  return out;
}

StatusSnapshot currentStatusDocument() {
  // The build runs under state.mu, so concurrent polls after one change
  // wait for the one build rather than each making their own.
  ReaderMutexLock lock(state.mu);
  const uint64_t version = stateVersionLocked();
  SnapshotCache& cache = snapshotCache();
  {
    MutexLock cached(cache.mu);
    if (cache.last.text && cache.last.version == version) return cache.last;
  }
  StatusSnapshot fresh{version, std::make_shared<const std::string>(statusDocumentLocked())};
  MutexLock cached(cache.mu);
  cache.last = fresh;
  return fresh;
}

}  // namespace tallybox::core
