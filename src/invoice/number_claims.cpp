#include "invoice/number_claims.h"

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace tallybox::invoice {
namespace {

// Numbers being filed, each with how many runs hold it (a run given back
// its claim and another that claimed afresh may overlap). Guarded by
// state.mu.
std::map<std::string, int>& beingFiled() {
  static std::map<std::string, int> m;
  return m;
}

// Requires: mu held.
void dropLocked(const std::string& number) REQUIRES(core::state.mu) {
  const auto it = beingFiled().find(number);
  if (it != beingFiled().end() && --it->second == 0) beingFiled().erase(it);
}

}  // namespace

void claimNumberLocked(const std::string& number, const TwinPlace& place,
                       std::string_view extension) {
  // Requires: mu held.
  core::state.SeenNos[number] = true;
  noteArchivedLocked(number, place, extension, true);
  ++beingFiled()[number];
}

void releaseNumber(const std::string& number) {
  core::MutexLock lock(core::state.mu);
  core::state.SeenNos.erase(number);
  forgetArchivedLocked(number);
  dropLocked(number);
}

void settleNumber(const std::string& number) {
  core::MutexLock lock(core::state.mu);
  dropLocked(number);
}

std::set<std::string> numbersBeingFiled() {
  core::ReaderMutexLock lock(core::state.mu);
  std::set<std::string> out;
  for (const auto& entry : beingFiled()) out.insert(entry.first);
  return out;
}

}  // namespace tallybox::invoice
