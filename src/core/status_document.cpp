#include "core/status_document.h"

#include "core/json_text.h"
#include "core/state.h"

namespace tallybox::core {
namespace {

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
  out += "}\n";
  return out;
}

}  // namespace tallybox::core
