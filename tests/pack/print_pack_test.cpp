// The pack written from real producers' files, read back as a viewer reads
// it: the structure through QPDF (here and under Wine), the text and the
// pixels through poppler (where host programs run).
#include "pack/print_pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "common/host_programs.h"
#include "common/temp_dir.h"
#include "pack/cover.h"
#include "pack/pack_mark.h"
#include "pack/poppler_tools.h"

namespace tallybox::pack {
namespace {

namespace fs = std::filesystem;

const std::string kFixtures = std::string(TALLYBOX_SOURCE_DIR) + "/tests/fixtures/";

class PrintPackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testutil::makeTempDir("tallybox-pack-");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  static PackInvoice invoice(const std::string& path, const std::string& number, int64_t cents,
                             const std::string& category = "办公用品") {
    PackInvoice i;
    i.Date = "2024-04-08";
    i.Seller = "深圳市云帆科技有限公司";
    i.Number = number;
    i.Cents = cents;
    i.Category = category;
    i.Path = path;
    return i;
  }

  std::string dir_;
};

// `text` without white space: extraction decides where blanks fall.
std::string compact(const std::string& text) {
  std::string c;
  for (const char ch : text) {
    if (!std::isspace(static_cast<unsigned char>(ch))) c += ch;
  }
  return c;
}

// A sheet's placements: the resource name and the matrix of each "cm".
struct Placement {
  std::string name;
  double m[6];
};

std::vector<Placement> placements(QPDFPageObjectHelper page) {
  const std::shared_ptr<Buffer> data = page.getObjectHandle().getKey("/Contents").getStreamData();
  std::vector<std::string> tokens;
  std::string word;
  for (size_t i = 0; i < data->getSize(); ++i) {
    const char c = static_cast<char>(data->getBuffer()[i]);
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!word.empty()) tokens.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  std::vector<Placement> out;
  for (size_t i = 6; i + 2 < tokens.size(); ++i) {
    if (tokens[i] != "cm" || tokens[i + 2] != "Do") continue;
    Placement p;
    p.name = tokens[i + 1];
    for (int k = 0; k < 6; ++k) p.m[k] = std::stod(tokens[i - 6 + k]);
    out.push_back(p);
  }
  return out;
}

// The rectangle a placed form XObject covers on its sheet: its bounding box
// through its own matrix, then through the placement's.
QPDFObjectHandle::Rectangle placedBox(QPDFPageObjectHelper page, const Placement& p) {
  QPDFObjectHandle form =
      page.getObjectHandle().getKey("/Resources").getKey("/XObject").getKey(p.name);
  const QPDFObjectHandle::Rectangle b = form.getDict().getKey("/BBox").getArrayAsRectangle();
  QPDFObjectHandle::Matrix f(1, 0, 0, 1, 0, 0);
  if (form.getDict().getKey("/Matrix").isMatrix())
    f = form.getDict().getKey("/Matrix").getArrayAsMatrix();
  double xs[4], ys[4];
  const double cx[4] = {b.llx, b.urx, b.llx, b.urx};
  const double cy[4] = {b.lly, b.lly, b.ury, b.ury};
  for (int k = 0; k < 4; ++k) {
    const double x = f.a * cx[k] + f.c * cy[k] + f.e;
    const double y = f.b * cx[k] + f.d * cy[k] + f.f;
    xs[k] = p.m[0] * x + p.m[2] * y + p.m[4];
    ys[k] = p.m[1] * x + p.m[3] * y + p.m[5];
  }
  return QPDFObjectHandle::Rectangle(*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
                                     *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4));
}

