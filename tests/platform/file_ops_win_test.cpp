// Windows behaviour of the file operations: UTF-8 names reach the ...W
// calls whole (Chinese names, paths beyond MAX_PATH), nothing is ever
// replaced, names Windows refuses are made valid, and a file another
// program holds open gives a clear error with nothing lost.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/file_ops.h"
#include "platform/home_dir.h"
#include "platform/open_file.h"
#include "platform/replace_file.h"
#include "platform/unique_handle.h"
#include "platform/wide_text.h"

namespace tallybox::platform {
namespace {

bool exists(const std::string& path) {
  return GetFileAttributesW(widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string readAll(const std::string& path) {
  std::string error;
  FilePtr f = openForReading(path, &error);
  if (!f) return "<" + error + ">";
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f.get())) > 0;) out.append(buf, n);
  return out;
}

void writeAll(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(replaceFileDurably(path, bytes).ok()) << path;
}

// A fresh folder under the system's temporary folder whose name is Chinese.
class WinFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t tmp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
    ASSERT_GT(n, 0u);
    root_ = narrow(std::wstring_view(tmp, n)) + "发票测试-" +
            std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
    ASSERT_TRUE(createFolders(root_).ok());
  }
  void TearDown() override { removeTree(root_); }
  std::string path(const std::string& name) const { return root_ + "\\" + name; }

  static void removeTree(const std::string& folder) {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(widePath(folder + "\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = narrow(found.cFileName);
        if (name == "." || name == "..") continue;
        const std::string child = folder + "\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          removeTree(child);
        } else {
          DeleteFileW(widePath(child).c_str());
        }
      } while (FindNextFileW(h, &found));
      FindClose(h);
    }
    RemoveDirectoryW(widePath(folder).c_str());
  }

  std::string root_;
};

TEST(ValidFileNameTest, Table) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"2024-01-02_北京某某公司_12.00_123.pdf", "2024-01-02_北京某某公司_12.00_123.pdf"},
      {"a\tb\x01.pdf", "a_b_.pdf"},
      {"name. .", "name___"},
      {"trailing space ", "trailing space_"},
      {"CON", "_CON"},
      {"con.pdf", "_con.pdf"},
      {"NUL .txt", "_NUL .txt"},
      {"COM1", "_COM1"},
      {"lpt9.x", "_lpt9.x"},
      {"COM0", "COM0"},
      {"CONSOLE", "CONSOLE"},
      {"2024_CON_1.00_1.pdf", "2024_CON_1.00_1.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(validFileName(c.in), c.out) << c.in;
}

TEST_F(WinFileTest, ChineseNamesAndLongPathsWork) {
  // Far beyond MAX_PATH (260 units), in folders of Chinese names.
  std::string deep = root_;
  for (int i = 0; i < 12; ++i) {
    deep += "\\深层文件夹名称" + std::to_string(i) + "-abcdefghijklmnopqrstuvwxyz";
  }
  ASSERT_GT(widen(deep).size(), 400u);
  ASSERT_TRUE(createFolders(deep).ok());
  const std::string src = path("下载的发票.pdf");
  writeAll(src, "%PDF-1.4 发票");
  const std::string moved = deep + "\\2024-01-02_上海某某有限公司_100.00_12345678.pdf";
  ASSERT_TRUE(renameNoReplace(src, moved).ok());
  EXPECT_FALSE(exists(src));
  EXPECT_EQ(readAll(moved), "%PDF-1.4 发票");

  const std::string copied = deep + "\\副本.pdf";
  ASSERT_TRUE(copyThenDelete(moved, copied).status.ok());
  EXPECT_FALSE(exists(moved));
  EXPECT_EQ(readAll(copied), "%PDF-1.4 发票");
  writeAll(copied, "new");
  EXPECT_EQ(readAll(copied), "new");
}

TEST_F(WinFileTest, MoveAndCopyNeverReplace) {
  const std::string src = path("a.pdf");
  const std::string dst = path("b.pdf");
  writeAll(src, "source");
  writeAll(dst, "someone's data");
  const core::Status renamed = renameNoReplace(src, dst);
  EXPECT_FALSE(renamed.ok());
  const core::Status copied = copyThenDelete(src, dst).status;
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.error().rfind("create target: ", 0), 0u) << copied.error();
  EXPECT_EQ(readAll(src), "source");
  EXPECT_EQ(readAll(dst), "someone's data");
  // No partial copy is left behind.
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(widePath(root_ + "\\.tallybox-*").c_str(), &found);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  if (h != INVALID_HANDLE_VALUE) FindClose(h);
}

// Another program holding a file open without sharing it: a PDF still being
// written, a ledger open in a spreadsheet program.
UniqueHandle holdOpen(const std::string& path, DWORD share) {
  return UniqueHandle(CreateFileW(widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, share,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

TEST_F(WinFileTest, SourceHeldOpenGivesAClearErrorAndStays) {
  const std::string src = path("held.pdf");
  const std::string dst = path("archived.pdf");
  writeAll(src, "invoice");
  // Whatever the other program shares, short of delete, nothing is copied.
  for (const DWORD share :
       {DWORD{0}, DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
    UniqueHandle other = holdOpen(src, share);
    ASSERT_TRUE(other.valid());
    EXPECT_FALSE(renameNoReplace(src, dst).ok());
    const core::Status s = copyThenDelete(src, dst).status;
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().rfind("open source: " + src + ": ", 0), 0u) << share << ": " << s.error();
    EXPECT_FALSE(exists(dst)) << share;
  }
  // Once the other program lets go, the same move succeeds.
  ASSERT_TRUE(copyThenDelete(src, dst).status.ok());
  EXPECT_EQ(readAll(dst), "invoice");
  EXPECT_FALSE(exists(src));
}

TEST_F(WinFileTest, LedgerHeldOpenKeepsItsContent) {
  const std::string ledger = path("2024-01_发票台账.xlsx");
  writeAll(ledger, "old rows");
  {
    // As a spreadsheet program shares its open workbooks: read and write,
    // never delete.
    UniqueHandle excel = holdOpen(ledger, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(excel.valid());
    const core::Status s = replaceFileDurably(ledger, "new rows");
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().rfind("cannot replace: " + ledger + ": ", 0), 0u) << s.error();
  }
  EXPECT_EQ(readAll(ledger), "old rows");
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(widePath(ledger + ".tmp-*").c_str(), &found);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE) << "a temporary file was left";
  if (h != INVALID_HANDLE_VALUE) FindClose(h);
  ASSERT_TRUE(replaceFileDurably(ledger, "new rows").ok());
  EXPECT_EQ(readAll(ledger), "new rows");
}

TEST(HomeFolderTest, IsTheUserProfile) {
  const wchar_t* profile = _wgetenv(L"USERPROFILE");
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(homeFolder(), narrow(profile));
}

}  // namespace
}  // namespace tallybox::platform
