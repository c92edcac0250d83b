#include "pdf/page_images.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/ccitt_fax.h"
#include "pdf/document.h"

namespace tallybox::pdf {
namespace {

constexpr int kMaxFormDepth = 8;

// JPEG data with more scans than this is refused: a progressive file with
// thousands of tiny scans keeps libjpeg busy for minutes.
constexpr int kMaxJPEGScans = 16;

// Keeps the first `keep` bytes and stops the decoder once the data passes
// `limit`, so that a compression bomb ends early.
class BoundedSink : public Pipeline {
 public:
  BoundedSink(size_t keep, size_t limit)
      : Pipeline("tallybox image", nullptr), keep_(keep), limit_(limit) {}
  void write(unsigned char const* data, size_t len) override {
    seen_ += len;
    if (out_.size() < keep_) {
      out_.append(reinterpret_cast<const char*>(data), std::min(len, keep_ - out_.size()));
    }
    // QPDF catches this inside its decoder and reports the stream as failed.
    if (seen_ > limit_) throw std::length_error("image data too large");
  }
  void finish() override {}
  const std::string& data() const { return out_; }
  bool complete() const { return out_.size() >= keep_; }

 private:
  size_t keep_;
  size_t limit_;
  size_t seen_ = 0;
  std::string out_;
};

// The filters QPDF decodes, by their full and abbreviated names.
bool decodableFilter(const std::string& name) {
  static const std::set<std::string> kDecodable = {
      "/FlateDecode",   "/Fl",  "/LZWDecode",       "/LZW", "/ASCIIHexDecode", "/AHx",
      "/ASCII85Decode", "/A85", "/RunLengthDecode", "/RL",  "/DCTDecode",      "/DCT"};
  return kDecodable.count(name) != 0;
}

enum class Filters { kUnsupported, kGeneral, kDCT, kCCITT };

bool isCCITTFilter(QPDFObjectHandle name) {
  return name.isNameAndEquals("/CCITTFaxDecode") || name.isNameAndEquals("/CCF");
}

Filters classifyFilters(QPDFObjectHandle dict) {
  QPDFObjectHandle filter = dict.getKey("/Filter");
  std::vector<QPDFObjectHandle> names;
  if (filter.isName()) {
    names.push_back(filter);
  } else if (filter.isArray()) {
    names = filter.getArrayAsVector();
  } else if (!filter.isNull()) {
    return Filters::kUnsupported;
  }
  // QPDF does not decode CCITT data; it is handed to libtiff as stored.
  if (names.size() == 1 && isCCITTFilter(names.front())) return Filters::kCCITT;
  bool dct = false;
  for (QPDFObjectHandle& n : names) {
    if (!n.isName() || !decodableFilter(n.getName())) return Filters::kUnsupported;
    dct = dct || n.getName() == "/DCTDecode" || n.getName() == "/DCT";
  }
  // The JPEG header is checked before libjpeg sees it, which needs the
  // JPEG bytes as stored.
  if (dct && names.size() != 1) return Filters::kUnsupported;
  return dct ? Filters::kDCT : Filters::kGeneral;
}

std::optional<int> intValue(QPDFObjectHandle o) {
  if (!o.isInteger()) return std::nullopt;
  const long long v = o.getIntValue();
  if (v < 0 || v > 1 << 20) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<ColourKind> plainColour(QPDFObjectHandle cs);

// ICCBased spaces are read by their component count.
std::optional<ColourKind> iccColour(QPDFObjectHandle stream) {
  if (!stream.isStream()) return std::nullopt;
  std::optional<int> n = intValue(stream.getDict().getKey("/N"));
  if (n == 1) return ColourKind::kGrey;
  if (n == 3) return ColourKind::kRGB;
  if (n == 4) return ColourKind::kCMYK;
  return std::nullopt;
}

std::optional<ColourKind> plainColour(QPDFObjectHandle cs) {
  if (cs.isArray() && cs.getArrayNItems() >= 1) {
    QPDFObjectHandle family = cs.getArrayItem(0);
    if (!family.isName()) return std::nullopt;
    const std::string f = family.getName();
    if (f == "/CalGray") return ColourKind::kGrey;
    if (f == "/CalRGB") return ColourKind::kRGB;
    if (f == "/ICCBased" && cs.getArrayNItems() >= 2) return iccColour(cs.getArrayItem(1));
    if (f == "/Separation") return ColourKind::kInk;
    if (cs.getArrayNItems() == 1) return plainColour(family);
    return std::nullopt;
  }
  if (!cs.isName()) return std::nullopt;
  const std::string name = cs.getName();
  if (name == "/DeviceGray" || name == "/G" || name == "/CalGray") return ColourKind::kGrey;
  if (name == "/DeviceRGB" || name == "/RGB") return ColourKind::kRGB;
  if (name == "/DeviceCMYK" || name == "/CMYK") return ColourKind::kCMYK;
  return std::nullopt;
}

// The palette of an Indexed space: a string, or a stream decoded by the
// general filters. Empty when it cannot be read.
std::string paletteBytes(QPDFObjectHandle lookup, size_t need) {
  if (lookup.isString()) return lookup.getStringValue();
  if (!lookup.isStream()) return "";
  BoundedSink sink(need, need + 4096);
  bool attempted = false;
  try {
    if (!lookup.pipeStreamData(&sink, &attempted, 0, qpdf_dl_generalized, true, false)) {
      return "";
    }
  } catch (const std::exception&) {
    return "";
  }
  return sink.data();
}

// Reads the layout of an image from its dictionary; false when its colour
// space has no lightness we can compute.
bool readFormat(QPDFObjectHandle dict, int width, int height, SampleFormat* f) {
  f->width = width;
  f->height = height;
  QPDFObjectHandle mask = dict.getKey("/ImageMask");
  if (mask.isBool() && mask.getBoolValue()) {
    f->colour = ColourKind::kStencil;
    f->bitsPerComponent = 1;
  } else {
    std::optional<int> bits = intValue(dict.getKey("/BitsPerComponent"));
    if (!bits) return false;
    f->bitsPerComponent = *bits;
    QPDFObjectHandle cs = dict.getKey("/ColorSpace");
    if (cs.isArray() && cs.getArrayNItems() == 4 && cs.getArrayItem(0).isName() &&
        (cs.getArrayItem(0).getName() == "/Indexed" || cs.getArrayItem(0).getName() == "/I")) {
      std::optional<ColourKind> base = plainColour(cs.getArrayItem(1));
      std::optional<int> hival = intValue(cs.getArrayItem(2));
      if (!base || !hival || *base == ColourKind::kInk || *hival > 255) return false;
      f->colour = ColourKind::kIndexed;
      f->paletteBase = *base;
      f->hival = *hival;
      f->palette =
          paletteBytes(cs.getArrayItem(3), static_cast<size_t>(*hival + 1) * componentCount(*base));
    } else {
      std::optional<ColourKind> colour = plainColour(cs);
      if (!colour) return false;
      f->colour = *colour;
    }
  }
  QPDFObjectHandle decode = dict.getKey("/Decode");
  if (decode.isArray()) {
    for (QPDFObjectHandle& d : decode.getArrayAsVector()) {
      if (!d.isNumber()) return false;
      f->decode.push_back(d.getNumericValue());
    }
  }
  return true;
}

// The frame size and component count that JPEG data declares, and whether
// it has no more scans than we allow; nullopt for data that is no JPEG.
struct JPEGFrame {
  int width = 0;
  int height = 0;
  int components = 0;
};

std::optional<JPEGFrame> jpegFrame(std::string_view d) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(d[i]); };
  if (d.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return std::nullopt;
  size_t i = 2;
  std::optional<JPEGFrame> frame;
  while (!frame && i + 4 <= d.size()) {
    if (byte(i) != 0xFF) return std::nullopt;
    const unsigned marker = byte(i + 1);
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    const size_t len = (size_t{byte(i + 2)} << 8) | byte(i + 3);
    if (len < 2) return std::nullopt;
    const bool sof =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (len < 8 || i + 2 + len > d.size()) return std::nullopt;
      frame = JPEGFrame{(byte(i + 7) << 8) | byte(i + 8), (byte(i + 5) << 8) | byte(i + 6),
                        byte(i + 9)};
    }
    i += 2 + len;
  }
  if (!frame) return std::nullopt;
  // Entropy-coded data stuffs every 0xFF with a zero byte, so each FF DA
  // left is a start-of-scan marker.
  int scans = 0;
  for (size_t j = i; j + 1 < d.size(); ++j) {
    if (byte(j) == 0xFF && byte(j + 1) == 0xDA && ++scans > kMaxJPEGScans) return std::nullopt;
  }
  return frame;
}

// The CCITT filter's parameters: its /DecodeParms dictionary, or the one
// dictionary of an array. Numbers of the wrong type keep their defaults.
CCITTFaxParams ccittParams(QPDFObjectHandle dict) {
  QPDFObjectHandle parms = dict.getKey("/DecodeParms");
  if (parms.isArray() && parms.getArrayNItems() == 1) parms = parms.getArrayItem(0);
  CCITTFaxParams p;
  if (!parms.isDictionary()) return p;
  auto integer = [&](const char* key, int* out) {
    QPDFObjectHandle v = parms.getKey(key);
    // Beyond any size an image here may have: refused by the decoder.
    if (v.isInteger()) *out = static_cast<int>(std::clamp<long long>(v.getIntValue(), -1, 1 << 20));
  };
  auto flag = [&](const char* key, bool* out) {
    QPDFObjectHandle v = parms.getKey(key);
    if (v.isBool()) *out = v.getBoolValue();
  };
  integer("/K", &p.k);
  integer("/Columns", &p.columns);
  integer("/Rows", &p.rows);
  flag("/EncodedByteAlign", &p.encodedByteAlign);
  flag("/BlackIs1", &p.blackIs1);
  return p;
}

// The samples of a one-bit image stored as CCITT fax data, or nullopt.
std::optional<std::string> ccittSamples(QPDFObjectHandle image, const SampleFormat& f,
                                        const ImageLimits& limits) {
  if (f.bitsPerComponent != 1 || componentCount(f.colour) != 1) return std::nullopt;
  const CCITTFaxParams params = ccittParams(image.getDict());
  // Rows of another width would shift every row after the first.
  if (params.columns != f.width) return std::nullopt;
  BoundedSink raw(limits.maxStreamBytes, limits.maxStreamBytes);
  bool attempted = false;
  if (!image.pipeStreamData(&raw, &attempted, 0, qpdf_dl_none, true, false)) return std::nullopt;
  core::Result<std::string> samples = decodeCCITTFax(raw.data(), params, f.height);
  if (!samples.ok()) return std::nullopt;
  return std::move(samples).value();
}

// The decoded samples of `image`, or nullopt when it is skipped. Data
// that `doc` reads from the file's bytes itself (no filter, or Flate with
// no parameters) does not go through QPDF's decoder, whose set-up costs
// more than inflating a code's few hundred bytes.
std::optional<std::string> imageSamples(Document* doc, QPDFObjectHandle image,
                                        const SampleFormat& f, const ImageLimits& limits) {
  const size_t need = sampleBytes(f);
  if (need == 0) return std::nullopt;
  const Filters filters = classifyFilters(image.getDict());
  if (filters == Filters::kUnsupported) return std::nullopt;
  if (filters == Filters::kCCITT) return ccittSamples(image, f, limits);
  bool attempted = false;
  if (filters == Filters::kDCT) {
    BoundedSink raw(limits.maxStreamBytes, limits.maxStreamBytes);
    if (!image.pipeStreamData(&raw, &attempted, 0, qpdf_dl_none, true, false)) {
      return std::nullopt;
    }
    std::optional<JPEGFrame> frame = jpegFrame(raw.data());
    if (!frame || frame->width != f.width || frame->height != f.height ||
        frame->components != componentCount(f.colour) || f.bitsPerComponent != 8) {
      return std::nullopt;
    }
  }
  // Room for the stray bytes some producers leave after the last row;
  // far beyond that the data is not an image of this size, or a bomb.
  const size_t limit = need + need / 4 + 4096;
  if (std::string stored; filters == Filters::kGeneral && doc != nullptr &&
                          doc->readStoredStream(image, limit, &stored)) {
    if (stored.size() < need) return std::nullopt;
    stored.resize(need);
    return stored;
  }
  BoundedSink sink(need, limit);
  const qpdf_stream_decode_level_e level =
      filters == Filters::kDCT ? qpdf_dl_all : qpdf_dl_specialized;
  image.pipeStreamData(&sink, &attempted, 0, level, true, false);
  // Without an attempt QPDF hands over the stored bytes (a filter
  // parameter it does not know); a failure after the last row still
  // leaves every row whole.
  if (!attempted || !sink.complete()) return std::nullopt;
  return sink.data();
}

bool hasSize(QPDFObjectHandle dict, const ImageLimits& limits) {
  std::optional<int> width = intValue(dict.getKey("/Width"));
  std::optional<int> height = intValue(dict.getKey("/Height"));
  if (!width || !height) return false;
  const int lo = std::min(*width, *height);
  const int hi = std::max(*width, *height);
  if (lo < limits.minSide || hi > limits.maxSide) return false;
  if (limits.square && (hi - lo) * 8 > hi) return false;
  return static_cast<size_t>(lo) * static_cast<size_t>(hi) <= limits.maxPixels;
}

std::optional<GreyBitmap> decodeImage(Document* doc, QPDFObjectHandle image,
                                      const ImageLimits& limits) {
  QPDFObjectHandle dict = image.getDict();
  std::optional<int> width = intValue(dict.getKey("/Width"));
  std::optional<int> height = intValue(dict.getKey("/Height"));
  if (!width || !height || !hasSize(dict, limits)) return std::nullopt;
  QPDFObjectHandle length = dict.getKey("/Length");
  if (length.isInteger() && length.getIntValue() > static_cast<long long>(limits.maxStreamBytes)) {
    return std::nullopt;
  }
  SampleFormat format;
  if (!readFormat(dict, *width, *height, &format)) return std::nullopt;
  std::optional<std::string> samples = imageSamples(doc, image, format, limits);
  if (!samples) return std::nullopt;
  core::Result<GreyBitmap> bitmap = toGreyBitmap(format, *samples);
  if (!bitmap.ok()) return std::nullopt;
  // A soft mask of the same size decides where the image shows at all: a
  // code drawn as black samples with an alpha channel is only its mask.
  QPDFObjectHandle smask = dict.getKey("/SMask");
  if (smask.isStream()) {
    QPDFObjectHandle md = smask.getDict();
    SampleFormat alpha;
    alpha.width = *width;
    alpha.height = *height;
    std::optional<int> bits = intValue(md.getKey("/BitsPerComponent"));
    if (intValue(md.getKey("/Width")) != width || intValue(md.getKey("/Height")) != height ||
        !bits) {
      return std::nullopt;
    }
    alpha.bitsPerComponent = *bits;
    std::optional<std::string> alphaSamples = imageSamples(doc, smask, alpha, limits);
    if (!alphaSamples) return std::nullopt;
    core::Result<GreyBitmap> a = toGreyBitmap(alpha, *alphaSamples);
    if (!a.ok() || !applySoftMask(a.value(), &bitmap.value())) return std::nullopt;
  }
  return std::move(bitmap).value();
}

// Walks the image XObjects of one resource dictionary and, after them, those
// of its forms. Returns true once `visit` has asked to stop.
class ImageWalk {
 public:
  ImageWalk(Document* doc, const std::function<bool(const GreyBitmap&)>& visit,
            const ImageLimits& limits)
      : doc_(doc), visit_(visit), limits_(limits) {}

