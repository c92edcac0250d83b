#include "pdf/font_objects.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include <qpdf/Pipeline.hh>

#include "pdf/cmap_predefined.h"

namespace tallybox::pdf::detail {

namespace {

// Collects decoded bytes and stops the decoding (by throwing, which
// pipeStreamData passes on) once the cap is passed.
class CappedSink : public Pipeline {
 public:
  explicit CappedSink(size_t limit) : Pipeline("font stream", nullptr), limit_(limit) {}
  void write(unsigned char const* data, size_t len) override {
    if (len > limit_ - data_.size()) throw std::length_error("font stream too large");
    data_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  std::string take() { return std::move(data_); }

 private:
  size_t limit_;
  std::string data_;
};

constexpr int kMaxCMapDepth = 4;

std::shared_ptr<const CMap> loadCMapAt(QPDFObjectHandle obj, int depth) {
  if (obj.isName()) return predefinedCMap(obj.getName().substr(1));
  if (!obj.isStream() || depth >= kMaxCMapDepth) return nullptr;
  auto text = streamText(obj);
  if (!text) return nullptr;
  CMap parsed = CMap::parse(*text);
  std::shared_ptr<const CMap> parent;
  QPDFObjectHandle use = dictEntry(obj, "/UseCMap");
  if (!use.isNull()) {
    parent = loadCMapAt(use, depth + 1);
  } else if (!parsed.useCMapName().empty()) {
    parent = predefinedCMap(parsed.useCMapName());
  }
  if (parent) return std::make_shared<const CMap>(parsed.withParent(std::move(parent)));
  return std::make_shared<const CMap>(std::move(parsed));
}

}  // namespace

QPDFObjectHandle dictEntry(QPDFObjectHandle obj, const char* key) {
  if (obj.isStream()) obj = obj.getDict();
  if (!obj.isDictionary()) return QPDFObjectHandle::newNull();
  return obj.getKey(key);
}

std::string nameEntry(QPDFObjectHandle obj, const char* key) {
  QPDFObjectHandle v = dictEntry(obj, key);
  return v.isName() ? v.getName().substr(1) : std::string();
}

double numberOf(QPDFObjectHandle obj, double fallback) {
  return obj.isNumber() ? obj.getNumericValue() : fallback;
}

double saneWidth(double width) {
  constexpr double kLimit = 1e6;  // thousandths of text space: far past any glyph
  if (!std::isfinite(width)) return 0;
  return std::clamp(width, -kLimit, kLimit);
}

std::optional<std::string> streamText(QPDFObjectHandle stream, size_t limit) {
  try {
    if (!stream.isStream()) return std::nullopt;
    CappedSink sink(limit);
    bool attempted = false;
    // Data a filter could not be applied to is raw, not text: refuse it.
    if (!stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_generalized, true, false) ||
        !attempted) {
      return std::nullopt;
    }
    return sink.take();
  } catch (...) {
    return std::nullopt;
  }
}

std::shared_ptr<const CMap> loadCMap(QPDFObjectHandle obj) {
  try {
    return loadCMapAt(obj, 0);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace tallybox::pdf::detail
