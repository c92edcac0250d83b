// Code ranges made disjoint, so that a lookup is one binary search whatever
// the input: overlapping ranges (a wide range with exceptions inside it, or
// hostile input) would otherwise make every lookup walk back through many.
#ifndef TALLYBOX_PDF_CMAP_RANGES_H_
#define TALLYBOX_PDF_CMAP_RANGES_H_

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

namespace tallybox::pdf::detail {

// Turns `ranges`, in definition order, into disjoint ranges sorted by
// (bytes, lo); where ranges overlap, the later one wins for the codes it
// covers and the earlier one keeps the rest. R has fields `lo`, `hi`
// (inclusive, lo <= hi) and `bytes`; split pieces keep every other field.
// O(n log n); at most 2n + 1 ranges result.
template <typename R>
void makeDisjoint(std::vector<R>& ranges) {
  auto key = [](const R& r) { return std::make_pair(r.bytes, r.lo); };
  bool disjoint = true;
  for (size_t i = 1; i < ranges.size() && disjoint; ++i) {
    const R& a = ranges[i - 1];
    const R& b = ranges[i];
    disjoint = a.bytes < b.bytes || (a.bytes == b.bytes && a.hi < b.lo);
  }
  if (disjoint) return;
  std::map<std::pair<int, uint32_t>, R> painted;
  for (const R& r : ranges) {
    auto it = painted.upper_bound(key(r));
    if (it != painted.begin()) {
      auto prev = std::prev(it);
      if (prev->second.bytes == r.bytes && prev->second.hi >= r.lo) it = prev;
    }
    while (it != painted.end() && it->second.bytes == r.bytes && it->second.lo <= r.hi) {
      R old = it->second;
      it = painted.erase(it);
      if (old.lo < r.lo) {
        R head = old;
        head.hi = r.lo - 1;
        painted.emplace(key(head), head);
      }
      if (old.hi > r.hi) {
        R tail = old;
        tail.lo = r.hi + 1;
        painted.emplace(key(tail), tail);
      }
    }
    painted.emplace(key(r), r);
  }
  ranges.clear();
  for (const auto& entry : painted) ranges.push_back(entry.second);
}

// The range of disjoint, sorted `ranges` that holds `value` in the group of
// `bytes`-long codes, or nullptr.
template <typename R>
const R* findDisjoint(const std::vector<R>& ranges, uint32_t value, int bytes) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), std::make_pair(bytes, value),
                             [](const std::pair<int, uint32_t>& k, const R& r) {
                               return k.first != r.bytes ? k.first < r.bytes : k.second < r.lo;
                             });
  if (it == ranges.begin()) return nullptr;
  --it;
  return it->bytes == bytes && value <= it->hi ? &*it : nullptr;
}

}  // namespace tallybox::pdf::detail

#endif  // TALLYBOX_PDF_CMAP_RANGES_H_
