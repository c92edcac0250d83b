#include "pdf/ccitt_fax.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include <tiffio.h>

namespace tallybox::pdf {
namespace {

// Far above what a strip of kMaxFaxSide x kMaxFaxSide pixels needs.
constexpr tmsize_t kMaxTIFFAllocation = tmsize_t{64} << 20;

// The TIFF file libtiff reads: our bytes, read-only.
struct MemoryFile {
  std::string bytes;
  uint64_t pos = 0;
};

tsize_t readProc(thandle_t h, tdata_t buf, tsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  if (size <= 0 || f->pos >= f->bytes.size()) return 0;
  const size_t n = std::min(static_cast<size_t>(size), f->bytes.size() - f->pos);
  std::memcpy(buf, f->bytes.data() + f->pos, n);
  f->pos += n;
  return static_cast<tsize_t>(n);
}

tsize_t writeProc(thandle_t, tdata_t, tsize_t) { return -1; }

toff_t seekProc(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = f->pos;
  if (whence == SEEK_END) base = f->bytes.size();
  if (off > UINT64_MAX - base) return static_cast<toff_t>(-1);
  f->pos = base + off;
  return f->pos;
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
int mapProc(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmapProc(thandle_t, tdata_t, toff_t) {}

// Keeps libtiff's first error for our message; warnings are dropped.
// Returning 1 keeps the process-wide handlers (stderr) out of it.
int keepError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* message = static_cast<std::string*>(user);
  if (!message->empty()) return 1;
  char text[256];
  std::vsnprintf(text, sizeof text, fmt, ap);
  *message = std::string(module != nullptr ? module : "libtiff") + ": " + text;
  return 1;
}

int dropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TIFFCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// Whether the data starts with an end-of-line code: eleven or more 0 bits,
// then a 1 (no run-length code has more than seven 0 bits in front).
bool startsWithEndOfLine(std::string_view data) {
  int zeros = 0;
  for (unsigned char byte : data) {
    for (int bit = 7; bit >= 0; --bit) {
      if ((byte >> bit) & 1) return zeros >= 11;
      ++zeros;
    }
    if (zeros > 64) return false;
  }
  return false;
}

void put16(std::string* out, unsigned v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string* out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// A little-endian TIFF of one directory and one strip holding `data`.
std::string tiffFile(std::string_view data, uint32_t columns, uint32_t rows, unsigned compression,
                     uint32_t t4Options) {
  struct Entry {
    unsigned tag;
    unsigned type;  // 3 SHORT, 4 LONG
    uint32_t value;
  };
  std::vector<Entry> entries = {
      {TIFFTAG_IMAGEWIDTH, 4, columns},
      {TIFFTAG_IMAGELENGTH, 4, rows},
      {TIFFTAG_BITSPERSAMPLE, 3, 1},
      {TIFFTAG_COMPRESSION, 3, compression},
      {TIFFTAG_PHOTOMETRIC, 3, PHOTOMETRIC_MINISWHITE},
      {TIFFTAG_FILLORDER, 3, FILLORDER_MSB2LSB},
      {TIFFTAG_STRIPOFFSETS, 4, 0},  // set below
      {TIFFTAG_SAMPLESPERPIXEL, 3, 1},
      {TIFFTAG_ROWSPERSTRIP, 4, rows},
      {TIFFTAG_STRIPBYTECOUNTS, 4, static_cast<uint32_t>(data.size())},
  };
  if (compression == COMPRESSION_CCITTFAX3)
    entries.push_back({TIFFTAG_GROUP3OPTIONS, 4, t4Options});
  const uint32_t dataOffset = static_cast<uint32_t>(8 + 2 + entries.size() * 12 + 4);
  entries[6].value = dataOffset;
  std::string out = "II";
  put16(&out, 42);
  put32(&out, 8);
  put16(&out, static_cast<unsigned>(entries.size()));
  for (const Entry& e : entries) {
    put16(&out, e.tag);
    put16(&out, e.type);
    put32(&out, 1);
    if (e.type == 3) {
      put16(&out, e.value);
      put16(&out, 0);
    } else {
      put32(&out, e.value);
    }
  }
  put32(&out, 0);  // no next directory
  out.append(data);
  return out;
}

core::Result<std::string> fail(const std::string& why) {
  return core::Result<std::string>::Error(why);
}

}  // namespace

core::Result<std::string> decodeCCITTFax(std::string_view data, const CCITTFaxParams& params,
                                         int rows) {
  const int height = params.rows > 0 ? std::min(params.rows, rows) : rows;
  if (params.columns < 1 || params.columns > kMaxFaxSide || height < 1 || height > kMaxFaxSide) {
    return fail("bad CCITT parameters: " + std::to_string(params.columns) + " columns, " +
                std::to_string(height) + " rows");
  }
  if (data.size() > UINT32_MAX / 2) return fail("bad CCITT parameters: data too large");
  unsigned compression = COMPRESSION_CCITTFAX4;
  uint32_t t4Options = 0;
  int faxMode = FAXMODE_CLASSIC;
  const bool endOfLines = startsWithEndOfLine(data);
  if (params.k < 0) {
    if (params.encodedByteAlign) return fail("unsupported CCITT data: Group 4 aligned to bytes");
  } else if (endOfLines) {
    // Fill bits before each end-of-line code are skipped by the codec's
    // search for the code, so byte alignment needs nothing more.
    compression = COMPRESSION_CCITTFAX3;
    t4Options = params.k > 0 ? GROUP3OPT_2DENCODING : 0;
  } else if (params.k == 0) {
    // One-dimensional rows back to back: TIFF's Modified Huffman scheme.
    compression = COMPRESSION_CCITTRLE;
    faxMode = FAXMODE_NORTC | FAXMODE_NOEOL | (params.encodedByteAlign ? FAXMODE_BYTEALIGN : 0);
  } else {
    return fail("unsupported CCITT data: mixed Group 3 without end-of-line codes");
  }
  try {
    MemoryFile file{tiffFile(data, static_cast<uint32_t>(params.columns),
                             static_cast<uint32_t>(height), compression, t4Options),
                    0};
    std::string error;
    const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) throw std::bad_alloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxTIFFAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keepError, &error);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), dropWarning, nullptr);
    const std::unique_ptr<TIFF, TIFFCloser> tiff(
        TIFFClientOpenExt("CCITT image", "rm", &file, readProc, writeProc, seekProc, closeProc,
                          sizeProc, mapProc, unmapProc, options.get()));
    if (!tiff) return fail("damaged CCITT data: " + (error.empty() ? "not opened" : error));
    if (faxMode != FAXMODE_CLASSIC) TIFFSetField(tiff.get(), TIFFTAG_FAXMODE, faxMode);
    const size_t rowBytes = (static_cast<size_t>(params.columns) + 7) / 8;
    std::string out(rowBytes * static_cast<size_t>(height), '\0');
    if (TIFFReadEncodedStrip(tiff.get(), 0, out.data(), static_cast<tmsize_t>(out.size())) !=
        static_cast<tmsize_t>(out.size())) {
      return fail("damaged CCITT data: " + (error.empty() ? "rows missing" : error));
    }
    // The codec sets a bit for black; the filter does so only with BlackIs1.
    if (!params.blackIs1) {
      for (char& c : out) c = static_cast<char>(~c);
    }
    return out;
  } catch (const std::exception&) {
    return fail("damaged CCITT data: out of memory");
  }
}

}  // namespace tallybox::pdf
