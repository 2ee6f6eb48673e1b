// Windowing, anchoring and key changes of a virtual list.
#include "quon/element/virtual_list.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/fatal.h"
#include "base/log.h"
#include "quon/element/el.h"

namespace quon::element {

void VirtualList::rebuild() const {
  if (borrows_ != 0) base::fatal("quon: virtual list sums rebuilt while borrowed");
  sums_.resize(heights.size() + 1);
  sums_[0] = 0;
  for (size_t i = 0; i < heights.size(); ++i)
    sums_[i + 1] = sums_[i] + (heights[i] + gap);
}

const std::vector<float>& VirtualList::fresh_sums() const {
  if (sums_dirty || sums_.size() != count() + 1) {
    rebuild();
    const_cast<VirtualList*>(this)->sums_dirty = false;
  }
  return sums_;
}

VirtualList::Sums VirtualList::sums() const {
  fresh_sums();
  return Sums(*this);
}

float VirtualList::top(uint64_t i) const {
  const std::vector<float>& s = fresh_sums();
  const uint64_t n = count();
  if (i > n) base::fatal("quon: virtual list row index out of range");
  if (n == 0) return 0;
  return i < n ? s[i] : s[n] - gap;
}

float VirtualList::bottom(uint64_t i) const {
  const std::vector<float>& s = fresh_sums();
  if (i > count()) base::fatal("quon: virtual list row index out of range");
  return i == 0 ? 0 : s[i] - gap;
}

float VirtualList::prefix(uint64_t i) const {
  return top(i);
}

float VirtualList::row_end(uint64_t i) const {
  return bottom(i);
}

float VirtualList::max_offset() const {
  return std::max(pad_top + top(count()) + pad_bottom - viewport, 0.0f);
}

uint64_t VirtualList::first_below(float y) const {
  const std::vector<float>& s = fresh_sums();
  // Indexes 1..n whose bottom edge is at most y form a prefix.
  auto it =
      std::partition_point(s.begin() + 1, s.end(), [&](float v) { return pad_top + v - gap <= y; });
  return uint64_t(it - (s.begin() + 1));
}

uint64_t VirtualList::rows_above(float y) const {
  const std::vector<float>& s = fresh_sums();
  auto it = std::partition_point(s.begin(), s.end() - 1, [&](float v) { return pad_top + v < y; });
  return uint64_t(it - s.begin());
}

std::pair<uint64_t, uint64_t> VirtualList::keep_range(float y) const {
  return {first_below(y - 2 * viewport), rows_above(y + 3 * viewport)};
}

void VirtualList::set_estimate(float e) {
  if (e == estimate) return;
  estimate = e;
  for (size_t i = 0; i < keys.size(); ++i)
    heights[i] = height(keys[i]);
  sums_dirty = true;
}

float VirtualList::height(const std::string& key) const {
  auto it = rows.find(key);
  return it != rows.end() && it->second.measured ? *it->second.measured : estimate;
}

std::optional<uint64_t> VirtualList::index_of(const std::string& key) const {
  auto it = rows.find(key);
  if (it == rows.end()) return std::nullopt;
  return it->second.index;
}

std::optional<uint64_t> VirtualList::set_height(const std::string& key, float h) {
  auto it = rows.find(key);
  if (it == rows.end()) return std::nullopt;
  it->second.measured = h;
  const uint64_t i = it->second.index;
  if (heights[i] != h) {
    heights[i] = h;
    sums_dirty = true;
  }
  return i;
}

std::optional<VirtualList::Anchor> VirtualList::set_keys(std::vector<std::string> new_keys,
                                                         uint64_t stamp, bool keep_anchor,
                                                         float y) {
  // Row keys come from view data, which may repeat a key; the first row of a key stays.
  std::unordered_map<std::string, Row> new_rows;
  new_rows.reserve(new_keys.size());
  std::vector<uint64_t> new_stamps;
  std::vector<float> new_heights;
  new_stamps.reserve(new_keys.size());
  new_heights.reserve(new_keys.size());
  std::optional<std::string> duplicate;
  size_t dropped = 0;
  size_t kept = 0;
  for (size_t i = 0; i < new_keys.size(); ++i) {
    std::string& key = new_keys[i];
    Row row{std::nullopt, kept};
    uint64_t s = stamp;
    if (auto old = rows.find(key); old != rows.end()) {
      row.measured = old->second.measured;
      s = stamps[old->second.index];
    }
    if (!new_rows.try_emplace(key, row).second) {
      if (!duplicate) duplicate = key;
      ++dropped;
      continue;
    }
    new_stamps.push_back(s);
    new_heights.push_back(row.measured ? *row.measured : estimate);
    if (kept != i) new_keys[kept] = std::move(key);
    ++kept;
  }
  new_keys.resize(kept);

  std::optional<Anchor> found;
  if (keep_anchor) {
    for (uint64_t i = first_below(y); i < count(); ++i) {
      if (!new_rows.contains(keys[i])) continue;
      const float t = pad_top + top(i);
      if (t < y + viewport) found.emplace(keys[i], t);
      break;
    }
  }

  if (new_keys != keys) {
    if (duplicate)
      base::log(
          "quon: ", "virtual list keeps the first row of key \"{}\" ({} repeated rows dropped)",
          *duplicate, dropped);
    keys_changed = true;
    if (keep_anchor) {
      kept_rows = found.has_value();
    } else {
      kept_rows = std::any_of(keys.begin(), keys.end(),
                              [&](const std::string& k) { return new_rows.contains(k); });
    }
  }

  rows = std::move(new_rows);
  stamps = std::move(new_stamps);
  keys = std::move(new_keys);
  heights = std::move(new_heights);
  sums_dirty = true;
  build_word = 0;
  return found;
}

std::pair<uint64_t, uint64_t> VirtualList::visible_range(bool pinned_to_end, float offset) const {
  if (count() == 0) return {0, 0};
  const float m = max_offset();
  const float y = pinned_to_end ? m : std::clamp(offset, 0.0f, m);
  const uint64_t first = first_below(y);
  const uint64_t end = rows_above(y + viewport);
  return {first, std::max(end, first)};
}

std::optional<VirtualList::Anchor> VirtualList::row_at(float offset) const {
  const uint64_t i = first_below(offset);
  if (i >= count()) return std::nullopt;
  return Anchor{keys[i], pad_top + top(i)};
}

bool VirtualList::needs_window(bool pinned_to_end, float y) const {
  const uint64_t n = count();
  if (n == 0) return false;
  if (pinned_to_end) return window_end != n;
  const float margin = viewport * (flinging ? 1.75f : 0.5f);
  if (window_start > 0 && y < pad_top + window_top + margin) return true;
  return window_end < n && y + viewport > pad_top + bottom(window_end) - margin;
}

std::optional<VirtualList::Anchor> VirtualList::anchor_at(float y) const {
  const auto [first, end] = visible_range(false, y);
  for (uint64_t i = first; i < end; ++i) {
    auto it = rows.find(keys[i]);
    if (it == rows.end()) base::fatal("no entry found for key");
    if (it->second.measured) return Anchor{keys[i], pad_top + top(i)};
  }
  return row_at(y);
}

float VirtualList::set_window(uint64_t start, uint64_t end) {
  window_start = start;
  window_end = std::max(start, end);
  window_top = top(start);
  const float content = top(count());
  below = start < end ? content - bottom(end) : content - top(start);
  return below;
}

float VirtualList::hold(bool pinned_to_end, float offset) {
  if (pinned_to_end)
    anchor.reset();
  else
    anchor = anchor_at(std::min(offset, max_offset()));
  const uint64_t n = count();
  return set_window(std::min(window_start, n), std::min(window_end, n));
}

float VirtualList::select(bool pinned_to_end, const std::unordered_set<std::string>* cheap,
                          float offset) {
  const float y = pinned_to_end ? max_offset() : std::min(offset, max_offset());
  const auto [k0, k1] = keep_range(y);
  uint64_t start = k0, end = k1;
  if (cheap) {
    start = std::max(first_below(y), k0);
    end = std::max(rows_above(y + viewport), start);
    const float budget = viewport * 0.5f;
    float spent = 0;
    while (start > k0) {
      const uint64_t i = start - 1;
      if (!cheap->contains(keys[i])) {
        if (spent >= budget) break;
        spent += heights[i] + gap;
      }
      start = i;
    }
    spent = 0;
    while (end < k1) {
      if (!cheap->contains(keys[end])) {
        if (spent >= budget) break;
        spent += heights[end] + gap;
      }
      ++end;
    }
  }
  for (const std::string& key : pinned) {
    auto it = rows.find(key);
    if (it == rows.end()) continue;
    const uint64_t h = it->second.index;
    if (h < start && top(start) - top(h) <= 2 * viewport) start = std::min(start, h);
    if (h >= end && bottom(h + 1) - bottom(end) <= 2 * viewport) end = std::max(end, h + 1);
  }
  if (pinned_to_end)
    anchor.reset();
  else
    anchor = anchor_at(y);
  if (pinned_to_end) start = std::min(start, end > 32 ? end - 32 : 0);
  return set_window(start, end);
}

float VirtualList::spare(bool pinned_to_end, float offset) const {
  if (pinned_to_end || count() == 0) return 0;
  const float y = std::min(offset, max_offset());
  const auto [k0, k1] = keep_range(y);
  const float above = top(std::min(window_end, k0)) - top(std::min(k0, window_start));
  const float under = bottom(window_end) - bottom(std::min(window_end, std::max(k1, window_start)));
  return std::max(above, 0.0f) + std::max(under, 0.0f);
}

float VirtualList::anchor_delta() const {
  if (!anchor || rows.empty()) return 0;
  auto it = rows.find(anchor->first);
  if (it == rows.end()) return 0;
  return pad_top + top(it->second.index) - anchor->second;
}

bool VirtualList::mounts_quietly(uint64_t index, uint64_t generation) {
  const std::string& key = keys[index];
  if (stamps[index] < generation) {
    if (!keys_changed) return true;
    if (previous.contains(key)) return true;
  }
  mounted.insert(key);
  return false;
}

namespace virtual_list {

namespace {

using layout::engine::Dimension;
using layout::engine::Display;
using layout::engine::FlexDirection;
using layout::engine::FlexWrap;
using layout::engine::LengthPercentage;
using layout::engine::LengthPercentageAuto;
using layout::engine::Position;
using layout::engine::Style;

// Only point lengths resolve here; a percentage counts as unresolved.
std::optional<float> points(const Dimension& d) {
  if (d.kind == Dimension::Kind::Points) return d.value;
  return std::nullopt;
}
std::optional<float> points(const LengthPercentageAuto& d) {
  if (d.kind == LengthPercentageAuto::Kind::Points) return d.value;
  return std::nullopt;
}
float points_or_zero(const LengthPercentage& d) {
  return d.kind == LengthPercentage::Kind::Points ? d.value : 0.0f;
}

bool hidden(const Style& s) {
  return s.display == Display::None;
}
bool absolute(const Style& s) {
  return s.position == Position::Absolute;
}

bool flex_column(const Style& s) {
  return s.display == Display::Flex && s.flex_wrap == FlexWrap::NoWrap &&
         (s.flex_direction == FlexDirection::Column ||
          s.flex_direction == FlexDirection::ColumnReverse);
}

float fixed_height(const Style& s) {
  if (hidden(s) || absolute(s)) return 0;
  const float min = points(s.min_size.height).value_or(0);
  if (s.flex_grow > 0) return min;
  float h = points(s.size.height).value_or(0);
  if (auto max = points(s.max_size.height)) h = std::min(h, *max);
  return std::max(h, min);
}

}  // namespace

float gap_y(const layout::CompactStyle& list) {
  const Style s = list.engine_style();
  return flex_column(s) ? points_or_zero(s.gap.height) : 0.0f;
}

ChildBounds child_bounds(const layout::CompactStyle& list, bool unbounded,
                         std::span<const El> children, float a) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  if (unbounded) return {kInf, kInf, 0, false};
  const Style s = list.engine_style();
  float inner = a - points_or_zero(s.padding.top) - points_or_zero(s.padding.bottom);
  if (!flex_column(s) || children.size() < 2) return {a, inner, 0, false};
  size_t in_flow = 0;
  float fixed = 0;
  for (const El& c : children) {
    const Style cs = c.style.engine_style();
    if (!hidden(cs) && !absolute(cs)) ++in_flow;
    fixed += fixed_height(cs);
  }
  inner -= gap_y(list) * float(in_flow > 0 ? in_flow - 1 : 0);
  return {a, inner, fixed, true};
}

float ChildBounds::of(const ChildBounds& b, const El& child) {
  const Style s = child.style.engine_style();
  float h;
  if (absolute(s)) {
    const auto top = points(s.inset.top), bottom = points(s.inset.bottom);
    h = top && bottom ? b.height - *top - *bottom : std::numeric_limits<float>::infinity();
  } else if (hidden(s) || !b.column) {
    h = b.inner;
  } else {
    h = b.inner - (b.fixed_sum - fixed_height(s));
  }
  return std::max(h, 0.0f);
}

float height_bound(const layout::CompactStyle& list, float a) {
  const Style s = list.engine_style();
  float h = points(s.size.height).value_or(a);
  if (auto max = points(s.max_size.height)) h = std::min(h, *max);
  if (auto min = points(s.min_size.height)) h = std::max(h, *min);
  return h;
}

}  // namespace virtual_list

}  // namespace quon::element
