#include "core/status_document.h"

#include <memory>
#include <string>
#include <utility>

#include "core/json_text.h"
#include "core/no_destructor.h"
#include "core/state.h"

namespace tallybox::core {
namespace {

// The last document built and its version, and the memory of one that no
// answer holds any more, kept for the next build. mu is taken only under
// state.mu, spareMu under either or neither; nothing is taken under spareMu.
struct SnapshotCache {
  Mutex mu;
  StatusSnapshot last GUARDED_BY(mu);
  Mutex spareMu;
  std::unique_ptr<std::string> spare GUARDED_BY(spareMu);
};

SnapshotCache& snapshotCache() {
  // Never torn down: an answer may still be written while the process ends.
  static NoDestructor<SnapshotCache> cache;
  return *cache;
}

// A document's bytes, shared by the answers that write it; when the last
// of them lets go, the string becomes the spare (or is freed when there is
// one already).
std::shared_ptr<const std::string> shareDocument(std::unique_ptr<std::string> text) {
  return std::shared_ptr<const std::string>(text.release(), [](const std::string* done) {
    std::unique_ptr<std::string> owned(const_cast<std::string*>(done));
    SnapshotCache& cache = snapshotCache();
    MutexLock lock(cache.spareMu);
    if (!cache.spare) cache.spare = std::move(owned);
  });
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
  writeStatusDocumentLocked(&out);
  return out;
}

void writeStatusDocumentLocked(std::string* text) {
  std::string& out = *text;
  out.clear();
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
}

StatusSnapshot currentStatusDocument() {
  // The build runs under state.mu, so the state holds still while it is
  // read; polls after one change may build at once, each its own copy.
  ReaderMutexLock lock(state.mu);
  const uint64_t version = stateVersionLocked();
  SnapshotCache& cache = snapshotCache();
  {
    MutexLock cached(cache.mu);
    if (cache.last.text && cache.last.version == version) return cache.last;
  }
  std::unique_ptr<std::string> text;
  {
    MutexLock spare(cache.spareMu);
    text = std::move(cache.spare);
  }
  if (!text) text = std::make_unique<std::string>();
  writeStatusDocumentLocked(text.get());
  StatusSnapshot fresh{version, shareDocument(std::move(text))};
  // The document replaced is let go once mu is released: if no answer
  // holds it, its memory becomes the spare then.
  StatusSnapshot replaced;
  {
    MutexLock cached(cache.mu);
    replaced = std::exchange(cache.last, fresh);
  }
  return fresh;
}

}  // namespace tallybox::core
