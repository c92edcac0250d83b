#include "invoice/archive.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "common/native_path.h"
#include "core/state.h"
#include "core/utf8.h"
#include "platform/file_ops.h"
#include "registry_testing.h"
#include "scratch_dir.h"

namespace tallybox::invoice {
namespace {

using tallybox::testutil::u8;

namespace fs = std::filesystem;
using testing::readFile;
using testing::RegistryTest;
using testing::ScratchDir;
using testing::writeFile;

struct SanitizeCase {
  std::string in;
  std::string out;
};

TEST(SanitizeFilenameTest, ReplacesNineCharactersNulAndInvalidBytes) {
  const SanitizeCase cases[] = {
      {"甲/乙:丙有限公司", "甲_乙_丙有限公司"},
      {"/\\:*?\"<>|", "_________"},
      {std::string("a\0b", 3), "a_b"},
      {"a\xff"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xe5\xb9", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // truncated: two characters
      {" .．：\t\x01（）", " .．：\t\x01（）"},  // everything else passes
      {"", ""},
  };
  for (const SanitizeCase& c : cases) {
    const std::string got = sanitizeFilename(c.in);
    EXPECT_EQ(got, c.out) << c.in;
    EXPECT_EQ(core::countUTF8Chars(got), core::countUTF8Chars(c.in)) << c.in;
  }
}

TEST(FormatAmountTest, TwoDecimalsLikePrintfInTheCLocale) {
  EXPECT_EQ(formatAmount(1234.5), "1234.50");
  EXPECT_EQ(formatAmount(0), "0.00");
  for (double v : {0.005, 2.675, 1.005, 106.0, 58.5, 12.34, 1e15 + 0.3, 99999999.995}) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    EXPECT_EQ(formatAmount(v), buf) << v;
  }
}

InvoiceInfo invoice(std::string seller, double amount = 106) {
  InvoiceInfo info;
  info.InvoiceNo = "24112000000012345678";
  info.Date = "2024-05-03";
  info.YearMonth = "2024-05";
  info.Amount = amount;
  info.Seller = std::move(seller);
  info.Category = "餐饮招待";
  return info;
}

TEST(ArchiveNameTest, JoinsPiecesWithSanitisedSeller) {
  EXPECT_EQ(archiveName(invoice("示例餐饮管理有限公司")),
            "2024-05-03_示例餐饮管理有限公司_106.00_24112000000012345678.pdf");
  EXPECT_EQ(archiveName(invoice("A/B:C有限公司", 1234.5)),
            "2024-05-03_A_B_C有限公司_1234.50_24112000000012345678.pdf");
  EXPECT_EQ(archiveName(invoice("甲乙集团", 0)),
            "2024-05-03_甲乙集团_0.00_24112000000012345678.pdf");
}

// A seller too long for a file name is cut on a character boundary, just
// enough for the whole name to fit; the other pieces stay whole.
TEST(ArchiveNameTest, LongSellerCutToFitTheFileSystem) {
  const std::string tail = "_106.00_24112000000012345678.pdf";
  std::string longHan;
  for (int i = 0; i < 300; ++i) longHan += "汉";  // too long in bytes and in UTF-16 units
  for (const std::string& seller :
       {longHan + "有限公司", std::string(300, 'a') + "有限公司", "a" + longHan, "ab" + longHan}) {
    const std::string name = archiveName(invoice(seller));
    // Bytes on Linux, UTF-16 units on Windows.
    const size_t units = platform::fileNameUnits(name);
    EXPECT_LE(units, platform::kMaxFileNameUnits);
    // No room left for one more character.
    EXPECT_GT(units + platform::fileNameUnits("汉"), platform::kMaxFileNameUnits);
    EXPECT_EQ(name.rfind("2024-05-03_", 0), 0u);
    EXPECT_TRUE(name.ends_with(tail));
    EXPECT_EQ(core::toValidUTF8(name), name);  // no character split
    const std::string piece = name.substr(11, name.size() - 11 - tail.size());
    EXPECT_EQ(seller.rfind(piece, 0), 0u);  // a prefix of the seller
  }
  // Exactly at the limit nothing is cut.
  const std::string fits(255 - 11 - tail.size(), 'x');
  EXPECT_EQ(archiveName(invoice(fits)), "2024-05-03_" + fits + tail);
}

class MoveFileTest : public ::testing::Test {
 protected:
  ScratchDir disk_;
};

TEST_F(MoveFileTest, RenameWithinOneVolume) {
  const std::string src = disk_ / "in/a.pdf";
  const std::string dst = disk_ / "out/b.pdf";
  writeFile(src, "%PDF bytes");
  fs::create_directories(disk_.path() / "out");
  ASSERT_TRUE(moveFile(src, dst).ok());
  EXPECT_FALSE(fs::exists(u8(src)));
  EXPECT_EQ(readFile(dst), "%PDF bytes");
}

TEST_F(MoveFileTest, ExistingTargetIsNeverReplaced) {
  const std::string src = disk_ / "a.pdf";
  const std::string dst = disk_ / "b.pdf";
  writeFile(src, "new");
  writeFile(dst, "old");
  const core::Status s = moveFile(src, dst);
  ASSERT_FALSE(s.ok());
  // The reason is the system's own text.
  EXPECT_EQ(s.error().rfind("create target: " + dst + ": ", 0), 0u) << s.error();
  EXPECT_EQ(readFile(dst), "old");
  EXPECT_EQ(readFile(src), "new");
}

TEST_F(MoveFileTest, FailuresNameTheStep) {
  const std::string missing = disk_ / "missing.pdf";
  core::Status s = moveFile(missing, disk_ / "x.pdf");
  EXPECT_EQ(s.error().rfind("open source: " + missing + ": ", 0), 0u) << s.error();

  const std::string src = disk_ / "a.pdf";
  writeFile(src, "data");
  const std::string noFolder = disk_ / "no/such/folder/a.pdf";
  s = moveFile(src, noFolder);
  EXPECT_EQ(s.error().rfind("create target: " + noFolder + ": ", 0), 0u) << s.error();
  EXPECT_EQ(readFile(src), "data");
}

// A file saved anew after it was read is not moved: it is another file now,
// whatever the move would take (a rename, or a copy across volumes).
TEST_F(MoveFileTest, FileSavedAnewSinceItWasReadStays) {
  const std::string src = disk_ / "scan.pdf";
  const std::string dst = disk_ / "out.pdf";
  writeFile(src, "old invoice");
  const platform::FileIdentity read = platform::fileIdentity(src).value();
  writeFile(src, "a newer invoice");
  EXPECT_EQ(moveReadFile(src, dst, read).outcome, ArchiveMove::Outcome::kChanged);
  EXPECT_EQ(readFile(src), "a newer invoice");
  EXPECT_FALSE(fs::exists(u8(dst)));
  // The copy path checks the file it opened.
  const platform::CopyResult copied = platform::copyThenDelete(src, dst, &read);
  EXPECT_TRUE(copied.sourceChanged);
  EXPECT_FALSE(fs::exists(u8(dst)));

  const platform::FileIdentity now = platform::fileIdentity(src).value();
  EXPECT_EQ(moveReadFile(src, dst, now).outcome, ArchiveMove::Outcome::kMoved);
  EXPECT_EQ(readFile(dst), "a newer invoice");
}

// A written part takes its name only when nothing bears it, and leaves no
// temporary file either way; a source is deleted only while it is the file
// that was read.
TEST_F(MoveFileTest, NewFileNeverReplacesAndDeleteTakesOnlyTheFileRead) {
  const std::string dst = disk_ / "part.pdf";
  ASSERT_TRUE(platform::writeNewFile(dst, "first part").ok());
  const core::Status again = platform::writeNewFile(dst, "second part");
  EXPECT_EQ(again.error().rfind("create target: " + dst + ": ", 0), 0u) << again.error();
  EXPECT_EQ(readFile(dst), "first part");
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(disk_.path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1u);

  const std::string src = disk_ / "merged.pdf";
  writeFile(src, "old file");
  const platform::FileIdentity read = platform::fileIdentity(src).value();
  writeFile(src, "a newer file");
  EXPECT_EQ(platform::deleteReadFile(src, read).error(),
            "delete source: " + src + ": changed since it was read");
  EXPECT_EQ(readFile(src), "a newer file");
  EXPECT_TRUE(platform::deleteReadFile(src, platform::fileIdentity(src).value()).ok());
  EXPECT_FALSE(fs::exists(u8(src)));
}

TEST_F(RegistryTest, RegistersLastPieceOfArchiveNames) {
  const std::string root = dir_ / "archive";
  const char* files[] = {
      "2024-05/餐饮招待/2024-05-03_示例有限公司_106.00_24112000000012345678.pdf",
      "2024-05/Dining/2024-05-03_A_B_C_1.00_12345678.pdf",  // underscores in the seller
      "2024-05/x/2024-05-03_S_1.00_1234567.pdf",            // 7 bytes
      "2024-05/x/2024-05-03_1.00_22345678.pdf",             // 3 pieces
      "2024-05/x/2024-05-03_S_1.00_32345678.PDF",           // upper-case ending
      "2024-05/x/2024-05-03_S_1.00_42345678.pdf.bak",       // not the ending
      "top_level_name_52345678.pdf",                        // at the root itself
      "a/b/c/d/e/f/g/h/2024-05-03_S_1.00_62345678.pdf",     // any depth
      "2024-05-03_S_1.00_72345678.pdf/inside_a_folder_82345678.pdf",
      "2024-05/x/2024-05-03_S_1.00_INV12345.pdf",  // a fallback number
      "2024-05/x/2024-05-03_S_1.00_13345678.jpg",  // a photo
      "2024-05/x/2024-05-03_S_1.00_14345678.tiff",
      "2024-05/x/2024-05-03_S_1.00_15345678.jpg.part",
      "2024-05_报销打印包.pdf",  // print packs at the root
      "2024-05_Reimbursement_Pack.pdf",
  };
  for (const char* f : files) writeFile(root + "/" + f, "x");
  // A folder named like an archive file registers nothing by its name.
  fs::create_directories(u8(root + "/2024-05/x/2024-05-03_S_1.00_92345678.pdf"));

  EXPECT_EQ(rebuild(root),
            (std::set<std::string>{"24112000000012345678", "12345678", "52345678", "62345678",
                                   "82345678", "INV12345", "13345678", "14345678"}));
  // A second rebuild over the same tree changes nothing; nothing is removed.
  {
    core::MutexLock lock(core::state.mu);
    core::state.SeenNos["99999999"] = true;
  }
  EXPECT_EQ(rebuild(root).size(), 9u);
}

}  // namespace
}  // namespace tallybox::invoice
