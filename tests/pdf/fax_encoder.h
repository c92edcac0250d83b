// CCITT fax data made by libtiff's own fax encoder, for tests: rows of '#'
// (black) and '.' (white) become the one strip of a TIFF written in memory,
// whose raw bytes are read back. What the encoder's options give is what a
// producer writing with libtiff stores in a PDF.
#ifndef TALLYBOX_TESTS_PDF_FAX_ENCODER_H_
#define TALLYBOX_TESTS_PDF_FAX_ENCODER_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <tiffio.h>

namespace tallybox::pdf::testing {

struct FaxBuffer {
  std::string bytes;
  uint64_t pos = 0;
};

inline tsize_t faxRead(thandle_t h, tdata_t buf, tsize_t size) {
  auto* f = static_cast<FaxBuffer*>(h);
  const size_t n =
      f->pos >= f->bytes.size() ? 0 : std::min(static_cast<size_t>(size), f->bytes.size() - f->pos);
  std::memcpy(buf, f->bytes.data() + f->pos, n);
  f->pos += n;
  return static_cast<tsize_t>(n);
}

inline tsize_t faxWrite(thandle_t h, tdata_t buf, tsize_t size) {
  auto* f = static_cast<FaxBuffer*>(h);
  if (f->bytes.size() < f->pos + size) f->bytes.resize(f->pos + size);
  std::memcpy(f->bytes.data() + f->pos, buf, static_cast<size_t>(size));
  f->pos += size;
  return size;
}

inline toff_t faxSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<FaxBuffer*>(h);
  f->pos = (whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->bytes.size() : 0) + off;
  return f->pos;
}

inline int faxClose(thandle_t) { return 0; }
inline toff_t faxSize(thandle_t h) { return static_cast<FaxBuffer*>(h)->bytes.size(); }
inline int faxMap(thandle_t, tdata_t*, toff_t*) { return 0; }
inline void faxUnmap(thandle_t, tdata_t, toff_t) {}

inline TIFF* openFaxBuffer(FaxBuffer* buffer, const char* mode) {
  buffer->pos = 0;
  return TIFFClientOpen("fax test", mode, buffer, faxRead, faxWrite, faxSeek, faxClose, faxSize,
                        faxMap, faxUnmap);
}

// The rows encoded with `compression` (COMPRESSION_CCITTRLE, _CCITTFAX3,
// _CCITTFAX4), the Group 3 options, and the fax mode (-1 for libtiff's
// default). Empty when libtiff fails.
inline std::string encodeFax(const std::vector<std::string>& rows, int compression,
                             uint32_t group3Options = 0, int faxMode = -1) {
  const uint32_t width = static_cast<uint32_t>(rows.at(0).size());
  const size_t rowBytes = (width + 7) / 8;
  std::string packed(rowBytes * rows.size(), '\0');
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < width; ++x) {
      if (rows[y][x] == '#') packed[y * rowBytes + x / 8] |= static_cast<char>(0x80 >> (x % 8));
    }
  }
  FaxBuffer buffer;
  TIFF* out = openFaxBuffer(&buffer, "w");
  if (out == nullptr) return "";
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rows.size()));
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rows.size()));
  TIFFSetField(out, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(out, TIFFTAG_GROUP3OPTIONS, group3Options);
  if (faxMode >= 0) TIFFSetField(out, TIFFTAG_FAXMODE, faxMode);
  const bool written =
      TIFFWriteEncodedStrip(out, 0, packed.data(), static_cast<tmsize_t>(packed.size())) >= 0;
  TIFFClose(out);
  if (!written) return "";
  TIFF* in = openFaxBuffer(&buffer, "r");
  if (in == nullptr) return "";
  uint64_t* counts = nullptr;
  std::string raw;
  if (TIFFGetField(in, TIFFTAG_STRIPBYTECOUNTS, &counts) && counts != nullptr) {
    raw.resize(counts[0]);
    if (TIFFReadRawStrip(in, 0, raw.data(), static_cast<tmsize_t>(raw.size())) < 0) raw.clear();
  }
  TIFFClose(in);
  return raw;
}

}  // namespace tallybox::pdf::testing

#endif  // TALLYBOX_TESTS_PDF_FAX_ENCODER_H_