  bool walk(QPDFObjectHandle resources, int depth) {
    if (!resources.isDictionary() || depth > kMaxFormDepth) return false;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) return false;
    std::vector<QPDFObjectHandle> forms;
    for (const std::string& key : xobjects.getKeys()) {
      QPDFObjectHandle x = xobjects.getKey(key);
      if (!x.isStream() || !firstVisit(x)) continue;
      QPDFObjectHandle subtype = x.getDict().getKey("/Subtype");
      if (subtype.isNameAndEquals("/Form")) {
        forms.push_back(x);
      } else if (subtype.isNameAndEquals("/Image") && decoded_ < limits_.maxImages) {
        if (tryImage(x)) return true;
      }
    }
    for (QPDFObjectHandle& form : forms) {
      if (walk(form.getDict().getKey("/Resources"), depth + 1)) return true;
    }
    return false;
  }

 private:
  bool firstVisit(QPDFObjectHandle x) {
    return !x.isIndirect() || seen_.insert(x.getObjGen()).second;
  }

  bool tryImage(QPDFObjectHandle image) {
    std::optional<GreyBitmap> bitmap;
    try {
      if (!hasSize(image.getDict(), limits_)) return false;
      // Failed decodes count too: each may have cost a full inflate.
      ++decoded_;
      bitmap = decodeImage(doc_, image, limits_);
    } catch (const std::exception&) {
      // Damage in one image's objects skips that image only.
    }
    return bitmap && visit_(*bitmap);
  }

