// Commit-scoped caches of laid-out text: the layout cache, the elision cache, the release set.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "quon/text/text_layout.h"

namespace quon::text {

struct ElisionEntry {
  SharedLayout layout;
  size_t prefix_end = 0;
  size_t suffix_start = 0;
  uint64_t identity = 0;
  uint32_t generation = 0;
  uint32_t weight = 0;
};

class LayoutCache {
 public:
  static constexpr uint64_t kElisionBudget = 3'145'728;
  // About 32 MiB of layout records.
  static constexpr uint64_t kLayoutBudget = 32ull << 20;

  // A hit stamps the entry with the current generation.
  SharedLayout find(uint64_t key);
  void insert(uint64_t key, uint64_t identity, SharedLayout layout);

  ElisionEntry* find_elision(uint64_t key);
  void insert_elision(uint64_t key, ElisionEntry entry);

  // The identity's layouts leave both caches at the end of the commit unless used in it.
  void release(uint64_t identity) { released_.insert(identity); }
  const std::unordered_set<uint64_t>& release_set() const { return released_; }

  // Drops released entries not used in this generation; trims each cache while the summed
  // weight of its entries unused in this and the previous generation is over its budget
  // (oldest first); advances the generation. Keys are made with base::FxHasher, the hasher
  // of every text-system key, so that the commit's elision keys agree with them.
  void end_commit();

  uint32_t generation() const { return generation_; }
  size_t size() const { return layouts_.size(); }
  size_t elision_size() const { return elisions_.size(); }
  void clear();

 private:
  struct Entry {
    SharedLayout layout;
    uint64_t identity;
    uint32_t generation;
    uint32_t weight;
  };
  static uint32_t weight_of(const TextLayout& l);
  template <typename Map>
  void trim(Map& map, uint64_t& total, uint64_t budget);

  std::unordered_map<uint64_t, Entry> layouts_;
  std::unordered_map<uint64_t, ElisionEntry> elisions_;
  std::unordered_set<uint64_t> released_;
  uint64_t layout_weight_ = 0;
  uint64_t elision_weight_ = 0;
  uint32_t generation_ = 0;
};

}  // namespace quon::text