TEST_F(PrintPackTest, PlacesEveryPageOfEveryProducerTwoToASheet) {
  PackRequest request;
  request.Month = "2024-04";
  request.Invoices = {
      invoice(kFixtures + "reportlab_stsong.pdf", "24442000000012345678", 10600),
      invoice(kFixtures + "reportlab_wqy.pdf", "24442000000023456789", 21200, "餐饮招待"),
      invoice(kFixtures + "chromium_invoice.pdf", "24442000000034567890", 53000),
      invoice(kFixtures + "ghostscript_invoice.pdf", "20240042", 125000),
      invoice(kFixtures + "einvoice_railway.pdf", "24119000000003456789", 55300, "交通出行"),
      invoice(kFixtures + "qpdf_aes256_empty.pdf", "24442000000099990001", 100),
      invoice(kFixtures + "pack/two_pages.pdf", "24112000000011110001", 31800),
      invoice(kFixtures + "pack/rotated.pdf", "24112000000022220002", 5300),
      invoice(kFixtures + "pack/annotated.pdf", "24112000000033330003", 1),
      invoice(kFixtures + "pack/photo_o6.jpg", "24112000000044440004", 99),
      invoice(kFixtures + "ofd/ofd_custom_tags.ofd", "24332000000011112222", 106000),
      invoice(write("broken.pdf", "%PDF-1.4\nnot really a PDF\n%%EOF\n"), "24112000000055550005",
              0),
      invoice(kFixtures + "qpdf_user_password.pdf", "24112000000066660006", 0),
      invoice(write("photo.png", "\x89PNG\r\n\x1A\n..."), "24112000000077770007", 0),
  };
  request.Invoices[2].Check = true;
  request.Invoices[10].FromOFDReader = true;
  std::vector<std::pair<size_t, size_t>> progress;
  const std::string path = dir_ + "/2024-04_报销打印包.pdf";
  const core::Result<PackOutcome> written = writePack(
      request, path, [&](size_t done, size_t total) { progress.emplace_back(done, total); });
  ASSERT_TRUE(written.ok()) << written.error();
  const PackOutcome& outcome = written.value();

  // Six one-page files, two pages, three more, one picture: 11 halves.
  EXPECT_EQ(outcome.CoverPages, 1u);
  EXPECT_EQ(outcome.Halves, 11u);
  EXPECT_EQ(outcome.Sheets, 6u);
  EXPECT_EQ(outcome.NotPlaced,
            (std::vector<std::string>{
                "broken.pdf: unable to find trailer dictionary while recovering damaged file",
                "qpdf_user_password.pdf: needs a password to open",
                "photo.png: PNG pictures cannot be placed yet"}));
  ASSERT_EQ(progress.size(), 14u);  // 13 files to place, then once before writing
  EXPECT_EQ(progress.front(), std::make_pair(size_t{1}, size_t{13}));
  EXPECT_EQ(progress.back(), std::make_pair(size_t{13}, size_t{13}));
  EXPECT_TRUE(isPackFile(path));
  EXPECT_FALSE(isPackFile(kFixtures + "reportlab_stsong.pdf"));
  EXPECT_FALSE(isPackFile(kFixtures + "pack/photo_o1.jpg"));
  EXPECT_FALSE(isPackFile(dir_ + "/missing.pdf"));

  QPDF pack;
  pack.processFile(path.c_str());
  EXPECT_EQ(pack.getTrailer().getKey("/Info").getKey("/TallyboxPack").getStringValue(), "2024-04");
  std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pack).getAllPages();
  ASSERT_EQ(pages.size(), 7u);
  const double middle = kA4Height / 2;
  for (size_t s = 1; s < pages.size(); ++s) {
    const QPDFObjectHandle::Rectangle media = pages[s].getMediaBox().getArrayAsRectangle();
    EXPECT_NEAR(media.urx, kA4Width, 0.01);
    EXPECT_NEAR(media.ury, kA4Height, 0.01);
    const std::vector<Placement> placed = placements(pages[s]);
    ASSERT_EQ(placed.size(), s < 6 ? 2u : 1u) << "sheet " << s;
    for (size_t h = 0; h < placed.size(); ++h) {
      const Placement& p = placed[h];
      const QPDFObjectHandle::Rectangle box = placedBox(pages[s], p);
      // Scaled alike both ways, inside its half, centred in it, and a page
      // never enlarged (a picture fills its half).
      const double scale = std::hypot(p.m[0], p.m[1]);
      EXPECT_NEAR(scale, std::hypot(p.m[2], p.m[3]), 1e-6) << "sheet " << s;
      if (s < 6) {
        EXPECT_LE(scale, 1.0 + 1e-9) << "sheet " << s;
      }
      const double low = h == 0 ? middle : 0;
      EXPECT_GE(box.llx, 17.99);
      EXPECT_LE(box.urx, kA4Width - 17.99);
      EXPECT_GE(box.lly, low + 17.99) << "sheet " << s << " half " << h;
      EXPECT_LE(box.ury, low + middle - 17.99) << "sheet " << s << " half " << h;
      EXPECT_NEAR((box.llx + box.urx) / 2, kA4Width / 2, 0.01);
      EXPECT_NEAR((box.lly + box.ury) / 2, low + middle / 2, 0.01);
    }
  }
  // The turned page lies as a viewer shows it: wider than high.
  const QPDFObjectHandle::Rectangle turned = placedBox(pages[5], placements(pages[5])[0]);
  EXPECT_NEAR((turned.urx - turned.llx) / (turned.ury - turned.lly), 612.0 / 396.0, 1e-6);
  // The picture, turned upright by its orientation, fills its half's height.
  const QPDFObjectHandle::Rectangle photo = placedBox(pages[6], placements(pages[6])[0]);
  EXPECT_NEAR(photo.ury - photo.lly, middle - 36, 0.01);
  EXPECT_NEAR((photo.urx - photo.llx) / (photo.ury - photo.lly), 0.5, 1e-6);

  if (!testutil::kHostProgramsRun) GTEST_SKIP() << testutil::kNoHostPrograms;
  // The text of each sheet, in the order the invoices were given.
  const std::vector<std::vector<std::string>> sheets = {
      {"24442000000012345678", "24442000000023456789"},
      {"24442000000034567890", "20240042"},
      {"24119000000003456789", "24442000000012345678"},
      {"24112000000011110001", "LIST-PAGE-TWO"},
      {"24112000000022220002", "SEALED-24112000000033330003"},
  };
  for (size_t s = 0; s < sheets.size(); ++s) {
    const testutil::ProgramRun text = testutil::pdfToText(path, int(s) + 2, int(s) + 2);
    ASSERT_TRUE(text.ok) << text.output;
    const std::string found = compact(text.output);
    const size_t top = found.find(sheets[s][0]);
    const size_t bottom = found.find(sheets[s][1], top == std::string::npos ? 0 : top);
    EXPECT_NE(top, std::string::npos) << "sheet " << s + 1 << ":\n" << text.output;
    EXPECT_NE(bottom, std::string::npos) << "sheet " << s + 1 << ":\n" << text.output;
  }
  const testutil::ProgramRun cover = testutil::pdfToText(path, 1, 1);
  ASSERT_TRUE(cover.ok) << cover.output;
  for (const char* text :
       {"2024-04 报销打印包", "发票数量：14 张", "合计金额：￥4084.00", "餐饮招待", "212.00",
        "交通出行", "553.00", "待核对", "请用 OFD 阅读器打印", "未能放入，请单独打印",
        "24112000000077770007", "第 1 / 1 页"}) {
    EXPECT_NE(compact(cover.output).find(compact(text)), std::string::npos) << text << "\n"
                                                                            << cover.output;
  }
  for (size_t p = 1; p <= pages.size(); ++p) {
    std::string messages;
    const testutil::Raster r = testutil::renderPage(path, int(p), 20, &messages);
    EXPECT_GT(r.width, 0) << "page " << p << ": " << messages;
    EXPECT_EQ(messages.find("Error"), std::string::npos) << "page " << p << ": " << messages;
  }
}

