#include "ofd/document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ofd/invoice_xml.h"
#include "ofd/package.h"
#include "zip_builder.h"

namespace tallybox::ofd {
namespace {

namespace fs = std::filesystem;
using testing::Parts;
using testing::zipBytes;

const fs::path kFixtures = fs::path(TALLYBOX_SOURCE_DIR) / "tests" / "fixtures" / "ofd";

std::string fixture(const std::string& name) {
  std::ifstream in(kFixtures / name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const char* const kOFD =
    "<ofd:OFD xmlns:ofd='http://www.ofdspec.org/2016'><ofd:DocBody><ofd:DocInfo>"
    "<ofd:CustomDatas><ofd:CustomData Name='发票号码'> 123 </ofd:CustomData></ofd:CustomDatas>"
    "</ofd:DocInfo><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>";

std::string documentXML(const std::string& extra, const std::string& pageLoc = "Pages/P0.xml") {
  return "<ofd:Document xmlns:ofd='http://www.ofdspec.org/2016'><ofd:CommonData>"
         "<ofd:TemplatePage ID='1' BaseLoc='/Doc_0/Tpls/T.xml'/></ofd:CommonData><ofd:Pages>"
         "<ofd:Page ID='2' BaseLoc='" +
         pageLoc + "'/></ofd:Pages>" + extra + "</ofd:Document>";
}

std::string pageXML(const std::string& objects, const std::string& tpl = "1") {
  return "<ofd:Page xmlns:ofd='http://www.ofdspec.org/2016'><ofd:Template TemplateID='" + tpl +
         "'/><ofd:Content><ofd:Layer>" + objects + "</ofd:Layer></ofd:Content></ofd:Page>";
}

std::string text(int id, const std::string& boundary, const std::string& s,
                 const std::string& more = "") {
  return "<ofd:TextObject ID='" + std::to_string(id) + "' Boundary='" + boundary + "' Size='3' " +
         more + "><ofd:TextCode X='0' Y='3'>" + s + "</ofd:TextCode></ofd:TextObject>";
}

// A document: a template label, page values (one through a CTM, one code
// continuing where the previous one's deltas end), tags and CustomData.
Parts sampleParts() {
  return {
      {"OFD.xml", kOFD},
      {"Doc_0/Document.xml", documentXML("<ofd:CustomTags>Tags/Index.xml</ofd:CustomTags>")},
      {"Doc_0/Tpls/T.xml", pageXML(text(5, "10 10 30 5", "号码："), "")},
      {"Doc_0/Pages/P0.xml", pageXML(text(7, "40 60 30 5", "卖方") +
                                     "<ofd:TextObject ID='8' Boundary='40 9.5 60 5' Size='3'>"
                                     "<ofd:TextCode X='0' Y='3' DeltaX='g 2 1'>123</ofd:TextCode>"
                                     "<ofd:TextCode>45</ofd:TextCode></ofd:TextObject>" +
                                     text(9, "200 60 30 5", "¥", "CTM='0.5 0 0 0.5 -170 1.5'"))},
      {"Doc_0/Tags/Index.xml",
       "<CustomTags><CustomTag><FileLoc>../Tags/./Tag.xml</FileLoc></CustomTag></CustomTags>"},
      {"Doc_0/Tags/Tag.xml",
       "<r><InvoiceNo><ObjectRef>8</ObjectRef></InvoiceNo><Seller><SellerName><ObjectRef>9"
       "</ObjectRef><ObjectRef>7</ObjectRef></SellerName></Seller></r>"},
  };
}

TEST(ReadOFDTest, TextInBothOrdersTagsAndCustomData) {
  core::Result<Document> doc = readOFD(zipBytes(sampleParts()));
  ASSERT_TRUE(doc.ok()) << doc.error();
  // Template first in content order; by place, the label and the number
  // share a line and the CTM puts the yuan sign (page x 30) before 卖方.
  EXPECT_EQ(doc.value().contentOrder, "\n号码：\n卖方\n12345\n¥");
  EXPECT_EQ(doc.value().readingOrder, "号码： 123 45\n¥ 卖方");
  ASSERT_EQ(doc.value().tags.size(), 2u);
  EXPECT_EQ(doc.value().tags[0], (std::pair<std::string, std::string>{"InvoiceNo", "12345"}));
  EXPECT_EQ(doc.value().tags[1], (std::pair<std::string, std::string>{"SellerName", "¥卖方"}));
  ASSERT_EQ(doc.value().customData.size(), 1u);
  EXPECT_EQ(doc.value().customData[0].second, "123");
}

// Every way a package can be broken, with the exact error.
TEST(ReadOFDTest, MalformedPackagesAreErrors) {
  const auto with = [](const std::string& part, const std::string& content) {
    Parts parts = sampleParts();
    bool replaced = false;
    for (auto& [name, data] : parts) {
      if (name == part) {
        data = content;
        replaced = true;
      }
    }
    if (!replaced) parts.emplace_back(part, content);
    return zipBytes(parts);
  };
  const auto without = [](const std::string& part) {
    Parts parts;
    for (const auto& p : sampleParts()) {
      if (p.first != part) parts.push_back(p);
    }
    return zipBytes(parts);
  };
  const struct {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"empty", "", "missing part OFD.xml"},
      {"not a zip", "%PDF-1.7", "not an OFD package: Not a zip archive"},
      {"truncated", fixture("ofd_broken.ofd"), "not an OFD package: Not a zip archive"},
      {"zip bomb", fixture("ofd_zip_bomb.ofd"), "part too large: Doc_0/Pages/Page_0/Content.xml"},
      {"no OFD.xml", without("OFD.xml"), "missing part OFD.xml"},
      {"malformed OFD.xml", with("OFD.xml", "<ofd:OFD><DocBody>"),
       "malformed XML in OFD.xml: Start-end tags mismatch at offset 17"},
      {"no DocRoot", with("OFD.xml", "<OFD><DocBody/></OFD>"), "no document in OFD.xml"},
      {"DocRoot above the root",
       with("OFD.xml",
            "<OFD><DocBody><DocRoot>../x.xml</DocRoot>"
            "</DocBody></OFD>"),
       "bad part reference ../x.xml"},
      {"missing page", with("Doc_0/Document.xml", documentXML("", "Pages/None.xml")),
       "missing part Doc_0/Pages/None.xml"},
      {"unknown template", with("Doc_0/Pages/P0.xml", pageXML("", "4")), "unknown template 4"},
      {"dangling tag",
       with("Doc_0/Tags/Tag.xml",
            "<r><InvoiceNo><ObjectRef>99</ObjectRef>"
            "</InvoiceNo></r>"),
       "unknown text object 99 in Doc_0/Tags/Tag.xml"},
      {"tag file missing", without("Doc_0/Tags/Tag.xml"), "missing part Doc_0/Tags/Tag.xml"},
  };
  for (const auto& c : cases) {
    core::Result<Document> doc = readOFD(c.bytes);
    ASSERT_FALSE(doc.ok()) << c.name;
    EXPECT_EQ(doc.error(), c.error) << c.name;
  }
}

TEST(ReadOFDTest, LimitsOnPartsAndInflatedTotal) {
  const std::string bytes = zipBytes(sampleParts());
  PackageLimits few;
  few.maxEntries = 5;
  EXPECT_EQ(readOFD(bytes, few).error(), "too many parts in the package (6)");
  PackageLimits small;
  small.maxTotalBytes = 700;
  EXPECT_EQ(readOFD(bytes, small).error(), "package too large when inflated");
  EXPECT_TRUE(readOFD(bytes).ok());
}

// A page may name one template many times, and many pages may share one
// page part: the text shown must stay within limits however small the
// package is.
TEST(ReadOFDTest, TemplateFanOutIsShownOnceAndBounded) {
  std::string objects;
  for (int i = 0; i < 500; ++i) objects += text(100 + i, "10 10 30 5", "T");
  std::string manyRefs;
  for (int i = 0; i < 200; ++i) manyRefs += "<ofd:Template TemplateID='1'/>";
  const std::string page = "<ofd:Page xmlns:ofd='http://www.ofdspec.org/2016'>" + manyRefs +
                           "<ofd:Content><ofd:Layer>" + text(7, "40 60 30 5", "P") +
                           "</ofd:Layer></ofd:Content></ofd:Page>";
  const auto package = [&](int pages) {
    std::string list;
    for (int i = 0; i < pages; ++i) list += "<ofd:Page ID='2' BaseLoc='Pages/P0.xml'/>";
    return zipBytes({
        {"OFD.xml", kOFD},
        {"Doc_0/Document.xml",
         "<ofd:Document xmlns:ofd='http://www.ofdspec.org/2016'><ofd:CommonData>"
         "<ofd:TemplatePage ID='1' BaseLoc='/Doc_0/Tpls/T.xml'/></ofd:CommonData><ofd:Pages>" +
             list + "</ofd:Pages></ofd:Document>"},
        {"Doc_0/Tpls/T.xml", pageXML(objects, "")},
        {"Doc_0/Pages/P0.xml", page},
    });
  };
  core::Result<Document> one = readOFD(package(1));
  ASSERT_TRUE(one.ok()) << one.error();
  const std::string& shown = one.value().contentOrder;
  EXPECT_EQ(std::count(shown.begin(), shown.end(), 'T'), 500);
  // 600 pages showing 501 codes each pass the default limit of text pieces.
  core::Result<Document> many = readOFD(package(600));
  EXPECT_EQ(many.error(), "too much text in the OFD document");
  PackageLimits bytes;
  bytes.maxTextBytes = 1000;
  EXPECT_EQ(readOFD(package(2), bytes).error(), "too much text in the OFD document");
}

TEST(ResolvePathTest, RelativeAbsoluteAndEscaping) {
  const struct {
    const char* from;
    const char* ref;
    const char* want;  // "" for an error
  } cases[] = {
      {"Doc_0/Document.xml", "Pages/Page_0/Content.xml", "Doc_0/Pages/Page_0/Content.xml"},
      {"Doc_0/Document.xml", "/Doc_0/Signs/S.xml", "Doc_0/Signs/S.xml"},
      {"OFD.xml", " Doc_0\\Document.xml\n", "Doc_0/Document.xml"},
      {"Doc_0/Tags/CustomTags.xml", "../Res/./a.xml", "Doc_0/Res/a.xml"},
      {"Doc_0/Document.xml", "../../etc/passwd", ""},
      {"OFD.xml", "   ", ""},
      {"OFD.xml", "/", ""},
  };
  for (const auto& c : cases) {
    core::Result<std::string> r = resolvePath(c.from, c.ref);
    if (*c.want == '\0') {
      EXPECT_FALSE(r.ok()) << c.ref;
    } else {
      ASSERT_TRUE(r.ok()) << c.ref << ": " << r.error();
      EXPECT_EQ(r.value(), c.want) << c.ref;
    }
  }
}

TEST(InvoiceXMLTest, FormsNamespacesAndLetterCase) {
  const struct {
    const char* name;
    const char* xml;
    bool invoice;
    const char* number;
    const char* date;
    const char* total;
    const char* seller;
  } cases[] = {
      {"digital",
       "<EInvoice><EInvoiceData><SellerInformation><SellerName>甲</SellerName>"
       "</SellerInformation><BasicInformation><TotalTax-includedAmount>1.50"
       "</TotalTax-includedAmount></BasicInformation></EInvoiceData>"
       "<TaxSupervisionInfo><InvoiceNumber>24110000000000000001</InvoiceNumber>"
       "<IssueTime>2024-01-02</IssueTime></TaxSupervisionInfo></EInvoice>",
       true, "24110000000000000001", "2024-01-02", "1.50", "甲"},
      {"older with prefix",
       "<fp:eInvoice xmlns:fp='u'><fp:InvoiceNo>12345678</fp:InvoiceNo>"
       "<fp:IssueDate>2020年08月05日</fp:IssueDate><fp:Seller><fp:SellerName>"
       "乙</fp:SellerName></fp:Seller><fp:TaxInclusiveTotalAmount>9"
       "</fp:TaxInclusiveTotalAmount></fp:eInvoice>",
       true, "12345678", "2020年08月05日", "9", "乙"},
      {"letter case",
       "<einvoice xmlns='u'><invoiceno> 7 </invoiceno><SELLERNAME>丙</SELLERNAME>"
       "</einvoice>",
       true, "7", "", "", "丙"},
      {"tag file pointing at objects",
       "<eInvoice><InvoiceNo><ObjectRef>70</ObjectRef>"
       "</InvoiceNo></eInvoice>",
       true, "", "", "", ""},
      {"other root", "<Invoice><InvoiceNo>1</InvoiceNo></Invoice>", false, "", "", "", ""},
  };
  for (const auto& c : cases) {
    core::Result<InvoiceXML> r = readInvoiceXML(c.xml, c.name);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(r.value().isInvoice, c.invoice) << c.name;
    EXPECT_EQ(r.value().number, c.number) << c.name;
    EXPECT_EQ(r.value().issueDate, c.date) << c.name;
    EXPECT_EQ(r.value().totalWithTax, c.total) << c.name;
    EXPECT_EQ(r.value().sellerName, c.seller) << c.name;
  }
  EXPECT_EQ(readInvoiceXML("<EInvoice><a></EInvoice>", "x.xml").error(),
            "malformed XML in x.xml: Start-end tags mismatch at offset 15");
  EXPECT_EQ(readInvoiceXML("", "x.xml").error(),
            "malformed XML in x.xml: No document element "
            "found at offset 0");
}

}  // namespace
}  // namespace tallybox::ofd
