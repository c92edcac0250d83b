#include "core/archived_invoices.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallybox::core {
namespace {

ArchivedInvoice entry(std::string number, bool dateFellBack = false) {
  ArchivedInvoice e;
  e.Number = std::move(number);
  e.DateFellBack = dateFellBack;
  return e;
}

TEST(ArchivedInvoicesTest, NewestFirstSinceAndBounded) {
  ArchivedInvoices list;
  EXPECT_EQ(list.lastSeq(), 0u);
  EXPECT_TRUE(list.newerThan(0).empty());
  for (int i = 1; i <= 3; ++i) list.add(entry(std::to_string(i), i == 2));
  const auto all = list.newerThan(0);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].Number, "3");
  EXPECT_EQ(all[0].Seq, 3u);
  EXPECT_EQ(all[2].Seq, 1u);
  ASSERT_EQ(list.newerThan(2).size(), 1u);
  EXPECT_TRUE(list.newerThan(3).empty());
  EXPECT_EQ(list.lookCount(), 1u);

  for (size_t i = 0; i < kMaxArchivedInvoices; ++i) list.add(entry("x", true));
  const auto kept = list.newerThan(0);
  ASSERT_EQ(kept.size(), kMaxArchivedInvoices);
  EXPECT_EQ(kept.back().Seq, 4u);  // the first three dropped out
  EXPECT_EQ(list.lastSeq(), 3 + kMaxArchivedInvoices);
  // Dropped entries still count: the counters cover the whole run.
  EXPECT_EQ(list.lookCount(), 1 + kMaxArchivedInvoices);
}

TEST(ArchivedInvoicesTest, NeedsLookReasons) {
  const auto reasons = {&ArchivedInvoice::NumberFellBack, &ArchivedInvoice::DateFellBack,
                        &ArchivedInvoice::AmountFellBack, &ArchivedInvoice::SellerFellBack,
                        &ArchivedInvoice::CodeDisagrees,  &ArchivedInvoice::AmountFromCode};
  for (bool ArchivedInvoice::*reason : reasons) {
    ArchivedInvoice e;
    e.*reason = true;
    EXPECT_TRUE(e.needsLook());
  }
  ArchivedInvoice confirmed;
  confirmed.CodeRead = confirmed.CodeConfirmed = true;
  EXPECT_FALSE(confirmed.needsLook());
}

TEST(ArchivedInvoicesTest, DocumentEscapesLikeTheStatusDocument) {
  ArchivedInvoice e = entry("24112000000012345678");
  e.Seq = 7;
  e.Seller = "<A&B>\xff";
  e.Amount = 1234.5;
  e.AmountFellBack = false;
  e.SellerFellBack = true;
  const std::string doc = archivedInvoicesDocument("run1", 7, 1, {e});
  EXPECT_EQ(doc.back(), '\n');
  EXPECT_NE(doc.find(R"("seller":"\u003cA\u0026B\u003e)"), std::string::npos) << doc;
  const nlohmann::json j = nlohmann::json::parse(doc);
  EXPECT_EQ(j["run"], "run1");
  EXPECT_EQ(j["last"], 7);
  EXPECT_EQ(j["checks"], 1);
  ASSERT_EQ(j["invoices"].size(), 1u);
  const nlohmann::json& row = j["invoices"][0];
  EXPECT_EQ(row["seq"], 7);
  EXPECT_EQ(row["seller"], "<A&B>\xef\xbf\xbd");
  EXPECT_EQ(row["amount"], 1234.5);
  EXPECT_EQ(row["number"], "24112000000012345678");
  EXPECT_EQ(row["sellerFellBack"], true);
  EXPECT_EQ(row["check"], true);
  EXPECT_EQ(archivedInvoicesDocument("r", 0, 0, {}),
            "{\"run\":\"r\",\"last\":0,\"checks\":0,\"invoices\":[]}\n");
}

}  // namespace
}  // namespace tallybox::core
