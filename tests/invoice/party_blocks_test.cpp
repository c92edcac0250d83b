// The seller as recognition reads it from texts in reading order, in the
// shapes real invoices give: string-level lines (labels drawn with their
// spaces, whole values) and glyph-level lines (spread labels closed up to
// one space, vertical block markers on lines of their own or joined to the
// label lines, cipher and remarks text beside the values).
#include "invoice/party_blocks.h"

#include <gtest/gtest.h>

#include <string>

#include "invoice/recognition.h"

namespace tallybox::invoice {
namespace {

constexpr const char* kDefault = "未知销售方";

struct SellerCase {
  const char* name;
  const char* text;
  const char* seller;  // kDefault: no seller found
  bool fromBlock;
};

const SellerCase kSellerCases[] = {
    // Older layout, one string per label and value; both parties companies,
    // the seller's name without a legal-form ending the token rule knows.
    {"OlderStackedBlocks",
     "广东增值税电子普通发票\n购买方 名称：广州市天河区恒信咨询有限公司\n"
     "货物或应税劳务、服务名称 金额 税率 税额\n销售方 名称：国网江苏省电力公司南京供电公司\n"
     "收款人：李明 开票人：王芳\n",
     "国网江苏省电力公司南京供电公司", true},
    // The same layout read glyph by glyph: 名        称 closes up to 名 称,
    // ASCII colons, the cipher beside the buyer, remarks beside the seller,
    // the vertical markers' characters spread over the block's lines, and
    // 销售方 once more on the bottom line.
    {"OlderGlyphLines",
     "购 名 称: 广州市天河区恒信咨询有限公司 03*7<>/+-12*>\n买 纳税人识别号: 91440101MA5CXXXX1A\n"
     "方\n地 址、电 话: 广州市天河区 020-12345678\n价税合计（大写） 壹佰圆整 （小写）¥100.00\n"
     "销 名 称: 中国国家地理杂志社 备\n售 纳税人识别号: 91110000XXXXXXXX2B\n方 注\n"
     "收款人: 李明 复核: 开票人: 王芳 销售方: (章)\n",
     "中国国家地理杂志社", true},
    // No marker on either label line: the second party label is the
    // seller's; a remark's 项目名称： above it is glued to a word and no
    // party label.
    {"OlderUnmarkedSecondLabel",
     "名 称: 深圳市蓝海科技有限公司\n纳税人识别号: 91440300XXXXXXXX3C\n"
     "项目名称：南山园区装修工程\n名 称: 王建国\n纳税人识别号: 44030019800101XXXX\n销\n售\n方\n",
     "王建国", true},
    {"IdeographicSpacesInsideLabel",
     "购买方 名\u3000\u3000称：甲乙科技有限公司\n销售方 名\u3000\u3000称 ： 丙丁杂志社\n",
     "丙丁杂志社", true},
    {"CarriageReturns", "购买方 名称：甲乙科技有限公司\r\n销售方 名称：丙丁药房\r\n", "丙丁药房",
     true},
    // Fully digital layout: the blocks side by side, the seller's label the
    // right-hand one on its line.
    {"DigitalSideBySide",
     "购买方信息 名称：南京市鼓楼区博远科技有限公司 销售方信息 名称：上海市黄浦区老百姓大药房\n"
     "统一社会信用代码/纳税人识别号：91320106XXXXXXXX4D "
     "统一社会信用代码/纳税人识别号：91310101XXXXXXXX5E\n",
     "上海市黄浦区老百姓大药房", true},
    {"DigitalGlyphLines",
     "购 销\n买 名称：南京市鼓楼区博远科技有限公司 售 名称：北京市朝阳区读者杂志社\n方 方\n"
     "信 统一社会信用代码/纳税人识别号：91320106XXXXXXXX4D 信 "
     "统一社会信用代码/纳税人识别号：91110105XXXXXXXX6F\n息 息\n",
     "北京市朝阳区读者杂志社", true},
    {"ValueWithNextLabelGlued",
     "购买方信息 名称：甲乙科技有限公司 销售方信息 名称：丙丁杂志社统一社会信用代码：91110105\n",
     "丙丁杂志社", true},
    {"SellerMarkedBeforeBuyer", "销售方名称：丙丁杂志社 购买方名称：甲乙科技有限公司\n",
     "丙丁杂志社", true},
    {"SpreadMarkersBeforeLabels",
     "销 售 方 名 称 ： 丙丁杂志社 购 买 方 名 称 ： 甲乙科技有限公司\n", "丙丁杂志社", true},

    // A name that wraps in its box, rejoined.
    {"OlderWrappedUnderLabel",
     "购 名 称: 南京市鼓楼区博远科技有限公司\n销 名 称: 北京市海淀区中关村科技园区智慧云数据服\n"
     "售 务有限公司\n方 纳税人识别号: 91110108XXXXXXXX7G\n",
     "北京市海淀区中关村科技园区智慧云数据服务有限公司", true},
    {"DigitalSellerWrapped",
     "名称：南京市鼓楼区博远科技有限公司 名称：北京市海淀区中关村科技园区智慧云数据服\n"
     "务有限公司\n统一社会信用代码/纳税人识别号：91320106 统一社会信用代码/纳税人识别号：91110108\n"
     "销售方信息\n",
     "北京市海淀区中关村科技园区智慧云数据服务有限公司", true},
    {"DigitalBothWrapped",
     "名称：北京市海淀区中关村科技园区智慧云数据服 名称：上海市浦东新区张江高科技园区芯片设\n"
     "务有限公司 计有限公司\n销售方信息\n",
     "上海市浦东新区张江高科技园区芯片设计有限公司", true},
    // The line below belongs to the buyer's box, whose first line is wider.
    {"DigitalBuyerWrappedOnly",
     "名称：北京市海淀区中关村科技园区智慧云数据服 名称：上海市徐汇区漕河泾杂志社\n"
     "务有限公司\n销售方信息\n",
     "上海市徐汇区漕河泾杂志社", true},
    // A name short of its organisation's ending, completed by the next
    // piece of text: the line below (the producer broke it there), or the
    // words behind it across gaps inside one string.
    {"OlderShortNameEndingBelow",
     "购 名称 : 北京市朝阳区恒远科技有限公司 密 03*7<>/+-12*>\n"
     "名称 : 北京星辰 订单号：2024052100317\n销 备\n商贸有限公司\n"
     "纳税人识别号: 91110108XXXXXXXX2V 型号：Mate60\n",
     "北京星辰商贸有限公司", true},
    {"DigitalGapInsideName",
     "购 销\n买 名称：宁波市鄞州区海曙文化传播有限公司 售 名称：杭州示例 商贸有限公司\n方 方\n",
     "杭州示例商贸有限公司", true},
    {"SeveralGapsInsideName", "购买方 名称：甲乙科技有限公司\n销售方 名称：北京 星辰 便利店 备\n",
     "北京星辰便利店", true},
    {"DigitalShortSellerEndingBelow",
     "名称：南京市鼓楼区博远科技有限公司 名称：北京星辰\n商贸有限公司\n销售方信息\n",
     "北京星辰商贸有限公司", true},
    // ... but not by a word that leaves it without one, comes after a lone
    // marker character, or follows a name that has one.
    {"GapWordWithoutEndingNotJoined",
     "购买方 名称：甲乙科技有限公司\n销售方 名称：北京星辰 南山区\n", "北京星辰", true},
    {"PersonBesideRemarksNotJoined",
     "购 名 称: 甲乙科技有限公司\n销 名 称: 王建国 备 国家税务总局深圳市税务局\n", "王建国", true},
    {"CompleteNameNotJoinedAcrossGap",
     "购买方 名称：甲乙科技有限公司\n销售方 名称：丙丁杂志社 北京发行部\n", "丙丁杂志社", true},
    {"ShortNameNotCompletedByCode",
     "购买方 名称：甲乙科技有限公司\n销售方 名称：北京星辰\n91110108有限公司\n", "北京星辰", true},

    // Lines below a name that is complete, short, or followed by a label,
    // a code or a lone character are no part of it.
    {"CompleteNameNotContinued",
     "购买方 名称：甲乙科技有限公司\n销售方 名称：深圳市南山区福田办公用品有限公司\n订单项目部\n",
     "深圳市南山区福田办公用品有限公司", true},
    {"ShortNameNotContinued", "购买方 名称：甲乙科技有限公司\n销售方 名称：王建国\n南山区\n",
     "王建国", true},
    {"CodeBelowNotJoined",
     "购买方 名称：甲乙科技有限公司\n销售方 名称：北京市海淀区中关村科技园区智慧云数据服\n"
     "订单A20240501\n",
     "北京市海淀区中关村科技园区智慧云数据服", true},
    {"LoneCharacterBelowNotJoined",
     "购买方 名称：甲乙科技有限公司\n销售方 名称：北京市海淀区中关村科技园区智慧云数据服\n"
     "纳 税 人 识 别 号: 91110108\n",
     "北京市海淀区中关村科技园区智慧云数据服", true},

    // No seller block: the company-token rule, never naming the buyer.
    {"RailwayTicketKeepsDefault",
     "电子发票（铁路电子客票）\n发票号码：24119000000003456789\n北京南站 G101 上海虹桥站\n"
     "票价：¥553.00\n购买方名称：天津市和平区远航国际贸易有限公司\n"
     "统一社会信用代码：91120101MA05XXXX1K\n",
     kDefault, false},
    // A glyph-level reader spreads a marker drawn with character spacing
    // along with its label.
    {"RailwaySpreadBuyerLabelKeepsDefault",
     "电 子 发 票 （ 铁 路 电 子 客 票 ）\n购 买 方 名 称 ： 天津市和平区远航国际贸易有限公司\n"
     "统 一 社 会 信 用 代 码 ： 91120101MA05XXXX1K\n",
     kDefault, false},
    {"RailwayCarrierCompany",
     "购买方名称：天津市和平区远航国际贸易有限公司\n承运人：中国铁路北京局集团有限公司\n",
     "中国铁路北京局集团有限公司", false},
    {"BlankSellerNameFallsBackWithoutBuyer",
     "购买方 名称：甲乙科技有限公司\n销售方 名称：\n开票人：王芳\n", kDefault, false},
    {"MarkerBesideBlankNameIsNoName", "购 名 称: 甲乙科技有限公司\n销 名 称: 备 户号：3201006789\n",
     kDefault, false},
    {"DigitsAreNoName", "购买方 名称：甲乙科技有限公司\n销售方 名称：91110108\n", kDefault, false},
    {"UndecodableNameIsNoName", "购买方 名称：甲乙科技有限公司\n销售方 名称：\xff\xfe\n", kDefault,
     false},
    {"OneUnmarkedLabelIsNoBlock", "名称：甲乙科技有限公司 销售额 ¥100.00\n", "甲乙科技有限公司",
     false},
    {"TwoLabelsWithoutSellerWord", "名称：甲乙科技有限公司\t名称:丙丁研究院", "丙丁研究院", false},
    {"GluedLabelsAreNoParties", "项目名称：丙丁工程 代开企业名称：王建国 销售方", kDefault, false},
};

class SellerBlockTest : public ::testing::TestWithParam<SellerCase> {};

TEST_P(SellerBlockTest, Seller) {
  const SellerCase& c = GetParam();
  const RecognizedInvoice r = recognizeInvoiceText(c.text, "zh", kSellerField);
  EXPECT_EQ(r.info.Seller, c.seller);
  EXPECT_EQ(r.sellerFound, std::string(c.seller) != kDefault);
  EXPECT_EQ(r.sellerFromBlock, c.fromBlock);
}

INSTANTIATE_TEST_SUITE_P(Cases, SellerBlockTest, ::testing::ValuesIn(kSellerCases),
                         [](const ::testing::TestParamInfo<SellerCase>& p) {
                           return p.param.name;
                         });

// The buyer's name comes out of the same blocks, for the merge to keep it
// from standing as the seller.
TEST(PartyNamesTest, BuyerFromItsBlock) {
  EXPECT_EQ(readPartyNames("购买方名称：天津远航贸易有限公司\n").buyer, "天津远航贸易有限公司");
  EXPECT_EQ(readPartyNames("名 称: 甲乙有限公司\n名 称: 丙丁杂志社\n销售方").buyer, "甲乙有限公司");
  EXPECT_EQ(readPartyNames("名称：甲乙有限公司 销 名称：丙丁杂志社").buyer, "甲乙有限公司");
  EXPECT_EQ(readPartyNames("销售方 名称：丙丁杂志社").buyer, "");
}

}  // namespace
}  // namespace tallybox::invoice
