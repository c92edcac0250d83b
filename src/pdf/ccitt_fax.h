// CCITT fax data of a PDF image (the CCITTFaxDecode filter), decoded by
// libtiff's fax codec: the data, as stored, becomes the one strip of a TIFF
// held in memory whose tags say what the filter's parameters say. Group 4,
// Group 3 one-dimensional and Group 3 mixed data are read, with or without
// end-of-line codes (found in the data itself, as the filter must accept
// them either way), rows aligned to bytes or not; Group 4 rows aligned to
// bytes and mixed Group 3 rows without end-of-line codes are not, as the
// codec has no such mode. Pure and thread-safe; no I/O.
#ifndef TALLYBOX_PDF_CCITT_FAX_H_
#define TALLYBOX_PDF_CCITT_FAX_H_

#include <string>
#include <string_view>

#include "core/result.h"

namespace tallybox::pdf {

// The filter's parameters (its /DecodeParms), with the PDF defaults.
struct CCITTFaxParams {
  int k = 0;  // < 0 Group 4; 0 Group 3 one-dimensional; > 0 Group 3 mixed
  int columns = 1728;
  int rows = 0;  // 0: not given
  bool encodedByteAlign = false;
  bool blackIs1 = false;
};

// Columns and rows above this are refused, as for every image here.
inline constexpr int kMaxFaxSide = 4096;

// The first `rows` rows of `data` as the filter gives them: each row
// `columns` bits, most significant first, padded to a byte; 0 bits are
// black unless blackIs1. `rows` is the image's height; with params.rows
// given and smaller, only that many rows are decoded (the result is short).
// Errors: "bad CCITT parameters: ..." (a side below 1 or above
// kMaxFaxSide), "unsupported CCITT data: ..." (the cases above),
// "damaged CCITT data: <libtiff's message>" (data that ends early or holds
// an invalid code). Never throws.
core::Result<std::string> decodeCCITTFax(std::string_view data, const CCITTFaxParams& params,
                                         int rows);

}  // namespace tallybox::pdf

#endif  // TALLYBOX_PDF_CCITT_FAX_H_
