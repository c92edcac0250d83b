// CCITT fax data decoded as the PDF filter defines it: every coding the
// filter's parameters name, against data made by libtiff's encoder, and the
// exact errors for data the decoder refuses.
#include "pdf/ccitt_fax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fax_encoder.h"

namespace tallybox::pdf {
namespace {

using testing::encodeFax;

// Runs of every length class: short, a make-up code (over 64), a row all
// white, a row all black, and rows that differ a little from the one above
// (the two-dimensional codes' vertical modes).
std::vector<std::string> pattern() {
  const int width = 150;
  std::vector<std::string> rows;
  rows.push_back(std::string(width, '.'));
  rows.push_back(std::string(width, '#'));
  for (int y = 0; y < 10; ++y) {
    std::string row(width, '.');
    for (int x = 0; x < width; ++x) {
      if ((x / (3 + y)) % 2 == 1 || (x > 70 && x < 70 + 9 * y)) row[x] = '#';
    }
    rows.push_back(row);
  }
  return rows;
}

// The decoded rows as '#' (black) and '.' text, reading 0 bits as black
// unless `blackIs1`.
std::vector<std::string> unpack(const std::string& data, int width, bool blackIs1) {
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  std::vector<std::string> rows;
  for (size_t at = 0; at + rowBytes <= data.size(); at += rowBytes) {
    std::string row;
    for (int x = 0; x < width; ++x) {
      const bool one = (static_cast<unsigned char>(data[at + x / 8]) >> (7 - x % 8)) & 1;
      row += one == blackIs1 ? '#' : '.';
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(CCITTFaxTest, DecodesEveryCodingTheFilterNames) {
  const std::vector<std::string> rows = pattern();
  struct Case {
    const char* name;
    std::string data;
    CCITTFaxParams params;
  };
  const int w = static_cast<int>(rows[0].size());
  const std::vector<Case> cases = {
      {"Group 4", encodeFax(rows, COMPRESSION_CCITTFAX4), {-1, w}},
      {"Group 4, black is 1", encodeFax(rows, COMPRESSION_CCITTFAX4), {-1, w, 0, false, true}},
      {"Group 3 one-dimensional with end-of-line codes",
       encodeFax(rows, COMPRESSION_CCITTFAX3),
       {0, w}},
      {"Group 3 with end-of-line codes ending on bytes",
       encodeFax(rows, COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS),
       {0, w, 0, true}},
      {"Group 3 mixed with end-of-line codes",
       encodeFax(rows, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING),
       {4, w}},
      {"Group 3 one-dimensional, rows back to back",
       encodeFax(rows, COMPRESSION_CCITTFAX3, 0, FAXMODE_NORTC | FAXMODE_NOEOL),
       {0, w}},
      {"Group 3 one-dimensional, rows aligned to bytes",
       encodeFax(rows, COMPRESSION_CCITTRLE),
       {0, w, 0, true}},
      {"Rows given",
       encodeFax(rows, COMPRESSION_CCITTFAX4),
       {-1, w, static_cast<int>(rows.size())}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.data.empty());
    core::Result<std::string> got = decodeCCITTFax(c.data, c.params, static_cast<int>(rows.size()));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(unpack(got.value(), w, c.params.blackIs1), rows);
  }
}

// Group 4 data that ends early gives the rows it holds and white after
// them, as libtiff reads a strip that ends badly.
TEST(CCITTFaxTest, Group4DataCutShortEndsInWhiteRows) {
  const std::vector<std::string> rows = pattern();
  const std::string g4 = encodeFax(rows, COMPRESSION_CCITTFAX4);
  const CCITTFaxParams params{-1, static_cast<int>(rows[0].size())};
  core::Result<std::string> got =
      decodeCCITTFax(g4.substr(0, g4.size() / 3), params, static_cast<int>(rows.size()));
  ASSERT_TRUE(got.ok()) << got.error();
  const std::vector<std::string> decoded = unpack(got.value(), params.columns, false);
  ASSERT_EQ(decoded.size(), rows.size());
  EXPECT_EQ(decoded[2], rows[2]);
  EXPECT_EQ(decoded.back(), std::string(rows[0].size(), '.'));
}

// /Rows smaller than the image decodes only those rows: the image is then
// short of data, which its caller refuses.
TEST(CCITTFaxTest, RowsParameterBelowTheHeightDecodesThatMany) {
  const std::vector<std::string> rows = pattern();
  CCITTFaxParams params{-1, static_cast<int>(rows[0].size()), 5};
  core::Result<std::string> got =
      decodeCCITTFax(encodeFax(rows, COMPRESSION_CCITTFAX4), params, static_cast<int>(rows.size()));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(unpack(got.value(), params.columns, false),
            std::vector<std::string>(rows.begin(), rows.begin() + 5));
}

TEST(CCITTFaxTest, RefusedDataGivesItsError) {
  const std::vector<std::string> rows = pattern();
  const int w = static_cast<int>(rows[0].size());
  const std::string g4 = encodeFax(rows, COMPRESSION_CCITTFAX4);
  struct Case {
    const char* name;
    std::string data;
    CCITTFaxParams params;
    int rows;
    std::string error;  // the whole error, or its start when it ends in ':'
  };
  const std::vector<Case> cases = {
      {"no columns", g4, {-1, 0}, 12, "bad CCITT parameters: 0 columns, 12 rows"},
      {"too many columns", g4, {-1, 4097}, 12, "bad CCITT parameters: 4097 columns, 12 rows"},
      {"too many rows", g4, {-1, w}, 5000, "bad CCITT parameters: 150 columns, 5000 rows"},
      {"Group 4 aligned to bytes",
       g4,
       {-1, w, 0, true},
       12,
       "unsupported CCITT data: Group 4 aligned to bytes"},
      {"mixed Group 3 without end-of-line codes",
       g4,
       {1, w},
       12,
       "unsupported CCITT data: mixed Group 3 without end-of-line codes"},
      {"no data", "", {-1, w}, 12, "damaged CCITT data:"},
      {"Group 3 data with a bad code",
       std::string(1, '\0') + "\x10" + std::string(40, '\xff'),
       {0, w},
       12,
       "damaged CCITT data:"},
      {"Group 3 data cut short",
       encodeFax(rows, COMPRESSION_CCITTFAX3).substr(0, 40),
       {0, w},
       12,
       "damaged CCITT data:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::Result<std::string> got = decodeCCITTFax(c.data, c.params, c.rows);
    ASSERT_FALSE(got.ok());
    if (c.error.back() == ':') {
      EXPECT_EQ(got.error().substr(0, c.error.size()), c.error) << got.error();
    } else {
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace tallybox::pdf
