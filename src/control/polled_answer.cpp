#include "control/polled_answer.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <httplib.h>

namespace tallybox::control {
namespace {

// Whether the If-None-Match value `field` lists `tag` or is "*". The
// comparison is the weak one the header asks for: a W/ prefix is ignored.
bool listsTag(std::string_view field, std::string_view tag) {
  while (!field.empty()) {
    const size_t start = field.find_first_not_of(" \t,");
    if (start == std::string_view::npos) return false;
    field.remove_prefix(start);
    if (field.front() == '*') return true;
    if (field.starts_with("W/")) field.remove_prefix(2);
    // An entity tag is one quoted run without inner quotes.
    size_t end = field.find(',');
    if (field.front() == '"') {
      const size_t close = field.find('"', 1);
      if (close == std::string_view::npos) return false;
      end = close + 1;
    }
    if (field.substr(0, end) == tag) return true;
    if (end == std::string_view::npos) return false;
    field.remove_prefix(end);
  }
  return false;
}

bool notModified(const httplib::Request& r, std::string_view tag) {
  if (r.method != "GET" && r.method != "HEAD") return false;
  const size_t n = r.get_header_value_count("If-None-Match");
  for (size_t i = 0; i < n; ++i) {
    if (listsTag(r.get_header_value("If-None-Match", i), tag)) return true;
  }
  return false;
}

}  // namespace

const std::string& runId() {
  static const std::string id = std::to_string(std::chrono::system_clock::now().time_since_epoch() /
                                               std::chrono::nanoseconds(1));
  return id;
}

std::string entityTag(std::string_view version) {
  std::string tag = "\"" + runId() + "-";
  tag += version;
  tag += '"';
  return tag;
}

void answerPolled(const httplib::Request& r, httplib::Response& w, const std::string& tag,
                  std::shared_ptr<const std::string> text, const char* contentType) {
  w.set_header("ETag", tag);
  // A browser may keep the answer but must ask again before it uses it.
  w.set_header("Cache-Control", "no-cache");
  if (!notModified(r, tag)) {
    answerShared(w, std::move(text), contentType);
    return;
  }
  w.status = 304;
  w.body.clear();
  // The length a 200 would have had; without it the server would state 0.
  w.set_header("Content-Length", std::to_string(text->size()));
}

void answerShared(httplib::Response& w, std::shared_ptr<const std::string> text,
                  const char* contentType) {
  w.status = 200;
  w.body.clear();
  if (text->empty()) {
    w.set_content(std::string(), contentType);
    return;
  }
  const size_t size = text->size();
  w.set_content_provider(
      size, contentType,
      [text = std::move(text)](size_t offset, size_t length, httplib::DataSink& sink) {
        return sink.write(text->data() + offset, length);
      });
}

}  // namespace tallybox::control
