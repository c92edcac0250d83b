#include "pdf/content_parser.h"

#include <string>

#include <gtest/gtest.h>

namespace tallybox::pdf {
namespace {

// Each operator as "op(operands)", operands written back in a short form.
std::string describe(const Operand& o) {
  switch (o.kind) {
    case Operand::Kind::kNumber: {
      std::string n = std::to_string(o.number);
      n.erase(n.find_last_not_of('0') + 1);
      if (n.back() == '.') n.pop_back();
      return n;
    }
    case Operand::Kind::kString:
      return std::string("(").append(o.text).append(")");  // GCC 12 -Wrestrict
    case Operand::Kind::kName:
      return std::string("/").append(o.text);
    case Operand::Kind::kArray: {
      std::string s = "[";
      for (const Operand& i : o.items) s += describe(i) + " ";
      return s + "]";
    }
    default:
      return "?";
  }
}

std::string parse(std::string_view data) {
  ContentParser p(data);
  std::string_view op;
  Span<const Operand> args;
  std::string out;
  while (p.next(&op, &args)) {
    out += std::string(op) + "(";
    for (const Operand& a : args) out += describe(a) + ",";
    out += ") ";
  }
  return out;
}

TEST(ContentParser, Tokens) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"1 -2.5 .5 +3 -.25 cm", "cm(1,-2.5,0.5,3,-0.25,) "},
      {"1.2.3 --4 x", "x(1.2,4,) "},  // lenient numbers
      {"/F#31 12 Tf /A#2 Do", "Tf(/F1,12,) Do(/A#2,) "},
      {"(a\\nb\\t\\061\\0611) Tj", "Tj((a\nb\t111),) "},
      {"(line\r\nend\\\r\njoined) Tj", "Tj((line\nendjoined),) "},
      {"<41 4 2> Tj <> Tj <414> Tj", "Tj((AB),) Tj((),) Tj((A@),) "},
      {"[(a) -1 [(b)] <<\n/K [1 2] >> ] TJ", "TJ([(a) -1 [(b) ] ? ],) "},
      // Decoded strings and names of one operator, each still intact.
      {"/N#41 [<41> (a\\061) <42 43>] (\\062) TJ", "TJ(/NA,[(A) (a1) (BC) ],(2),) "},
      {"/P <</MCID 3>> BDC EMC", "BDC(/P,?,) EMC() "},
      {"true false null 5 x", "x(?,?,?,5,) "},
      {"% comment (x) Tj\nQ%\rq", "Q() q() "},
      {"(unterminated Tj", ""},
      {"[(open array) Tj", ""},
      {"] >> ) { } T*", ")() {() }() T*() "},
      {"BI /W 1 /H 1 ID \xFF EI Q", "BI() Q() "},
      {"BI /W 1 /H 1 ID \x01"
       "EI\x02\x03 EI x",
       "BI() x() "},
      {"BI /W 1 ID no end", "BI() "},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.in), c.want) << c.in;
}

TEST(ContentParser, AbsurdInputsStayBounded) {
  // Operands without an operator are dropped past the cap.
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "1 ";
  many += "Tj";
  ContentParser p(many);
  std::string_view op;
  Span<const Operand> args;
  ASSERT_TRUE(p.next(&op, &args));
  EXPECT_LT(args.size(), ContentParser::kMaxOperands + 1);

  // Deep nesting is read through without recursing past the cap.
  std::string deep(200000, '[');
  deep += " x";
  EXPECT_EQ(parse(deep), "");
  std::string deepClosed = std::string(100, '[') + std::string(100, ']') + " T*";
  EXPECT_EQ(parse(deepClosed).substr(0, 3), "T*(");
}

}  // namespace
}  // namespace tallybox::pdf
