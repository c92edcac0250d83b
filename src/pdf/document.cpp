#include "pdf/document.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>

#include "platform/open_file.h"

namespace tallybox::pdf {

namespace {

// The PDF standard lets a header follow up to 1024 bytes of junk; readers do too.
constexpr size_t kHeaderWindow = 1024;
constexpr size_t kTrailerWindow = 1024;

bool isPDFSpace(char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::string errnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

// Collects decoded stream bytes and stops the decoder once they pass a cap.
class CappedString : public Pipeline {
 public:
  CappedString(std::string* out, size_t cap)
      : Pipeline("tallybox capped", nullptr), out_(out), cap_(cap) {}
  void write(unsigned char const* data, size_t len) override {
    if (len > cap_ - out_->size()) {
      overflow_ = true;
      // QPDF catches this inside its decoder and reports the stream as failed.
      throw std::length_error("decoded stream too large");
    }
    out_->append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  bool overflow() const { return overflow_; }

 private:
  std::string* out_;
  size_t cap_;
  bool overflow_ = false;
};

// The object QPDF would make of `v` when parsing it: RawObjects reads only
// what QPDF reads the same way, and references stay unresolved.
QPDFObjectHandle toHandle(QPDF& qpdf, const RawValue& v) {
  switch (v.kind) {
    case RawValue::Kind::kBool:
      return QPDFObjectHandle::newBool(v.number != 0);
    case RawValue::Kind::kNumber:
      return v.integer ? QPDFObjectHandle::newInteger(static_cast<long long>(v.number))
                       : QPDFObjectHandle::newReal(v.text);
    case RawValue::Kind::kName:
      return QPDFObjectHandle::newName("/" + v.text);
    case RawValue::Kind::kString:
      return QPDFObjectHandle::newString(v.text);
    case RawValue::Kind::kArray: {
      std::vector<QPDFObjectHandle> items;
      items.reserve(v.items.size());
      for (const RawValue& item : v.items) items.push_back(toHandle(qpdf, item));
      return QPDFObjectHandle::newArray(items);
    }
    case RawValue::Kind::kDict: {
      std::map<std::string, QPDFObjectHandle> entries;
      for (size_t i = 0; i + 1 < v.items.size(); i += 2) {
        entries.emplace("/" + v.items[i].text, toHandle(qpdf, v.items[i + 1]));
      }
      return QPDFObjectHandle::newDictionary(entries);
    }
    case RawValue::Kind::kRef:
      return qpdf.getObject(v.ref);
    case RawValue::Kind::kNull:
      break;
  }
  return QPDFObjectHandle::newNull();
}

QPDFExc damaged(QPDFObjectHandle object, const std::string& why) {
  return QPDFExc(qpdf_e_damaged_pdf, "", "object " + object.getObjGen().unparse(' '), 0, why);
}

}  // namespace

std::string Document::readFile(const std::string& path, std::string* bytes) {
  std::string readError;
  std::string_view head;
  std::string_view tail;
  std::string window;
  if (platform::readWholeFile(path, kMaxInMemoryBytes, bytes, &readError)) {
    head = std::string_view(*bytes).substr(0, kHeaderWindow);
    tail = std::string_view(*bytes).substr(
        bytes->size() > kTrailerWindow ? bytes->size() - kTrailerWindow : 0);
  } else if (!readError.empty()) {
    return readError;
  } else {
    // Too large to hold: QPDF reads it from disk; only its ends are checked here.
    std::string openError;
    const platform::FilePtr file = platform::openForReading(path, &openError);
    if (!file) return openError;
    errno = 0;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return errnoText(errno);
    long size = std::ftell(file.get());
    if (size < 0) return errnoText(errno);
    std::rewind(file.get());
    window.resize(kHeaderWindow + kTrailerWindow);
    size_t n = std::fread(window.data(), 1, kHeaderWindow, file.get());
    if (std::ferror(file.get())) return errnoText(errno != 0 ? errno : EIO);
    head = std::string_view(window).substr(0, n);
    if (std::fseek(file.get(), size - static_cast<long>(kTrailerWindow), SEEK_SET) != 0) {
      return errnoText(errno);
    }
    n = std::fread(window.data() + kHeaderWindow, 1, kTrailerWindow, file.get());
    if (std::ferror(file.get())) return errnoText(errno != 0 ? errno : EIO);
    tail = std::string_view(window).substr(kHeaderWindow, n);
  }
  std::string problem;
  if (head.find("%PDF-") == std::string_view::npos) {
    problem = "not a PDF file";
  } else {
    while (!tail.empty() && isPDFSpace(tail.back())) tail.remove_suffix(1);
    if (tail.size() < 5 || tail.substr(tail.size() - 5) != "%%EOF") {
      problem = "no %%EOF marker at its end (incomplete file)";
    }
  }
  if (!problem.empty()) bytes->clear();
  return problem;
}

Document::Document(const std::string& path, const std::string& bytes) : raw_(&qpdf_, bytes) {
  qpdf_.setSuppressWarnings(true);
  qpdf_.setAttemptRecovery(true);
  if (bytes.empty()) {
    qpdf_.processFile(path.c_str(), "");
  } else {
    qpdf_.processMemoryFile(path.c_str(), bytes.data(), bytes.size(), "");
  }
}

// The page tree is walked here rather than by QPDF's getAllPages, which
// copies a page listed twice: a small file listing one page a million times
// would take gigabytes. Inheritable attributes are passed down the path.
// Nodes are read through RawObjects where it can read them.
std::vector<PageRef> Document::pages() {
  struct Pending {
    QPDFObjectHandle node;
    QPDFObjectHandle resources;
    int rotate;
  };
  std::vector<PageRef> out;
  std::set<QPDFObjGen> visited;
  QPDFObjectHandle root = readDictionary(qpdf_.getTrailer().getKey("/Root"));
  if (!root.isDictionary()) root = qpdf_.getRoot();  // throws QPDF's own error
  std::vector<Pending> stack{{root.getKey("/Pages"), QPDFObjectHandle::newNull(), 0}};
  while (!stack.empty()) {
    Pending item = std::move(stack.back());
    stack.pop_back();
    const QPDFObjGen id = item.node.getObjGen();
    QPDFObjectHandle node = readDictionary(item.node);
    if (!node.isDictionary()) continue;  // a dangling kid shows nothing
    QPDFObjectHandle resources = readDictionary(node.getKey("/Resources"));
    if (!resources.isDictionary()) resources = item.resources;
    QPDFObjectHandle rotate = node.getKey("/Rotate");
    int degrees = item.rotate;
    if (rotate.isInteger()) {
      long long deg = rotate.getIntValue() % 360;
      degrees = static_cast<int>(deg < 0 ? deg + 360 : deg) / 90 * 90;
    }
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray()) {
      if (out.size() >= kMaxPages) throw damaged(item.node, "more than 50000 pages");
      out.push_back(PageRef{node, resources, degrees});
      continue;
    }
    // A node met twice is a loop, or a tree that shares a subtree to
    // multiply its pages; QPDF calls both a loop as well.
    if (id.isIndirect() && !visited.insert(id).second) {
      throw damaged(item.node, "loop in the page tree");
    }
    for (int i = kids.getArrayNItems() - 1; i >= 0; --i) {
      stack.push_back(Pending{kids.getArrayItem(i), resources, degrees});
    }
  }
  return out;
}

QPDFObjectHandle Document::readDictionary(QPDFObjectHandle object) {
  if (object.isIndirect()) {
    if (std::optional<RawValue> dict = raw_.dictionary(object.getObjGen())) {
      return toHandle(qpdf_, *dict);
    }
  }
  return object;
}

bool Document::readStoredStream(QPDFObjectHandle object, size_t limit, std::string* data) {
  return object.isIndirect() && raw_.streamData(object.getObjGen(), limit, data);
}

bool Document::readStream(QPDFObjectHandle object, std::string* data) {
  if (readStoredStream(object, kMaxStreamBytes, data)) return true;
  data->clear();
  if (!object.isStream()) return false;
  CappedString sink(data, kMaxStreamBytes);
  bool attempted = false;
  bool ok = object.pipeStreamData(&sink, &attempted, 0, qpdf_dl_generalized, true, false);
  if (sink.overflow()) throw damaged(object, "decoded stream is larger than 64 MiB");
  if (!ok) throw damaged(object, "stream data cannot be decoded");
  if (!attempted) throw damaged(object, "stream uses a filter not allowed for content");
  return true;
}

std::string Document::takeObjectDamage() {
  if (!qpdf_.anyWarnings()) return "";
  // QPDF's object parser reports what it had to throw away as warnings;
  // these messages are its wording for syntax it could not make sense of.
  static constexpr std::string_view kLostSyntax[] = {"unexpected ",
                                                     "unknown token while reading object",
                                                     "too many errors", "expected dictionary key"};
  for (const QPDFExc& w : qpdf_.getWarnings()) {
    if (w.getErrorCode() != qpdf_e_damaged_pdf) continue;
    const std::string& detail = w.getMessageDetail();
    for (std::string_view lost : kLostSyntax) {
      if (detail.find(lost) != std::string::npos) return detail + " (" + w.getObject() + ")";
    }
  }
  return "";
}

std::shared_ptr<const Font> Document::fontByReference(QPDFObjectHandle ref) {
  QPDFObjGen id = ref.getObjGen();
  if (auto it = fonts_.find(id); it != fonts_.end()) return it->second;
  std::optional<RawValue> dict = raw_.dictionary(id);
  if (!dict) return nullptr;
  std::shared_ptr<const Font> font = Font::load(toHandle(qpdf_, *dict), &raw_);
  fonts_.emplace(id, font);
  return font;
}

std::shared_ptr<const Font> Document::font(QPDFObjectHandle fontDict) {
  if (!fontDict.isIndirect()) {
    for (const auto& [dict, font] : directFonts_) {
      if (dict.isSameObjectAs(fontDict)) return font;
    }
    std::shared_ptr<const Font> font = Font::load(fontDict, &raw_);
    if (directFonts_.size() < kMaxDirectFonts) directFonts_.emplace_back(fontDict, font);
    return font;
  }
  auto [it, inserted] = fonts_.try_emplace(fontDict.getObjGen());
  if (inserted) it->second = Font::load(fontDict, &raw_);
  return it->second;
}

}  // namespace tallybox::pdf
