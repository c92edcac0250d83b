// The duplicate registry's test fixture: rebuilds it from an archive tree
// and reads back the numbers it holds.
#ifndef TALLYBOX_TESTS_INVOICE_REGISTRY_TESTING_H_
#define TALLYBOX_TESTS_INVOICE_REGISTRY_TESTING_H_

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/state.h"
#include "invoice/archive.h"
#include "scratch_dir.h"

namespace tallybox::invoice::testing {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::MutexLock lock(core::state.mu);
    core::state.SeenNos.clear();
  }
  std::set<std::string> rebuild(const std::string& root) {
    {
      core::MutexLock lock(core::state.mu);
      beginRegistryRebuildLocked();
    }
    loadExistingRecords(root);
    core::MutexLock lock(core::state.mu);
    std::set<std::string> out;
    for (const auto& [no, seen] : core::state.SeenNos) out.insert(no);
    return out;
  }
  ScratchDir dir_;
};

}  // namespace tallybox::invoice::testing

#endif  // TALLYBOX_TESTS_INVOICE_REGISTRY_TESTING_H_
