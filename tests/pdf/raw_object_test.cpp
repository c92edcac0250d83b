#include "pdf/raw_object.h"

#include <string>

#include <gtest/gtest.h>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>

#include "test_pdf.h"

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

std::string deflated(const std::string& data) {
  std::string packed;
  Pl_String sink("packed", nullptr, packed);
  Pl_Flate deflate("deflate", &sink, Pl_Flate::a_deflate);
  deflate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  deflate.finish();
  return packed;
}

// Streams RawObjects decodes itself, and those it leaves to QPDF; what it
// decodes, QPDF decodes alike.
TEST(RawObject, StreamData) {
  const std::string text = "BT /F1 9 Tf (x) Tj ET";
  const std::string packed = deflated(text);
  const std::string n = std::to_string(packed.size());
  const std::string flate = "/Filter /FlateDecode";
  struct Case {
    std::string name;
    std::string head;  // the dictionary and the stream keyword with its end of line
    std::string data;
    size_t limit;
    bool read;
  };
  const Case cases[] = {
      {"plain", "<< /Length 21 >>\nstream\n", text, 1024, true},
      {"flate", "<< /Length " + n + " " + flate + " >>\nstream\n", packed, 1024, true},
      {"flate in an array", "<< /Length " + n + " /Filter [/FlateDecode] >>\nstream\r\n", packed,
       1024, true},
      {"indirect length", "<< /Length 1 0 R " + flate + " >>\nstream\n", packed, 1024, true},
      {"exactly at the limit", "<< /Length " + n + " " + flate + " >>\nstream\n", packed, 21, true},
      {"over the limit", "<< /Length " + n + " " + flate + " >>\nstream\n", packed, 20, false},
      {"carriage return alone", "<< /Length 21 >>\nstream\r", text, 1024, false},
      {"length too short", "<< /Length 20 >>\nstream\n", text, 1024, false},
      {"length too long", "<< /Length 23 >>\nstream\n", text, 1024, false},
      {"no length", "<< >>\nstream\n", text, 1024, false},
      {"parameters",
       "<< /Length " + n + " " + flate + " /DecodeParms << /Predictor 1 >> >>\nstream\n", packed,
       1024, false},
      {"two filters", "<< /Length " + n + " /Filter [/FlateDecode /FlateDecode] >>\nstream\n",
       packed, 1024, false},
      {"other filter", "<< /Length 21 /Filter /ASCIIHexDecode >>\nstream\n", text, 1024, false},
      {"no checksum",
       "<< /Length " + std::to_string(packed.size() - 4) + " " + flate + " >>\nstream\n",
       packed.substr(0, packed.size() - 4), 1024, false},
      {"damaged", "<< /Length 21 " + flate + " >>\nstream\n", text, 1024, false},
  };
  for (const Case& c : cases) {
    testing::PDFBuilder b;
    const int length = b.add(n);
    const int stream = b.add(c.head + c.data + "\nendstream");
    const int catalog = b.add("<< /Type /Catalog >>");
    const std::string bytes = b.build(catalog);
    QPDF qpdf;
    qpdf.setSuppressWarnings(true);
    qpdf.processMemoryFile(c.name.c_str(), bytes.data(), bytes.size());
    RawObjects raw(&qpdf, bytes);
    ASSERT_EQ(length, 1);
    std::string out;
    EXPECT_EQ(raw.streamData(QPDFObjGen(stream, 0), c.limit, &out), c.read) << c.name;
    if (!c.read) continue;
    EXPECT_EQ(out, text) << c.name;
    std::shared_ptr<Buffer> viaQPDF = qpdf.getObject(stream, 0).getStreamData(qpdf_dl_generalized);
    EXPECT_EQ(out,
              std::string(reinterpret_cast<const char*>(viaQPDF->getBuffer()), viaQPDF->getSize()))
        << c.name;
  }
}

}  // namespace
}  // namespace tallybox::pdf
