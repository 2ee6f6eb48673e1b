// The layout and elision caches: generation stamps, releases and weight trimming.
#include "quon/text/layout_cache.h"

#include <algorithm>
#include <vector>

namespace quon::text {

uint32_t LayoutCache::weight_of(const TextLayout& l) {
  uint64_t bytes = sizeof(TextLayout) + l.lines.size() * sizeof(LayoutLine) +
                   l.runs.size() * sizeof(LayoutRun) + l.glyphs.size() * sizeof(LayoutGlyph) +
                   l.graphemes.size() * sizeof(LayoutGrapheme);
  return static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
}

SharedLayout LayoutCache::find(uint64_t key) {
  auto it = layouts_.find(key);
  if (it == layouts_.end()) return nullptr;
  it->second.generation = generation_;
  return it->second.layout;
}

void LayoutCache::insert(uint64_t key, uint64_t identity, SharedLayout layout) {
  uint32_t w = weight_of(*layout);
  auto [it, fresh] = layouts_.try_emplace(key);
  if (!fresh) layout_weight_ -= it->second.weight;
  it->second = Entry{std::move(layout), identity, generation_, w};
  layout_weight_ += w;
}

ElisionEntry* LayoutCache::find_elision(uint64_t key) {
  auto it = elisions_.find(key);
  if (it == elisions_.end()) return nullptr;
  it->second.generation = generation_;
  return &it->second;
}

void LayoutCache::insert_elision(uint64_t key, ElisionEntry entry) {
  entry.generation = generation_;
  auto [it, fresh] = elisions_.try_emplace(key);
  if (!fresh) elision_weight_ -= it->second.weight;
  elision_weight_ += entry.weight;
  it->second = std::move(entry);
}

// Only entries that neither this nor the previous commit used count against the budget;
// the oldest of them go first until their summed weight fits.
template <typename Map>
void LayoutCache::trim(Map& map, uint64_t& total, uint64_t budget) {
  if (total <= budget) return;
  std::vector<std::pair<uint32_t, uint64_t>> old;
  uint64_t old_weight = 0;
  for (const auto& [key, e] : map) {
    if (generation_ - e.generation >= 2) {
      old.push_back({e.generation, key});
      old_weight += e.weight;
    }
  }
  if (old_weight <= budget) return;
  std::sort(old.begin(), old.end());
  for (const auto& [gen, key] : old) {
    if (old_weight <= budget) break;
    auto it = map.find(key);
    old_weight -= it->second.weight;
    total -= it->second.weight;
    map.erase(it);
  }
}

void LayoutCache::end_commit() {
  if (!released_.empty()) {
    for (auto it = layouts_.begin(); it != layouts_.end();) {
      if (it->second.generation != generation_ && released_.contains(it->second.identity)) {
        layout_weight_ -= it->second.weight;
        it = layouts_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = elisions_.begin(); it != elisions_.end();) {
      if (it->second.generation != generation_ && released_.contains(it->second.identity)) {
        elision_weight_ -= it->second.weight;
        it = elisions_.erase(it);
      } else {
        ++it;
      }
    }
    released_.clear();
  }
  trim(layouts_, layout_weight_, kLayoutBudget);
  trim(elisions_, elision_weight_, kElisionBudget);
  ++generation_;
}

void LayoutCache::clear() {
  layouts_.clear();
  elisions_.clear();
  layout_weight_ = elision_weight_ = 0;
}

}  // namespace quon::text
