// Ledger appends from several processes, made with fork.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "invoice/ledger.h"
#include "ledger_testing.h"

namespace tallybox::invoice {
namespace {

using tallybox::testing::readWithOpenpyxl;
using testing::invoice;
using testing::kZhLedger;
using testing::LedgerTest;
using testing::ReadBack;

// A second running copy of the program appends to the same ledger: the file
// lock keeps both copies' rows.
TEST_F(LedgerTest, AppendsFromSeveralProcessesLoseNoRow) {
  std::vector<pid_t> children;
  for (int p = 0; p < 4; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < 10; ++i) {
        appendToExcel(dir_.path(), invoice(std::to_string(200000000 + p * 10 + i), 1));
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const ReadBack rb = readWithOpenpyxl(ledger(kZhLedger));
  ASSERT_TRUE(rb.Loaded) << rb.Output;
  EXPECT_EQ(rb.lastRow("Sheet1"), 41);
  const std::set<std::string> numbers = numbersUpTo(rb, 41);
  EXPECT_EQ(numbers.size(), 40u);
}

}  // namespace
}  // namespace tallybox::invoice