  Document* doc_;
  const std::function<bool(const GreyBitmap&)>& visit_;
  const ImageLimits& limits_;
  std::set<QPDFObjGen> seen_;
  size_t decoded_ = 0;
};

}  // namespace

bool visitPageImages(Document* doc, const PageRef& page,
                     const std::function<bool(const GreyBitmap&)>& visit,
                     const ImageLimits& limits) {
  ImageWalk walk(doc, visit, limits);
  return walk.walk(page.resources, 0);
}

core::Result<bool> visitFirstPageImages(const std::string& path,
                                        const std::function<bool(const GreyBitmap&)>& visit,
                                        const ImageLimits& limits) {
  std::string bytes;
  std::string problem = Document::readFile(path, &bytes);
  if (!problem.empty())
    return core::Result<bool>::Error("cannot read PDF: " + path + ": " + problem);
  auto fail = [&](const std::string& why) {
    return core::Result<bool>::Error("cannot read PDF: " + path + ": " + why);
  };
  try {
    Document doc(path, bytes);
    std::vector<PageRef> pages = doc.pages();
    if (pages.empty()) return false;
    return visitPageImages(&doc, pages.front(), visit, limits);
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password) return fail("encrypted with a password");
    return fail("damaged file: " + e.getMessageDetail());
  } catch (const std::exception& e) {
    return fail(std::string("damaged file: ") + e.what());
  } catch (...) {
    return fail("damaged file");
  }
}

core::Result<std::optional<GreyBitmap>> firstPageScan(const std::string& path) {
  std::optional<GreyBitmap> largest;
  const core::Result<bool> walked = visitFirstPageImages(
      path,
      [&largest](const GreyBitmap& b) {
        if (!largest || b.pixels.size() > largest->pixels.size()) largest = b;
        return false;
      },
      kScanImageLimits);
  if (!walked.ok()) return walked.status();
  return largest;
}

}  // namespace tallybox::pdf