TEST_F(PrintPackTest, ShowsPicturesUprightInTheirOwnColours) {
  PackRequest request;
  request.Month = "2024-04";
  for (int o = 1; o <= 8; ++o) {
    request.Invoices.push_back(invoice(kFixtures + "pack/photo_o" + std::to_string(o) + ".jpg",
                                       "2411200000000000000" + std::to_string(o), 100));
  }
  request.Invoices.push_back(invoice(kFixtures + "pack/photo_cmyk.jpg", "24112000000000000009", 1));
  request.Invoices.push_back(invoice(kFixtures + "pack/photo_grey.jpg", "24112000000000000010", 1));
  const std::string path = dir_ + "/pictures.pdf";
  const core::Result<PackOutcome> written = writePack(request, path);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written.value().Sheets, 5u);
  EXPECT_TRUE(written.value().NotPlaced.empty());
  if (!testutil::kHostProgramsRun) GTEST_SKIP() << testutil::kNoHostPrograms;

  // The quarters as shown (top left, top right, bottom left, bottom right)
  // of a picture stored red, blue / white, white under each orientation.
  const char* const kShown[] = {"RBWW", "BRWW", "WWBR", "WWRB", "RWBW", "WRWB", "WBWR", "BWRW"};
  constexpr int kDPI = 30;
  const auto colourAt = [](const testutil::Raster& r, double x, double y) {
    const unsigned char* p = r.at(int(x * kDPI / 72), int((kA4Height - y) * kDPI / 72));
    if (p[0] > 200 && p[1] < 90 && p[2] < 90) return 'R';
    if (p[0] < 90 && p[1] < 90 && p[2] > 200) return 'B';
    if (p[0] > 215 && p[1] > 215 && p[2] > 215) return 'W';
    if (std::abs(p[0] - 128) < 30 && std::abs(p[1] - 128) < 30 && std::abs(p[2] - 128) < 30) {
      return 'G';
    }
    return '?';
  };
  for (int o = 1; o <= 10; ++o) {
    std::string messages;
    const testutil::Raster r = testutil::renderPage(path, 2 + (o - 1) / 2, kDPI, &messages);
    ASSERT_GT(r.width, 0) << messages;
    // The half, and the picture fitted into it as shown.
    const double bottom = o % 2 == 1 ? kA4Height / 2 + 18 : 18;
    const double w = kA4Width - 36;
    const double h = kA4Height / 2 - 36;
    const double aspect = o <= 4 ? 2.0 : o <= 8 ? 0.5 : 1.5;
    const double shownW = std::min(w, h * aspect);
    const double shownH = shownW / aspect;
    const double left = 18 + (w - shownW) / 2;
    const double low = bottom + (h - shownH) / 2;
    std::string quarters;
    for (const auto& [fx, fy] : {std::pair{0.25, 0.75}, {0.75, 0.75}, {0.25, 0.25}, {0.75, 0.25}}) {
      quarters += colourAt(r, left + fx * shownW, low + fy * shownH);
    }
    if (o <= 8) {
      EXPECT_EQ(quarters, kShown[o - 1]) << "orientation " << o;
    } else {
      EXPECT_EQ(quarters, o == 9 ? "RRRR" : "GGGG") << (o == 9 ? "CMYK" : "grey");
    }
  }
}

