#include "invoice/invoice_word.h"

#include <gtest/gtest.h>

namespace tallybox::invoice {
namespace {

TEST(InvoiceWordTest, ChineseWordOrInvoiceInAnyLetterCase) {
  struct Case {
    const char* text;
    bool want;
  } const cases[] = {
      {"电子发票（普通发票）", true},
      {"INVOICE", true},
      {"Tax Invoice No. 1", true},
      {"iNvOiCe", true},
      {"INVO\xC4\xB0"
       "CE",
       true},  // U+0130 lower-cases to "i"
      {"invoic e", false},
      {"发 票", false},           // the test runs before any cleaning
      {"ＩＮＶＯＩＣＥ", false},  // full-width letters lower-case to full-width
      {"inv\xff"
       "oice",
       false},
      {"receipt", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(mentionsInvoice(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace tallybox::invoice
