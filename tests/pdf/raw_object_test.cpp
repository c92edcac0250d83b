#include "pdf/raw_object.h"

#include <string>

#include <gtest/gtest.h>

namespace tallybox::pdf {
namespace {

// The value written back in a short form, "!" when it was not read.
std::string describe(const RawValue& v) {
  switch (v.kind) {
    case RawValue::Kind::kNull:
      return "null";
    case RawValue::Kind::kBool:
      return v.number != 0 ? "true" : "false";
    case RawValue::Kind::kNumber: {
      if (!v.integer) return "~" + v.text;  // a real: its token, as QPDF keeps it
      std::string n = std::to_string(v.number);
      n.erase(n.find_last_not_of('0') + 1);
      if (n.back() == '.') n.pop_back();
      return n;
    }
    case RawValue::Kind::kName:
      return "/" + v.text;
    case RawValue::Kind::kString:
      return "(" + v.text + ")";
    case RawValue::Kind::kRef:
      return v.ref.unparse(' ') + " R";
    case RawValue::Kind::kArray:
    case RawValue::Kind::kDict: {
      std::string s = v.kind == RawValue::Kind::kArray ? "[" : "<<";
      for (const RawValue& i : v.items) s += describe(i) + " ";
      return s + (v.kind == RawValue::Kind::kArray ? "]" : ">>");
    }
  }
  return "?";
}

std::string parse(const std::string& body) {
  auto v = parseRawObjectBody(body);
  return v ? describe(*v) : "!";
}

TEST(RawObject, ReadsWellFormedObjects) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {" << /DW 1000 /W [ 1 [ 300 -2.5 ] 5 9 .5 ] >>\nendobj",
       "<</DW 1000 /W [1 [300 ~-2.5 ] 5 9 ~.5 ] >>"},
      {"<</FontDescriptor 7 0 R/A[1 0 R 2 3]>> endobj",
       "<</FontDescriptor 7 0 R /A [1 0 R 2 3 ] >>"},
      {"<< /S (Adobe) /H <4742 31> /N null /B true >> endobj",
       "<</S (Adobe) /H (GB1) /N null /B true >>"},
      {"<< /P (a(b)c) >>endobj", "<</P (a(b)c) >>"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.in), c.want) << c.in;
}

TEST(RawObject, DeclinesWhatQPDFMightReadOtherwise) {
  const std::string cases[] = {
      "<< /A 1 >>",                                             // no endobj
      "<< /A 1 >> stream\nx\nendstream endobj",                 // a stream
      "<< /A 1 % note\n>> endobj",                              // comment
      "<< /A (x\\)) >> endobj",                                 // escape
      "<< /A#20B 1 >> endobj",                                  // # in a name
      "<< /A 1 /A 2 >> endobj",                                 // key twice
      "<< /A >> endobj",                                        // key without value
      "<< 1 2 >> endobj",                                       // key not a name
      "<< /A <414> >> endobj",                                  // odd hex digits
      "<< /A 1.2.3 >> endobj",                                  // malformed number
      "<< /A 12345678901 >> endobj",                            // integer QPDF may not hold
      "<< /A foo >> endobj",                                    // unknown keyword
      "<< /A 0 0 R >> endobj",                                  // object 0
      "<< /A [1 2 >> endobj",                                   // unclosed array
      std::string(40, '[') + std::string(40, ']') + " endobj",  // too deep
  };
  for (const std::string& c : cases) EXPECT_EQ(parse(c), "!") << c;
}

}  // namespace
}  // namespace tallybox::pdf