TEST_F(PrintPackTest, ContinuesALongTableOnMoreCoverPagesInEitherLanguage) {
  PackRequest request;
  request.Month = "2024-05";
  int64_t cents = 0;
  for (int i = 0; i < 150; ++i) {
    PackInvoice listed = invoice(kFixtures + "ofd/ofd_custom_tags.ofd",
                                 "2433200000" + std::to_string(1000000000 + i), 1000 + i,
                                 i % 3 == 0 ? "住宿服务" : "其他办公");
    listed.FromOFDReader = true;
    cents += listed.Cents;
    request.Invoices.push_back(listed);
  }
  for (const bool english : {false, true}) {
    request.English = english;
    const std::string path = dir_ + (english ? "/en.pdf" : "/zh.pdf");
    const core::Result<PackOutcome> written = writePack(request, path);
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(written.value().Sheets, 0u);
    EXPECT_GE(written.value().CoverPages, 4u);
    EXPECT_LE(written.value().CoverPages, 6u);
    if (!testutil::kHostProgramsRun) continue;
    const testutil::ProgramRun text = testutil::pdfToText(path, 1);
    ASSERT_TRUE(text.ok) << text.output;
    for (const PackInvoice& i : request.Invoices) {
      EXPECT_NE(text.output.find(i.Number), std::string::npos) << i.Number;
    }
    const std::string pages = std::to_string(written.value().CoverPages);
    const std::vector<std::string> expected =
        english ? std::vector<std::string>{"Reimbursement Pack 2024-05",
                                           "Invoices: 150",
                                           "Grand total: ￥" + formatCents(cents),
                                           "Print from an OFD reader",
                                           "(continued)",
                                           "Page 1 of " + pages,
                                           "Page " + pages + " of " + pages}
                : std::vector<std::string>{"2024-05 报销打印包",
                                           "发票数量：150 张",
                                           "合计金额：￥" + formatCents(cents),
                                           "请用 OFD 阅读器打印",
                                           "（续）",
                                           "第 1 / " + pages + " 页",
                                           "第 " + pages + " / " + pages + " 页"};
    for (const std::string& t : expected) {
      EXPECT_NE(compact(text.output).find(compact(t)), std::string::npos) << t;
    }
  }
}

TEST_F(PrintPackTest, AFailedWriteLeavesNoFileBehind) {
  PackRequest request;
  request.Month = "2024-04";
  request.Invoices = {invoice(kFixtures + "reportlab_stsong.pdf", "24442000000012345678", 10600)};
  const core::Result<PackOutcome> noFolder = writePack(request, dir_ + "/missing/pack.pdf");
  EXPECT_FALSE(noFolder.ok());
  EXPECT_NE(noFolder.error().find("cannot create temporary file"), std::string::npos)
      << noFolder.error();
  // A folder in the pack's place stays as it was, and nothing is left beside it.
  fs::create_directory(dir_ + "/pack.pdf");
  const core::Result<PackOutcome> onFolder = writePack(request, dir_ + "/pack.pdf");
  EXPECT_FALSE(onFolder.ok());
  EXPECT_TRUE(fs::is_directory(dir_ + "/pack.pdf"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  // Made again, the pack is replaced whole.
  const std::string path = dir_ + "/again.pdf";
  ASSERT_TRUE(writePack(request, path).ok());
  request.Invoices.insert(request.Invoices.end(), 2, request.Invoices.front());
  ASSERT_TRUE(writePack(request, path).ok());
  QPDF pack;
  pack.processFile(path.c_str());
  EXPECT_EQ(QPDFPageDocumentHelper(pack).getAllPages().size(), 3u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace tallybox::pack
