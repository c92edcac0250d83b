// The category an invoice's item lines state, from the short names of the
// national tax classification as real invoices print them.
#include "invoice/category.h"

#include <gtest/gtest.h>

#include <string>

#include "invoice/recognition.h"

namespace tallybox::invoice {
namespace {

using enum Category;

struct ItemCase {
  const char* item;  // one item line as printed
  Category category;
};

const ItemCase kItemCases[] = {
    // Travel: passenger carriage, ride-hailing, fuel, tolls, parking.
    {"*运输服务*客运服务费", kTransport},
    {"*旅客运输服务*网约车服务费", kTransport},
    {"*航空运输服务*国内航空旅客运输", kTransport},
    {"*汽油*92号车用汽油(VIB)", kTransport},
    {"*柴油*0号车用柴油", kTransport},
    {"*通行费*沪宁高速", kTransport},
    {"*经营租赁*通行费", kTransport},
    {"*停车服务*停车费", kTransport},
    {"*不动产经营租赁服务*停车费", kTransport},
    {"*经纪代理服务*代订机票服务费", kTransport},
    // Meals, lodging (also billed by a booking agency).
    {"*餐饮服务*餐费", kDining},
    {"*住宿服务*住宿费", kHotel},
    {"*经纪代理服务*住宿费", kHotel},
    {"*经纪代理服务*代订酒店", kHotel},  // by the keywords of its name
    // Telecommunications and information services, software.
    {"*电信服务*话费", kCloudIT},
    {"*基础电信服务*语音通话费", kCloudIT},
    {"*增值电信服务*流量包", kCloudIT},
    {"*信息技术服务*云服务器租用费", kCloudIT},
    {"*软件*办公软件授权", kCloudIT},
    // Goods and other services, whatever keywords their names hold.
    {"*通信设备*手机", kGeneralOffice},
    {"*通信设备*移动电源", kGeneralOffice},
    {"*计算机配套产品*笔记本电脑", kGeneralOffice},
    {"*日用杂品*抽纸", kGeneralOffice},
    {"*办公用品*文件夹", kGeneralOffice},
    {"*纸制品*打印纸", kGeneralOffice},
    {"*会议服务*会议费", kGeneralOffice},
    {"*会展服务*展位费", kGeneralOffice},
    {"*劳务*搬运费", kGeneralOffice},
    {"*经纪代理服务*代理服务费", kGeneralOffice},
    {"*不动产经营租赁服务*房屋租金", kGeneralOffice},
    // Broad classes: the keywords of the item's name decide.
    {"*现代服务*技术服务费", kGeneralOffice},
    {"*现代服务*云存储服务费", kCloudIT},
    {"*生活服务*餐饮服务费", kDining},
    {"*文化服务*培训费", kGeneralOffice},
};

TEST(ItemCategoryTest, ShortNamesOfTheTaxClassification) {
  for (const ItemCase& c : kItemCases) {
    SCOPED_TRACE(c.item);
    const std::vector<ItemLine> items = readItemLines(c.item);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(itemCategory(items[0]), c.category);
    EXPECT_EQ(itemLinesCategory(c.item), c.category);
  }
}

TEST(ItemCategoryTest, ItemLinesAsTextsGiveThem) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, std::string>> items;  // (short name, name)
  };
  const Case cases[] = {
      // Reading order: the item's amounts follow it on its line.
      {"项目名称 金额\n*餐饮服务*餐费 100.00 6% 6.00\n合计", {{"餐饮服务", "餐费100.006%6.00"}}},
      // Glyph by glyph, with blanks between the characters; full-width
      // asterisks.
      {"* 汽 油 * 9 2 号 车 用 汽 油\n＊住宿服务＊住宿费",
       {{"汽油", "92号车用汽油"}, {"住宿服务", "住宿费"}}},
      // Two items run together on one line of the content order.
      {"*餐饮服务*餐费*酒*啤酒", {{"餐饮服务", "餐费"}, {"酒", "啤酒"}}},
      // No item: a cipher block, tax placeholders, seventeen Han characters
      // or other characters between asterisks, asterisks on two lines.
      {"03*7<>/+-12*>>5<8/*46-3+1<6>9\n免税 ***\n*一二三四五六七八九十一二三四五六七*费\n"
       "*A4纸*打印纸\n*餐饮\n服务*餐费",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::pair<std::string, std::string>> got;
    for (const ItemLine& item : readItemLines(c.text)) got.emplace_back(item.shortName, item.name);
    EXPECT_EQ(got, c.items);
  }
}

// A document's item lines vote; the most lines win and a tie goes to the
// earliest. A text without item lines is left to the keywords.
TEST(ItemCategoryTest, MostLinesWinTiesGoToTheEarliest) {
  EXPECT_EQ(itemLinesCategory("*住宿服务*住宿费\n*餐饮服务*早餐\n*餐饮服务*晚餐"), kDining);
  EXPECT_EQ(itemLinesCategory("*住宿服务*住宿费\n*餐饮服务*早餐"), kHotel);
  EXPECT_EQ(itemLinesCategory("*日用杂品*纸巾\n*汽油*92号车用汽油"), kGeneralOffice);
  EXPECT_EQ(itemLinesCategory("铁路电子客票 北京南站"), std::nullopt);
  EXPECT_EQ(keywordCategory("铁路电子客票北京南站"), kTransport);
}

TEST(ItemCategoryTest, LabelsInBothLanguages) {
  const std::pair<Category, std::pair<const char*, const char*>> labels[] = {
      {kDining, {"餐饮招待", "Dining"}},
      {kTransport, {"交通差旅", "Transport"}},
      {kHotel, {"酒店住宿", "Hotel"}},
      {kCloudIT, {"通信云服务", "Cloud-IT"}},
      {kGeneralOffice, {"其他办公", "General-Office"}},
  };
  for (const auto& [c, label] : labels) {
    EXPECT_EQ(categoryLabel(c, false), label.first);
    EXPECT_EQ(categoryLabel(c, true), label.second);
  }
}

// Whole invoices: the item lines decide over keywords anywhere else (a
// seller's or buyer's name, an address, a platform's name), and only a text
// without item lines is sorted by its keywords.
TEST(ItemCategoryTest, ItemLinesDecideOverTheRestOfTheText) {
  struct Case {
    const char* text;
    const char* category;
    bool fromItems;
  };
  const Case cases[] = {
      {"销售方 名称：北京移动通信设备有限公司\n*通信设备*手机 ¥3999.00", "General-Office", true},
      {"销售方 名称：深圳市云帆科技有限公司 地址：中国移动大厦\n*计算机配套产品*笔记本电脑",
       "General-Office", true},
      {"销售方 名称：南京市鼓楼区美团优选餐饮店\n*日用杂品*洗衣液\n*日用杂品*抽纸",
       "General-Office", true},
      {"销售方 名称：上海东方航空出行会展有限公司\n*会议服务*会议注册费", "General-Office", true},
      {"销售方 名称：中国石油化工股份有限公司北京石油分公司\n*汽油*95号车用汽油", "Transport",
       true},
      {"销售方 名称：北京餐饮管理有限公司\n*物流辅助服务*收派服务费", "General-Office", true},
      {"电子发票（铁路电子客票）\n北京南站 G101 上海虹桥站", "Transport", false},
      {"电子发票（普通发票）\n销售方 名称：北京星辰商贸有限公司", "General-Office", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const RecognizedInvoice r = recognizeInvoiceText(c.text, "en", kCategoryField);
    EXPECT_EQ(r.info.Category, c.category);
    EXPECT_EQ(r.categoryFromItems, c.fromItems);
  }
}

}  // namespace
}  // namespace tallybox::invoice
