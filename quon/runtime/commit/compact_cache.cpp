// Cache keys, lookups and second-chance replacement of a slot's layout results.
#include "quon/runtime/commit/compact_cache.h"

#include <bit>
#include <cmath>
#include <limits>

namespace quon::runtime::commit {

namespace {

namespace engine = layout::engine;

constexpr uint32_t kSign = 0x80000000u;
constexpr uint32_t kMinContent = 0xFF800000u;  // -infinity
constexpr uint32_t kMaxContent = 0x7F800000u;  // +infinity

uint32_t bits(float f) {
  return std::bit_cast<uint32_t>(f);
}

uint32_t axis_key(const std::optional<float>& known, const engine::AvailableSpace& room) {
  if (known) return bits(*known);
  switch (room.kind) {
    case engine::AvailableSpace::Kind::Definite:
      return bits(room.value) ^ kSign;
    case engine::AvailableSpace::Kind::MinContent:
      return kMinContent;
    case engine::AvailableSpace::Kind::MaxContent:
      return kMaxContent;
  }
  return kMaxContent;
}

struct Key {
  uint64_t key1, key2;
  uint32_t q, mode, sizing;
};

Key key_of(const engine::LayoutInput& in) {
  Key k;
  k.key1 = uint64_t(axis_key(in.known_dimensions.width, in.available_space.width)) << 32 |
           axis_key(in.known_dimensions.height, in.available_space.height);
  const auto parent = [](const std::optional<float>& p) {
    return (p ? bits(*p) : kMaxContent) & ~kSign;
  };
  k.key2 = uint64_t(parent(in.parent_size.width)) << 32 | parent(in.parent_size.height);
  if (in.axis != engine::RequestedAxis::Vertical) k.key2 |= uint64_t(kSign) << 32;
  if (in.axis != engine::RequestedAxis::Horizontal) k.key2 |= kSign;
  k.q = uint32_t(in.width_indefinite || !in.known_dimensions.width) |
        uint32_t(in.height_indefinite || !in.known_dimensions.height) << 1;
  // The engine measures a node for its content and lays it out at its inherent size in the
  // same pass. A cache-wide sizing mode would empty the cache at every switch, so that one
  // changed text lays the whole tree out again; kept per entry, an entry still answers only
  // requests of its own mode. The margin flags stay cache-wide.
  k.mode = uint32_t(in.collapsible_top) << 1 | uint32_t(in.collapsible_bottom) << 2;
  k.sizing = uint32_t(in.sizing_mode == engine::SizingMode::InherentSize);
  return k;
}

bool margins_zero(const engine::LayoutOutput& o) {
  return o.top_margin.positive == 0 && o.top_margin.negative == 0 &&
         o.bottom_margin.positive == 0 && o.bottom_margin.negative == 0;
}

}  // namespace

CompactCache::CompactCache(const CompactCache& o) {
  *this = o;
}

CompactCache& CompactCache::operator=(const CompactCache& o) {
  if (this == &o) return *this;
  m0_ = o.m0_;
  m1_ = o.m1_;
  final_key1_ = o.final_key1_;
  final_key2_ = o.final_key2_;
  final_width_ = o.final_width_;
  final_height_ = o.final_height_;
  final_right_ = o.final_right_;
  final_bottom_ = o.final_bottom_;
  final_baseline_ = o.final_baseline_;
  state_ = o.state_;
  sizing_ = o.sizing_;
  extra_ = o.extra_ ? std::make_unique<Extra>(*o.extra_) : nullptr;
  return *this;
}

uint32_t CompactCache::q_of(int k) const {
  if (k == 0) return (state_ >> kQ0Shift) & 3;
  if (k == 1) return (state_ >> kQ1Shift) & 3;
  return (extra_->q >> (2 * (k - 2))) & 3;
}

void CompactCache::set_q(int k, uint32_t q) {
  if (k < 2) {
    const int shift = k == 0 ? kQ0Shift : kQ1Shift;
    state_ = (state_ & ~(3u << shift)) | q << shift;
    return;
  }
  const int shift = 2 * (k - 2);
  extra_->q = uint16_t((extra_->q & ~(3u << shift)) | q << shift);
}

CompactCache::Extra& CompactCache::extra() {
  if (!extra_) extra_ = std::make_unique<Extra>();
  return *extra_;
}

std::optional<engine::LayoutOutput> CompactCache::get(const engine::LayoutInput& in) {
  if (empty() || in.run_mode == engine::RunMode::HiddenLayout) return std::nullopt;
  const Key k = key_of(in);
  if (k.mode != mode()) return std::nullopt;
  if (in.run_mode == engine::RunMode::PerformLayout) {
    if (!(state_ & kFinalValid) || final_key1_ != k.key1 || final_key2_ != k.key2 ||
        ((state_ >> kQFinalShift) & 3) != k.q || sizing_of(9) != k.sizing)
      return std::nullopt;
    engine::LayoutOutput out;
    out.size = {final_width_, final_height_};
    out.content_right = final_right_;
    out.content_bottom = final_bottom_;
    if (!std::isnan(final_baseline_)) out.first_baselines.x = final_baseline_;
    if (extra_ && extra_->tag != kNoExtendedFinal) {
      out.first_baselines.y = extra_->second_baseline;
      out.content_left = extra_->content_left;
      out.content_top = extra_->content_top;
      out.top_margin = extra_->top_margin;
      out.bottom_margin = extra_->bottom_margin;
      out.margins_can_collapse_through = extra_->can_collapse_through;
      out.absolute_descendants = extra_->absolute;
    }
    return out;
  }
  const int entries = extra_ ? kMeasureEntries : 2;
  const uint32_t parent_width = uint32_t(k.key2 >> 32) & ~kSign;
  const uint64_t axes = k.key2 & (uint64_t(kSign) << 32 | kSign);
  for (int e = 0; e < entries; ++e) {
    if (!(state_ & (1u << e))) continue;
    const Measure& m = measure(e);
    if (m.key1 != k.key1 || q_of(e) != k.q || sizing_of(e) != k.sizing) continue;
    if ((uint32_t(m.key2 >> 32) & ~kSign) != parent_width) continue;
    const uint64_t entry_axes = m.key2 & (uint64_t(kSign) << 32 | kSign);
    if (entry_axes != axes && entry_axes != (uint64_t(kSign) << 32 | kSign)) continue;
    state_ |= 1u << (kRefShift + e);
    return engine::LayoutOutput::from_size({m.width, m.height});
  }
  return std::nullopt;
}

void CompactCache::store(const engine::LayoutInput& in, engine::LayoutOutput out) {
  if (in.run_mode == engine::RunMode::HiddenLayout) return;
  const Key k = key_of(in);
  if (k.mode != mode()) {
    if (!empty()) clear();
    state_ = (state_ & ~(7u << kModeShift)) | k.mode << kModeShift;
  }
  if (in.run_mode == engine::RunMode::PerformLayout) {
    state_ = (state_ | kFinalValid) & ~(3u << kQFinalShift);
    state_ |= k.q << kQFinalShift;
    set_sizing(9, k.sizing);
    final_key1_ = k.key1;
    final_key2_ = k.key2;
    final_width_ = out.size.width;
    final_height_ = out.size.height;
    final_right_ = out.content_right;
    final_bottom_ = out.content_bottom;
    final_baseline_ = out.first_baselines.x.value_or(std::numeric_limits<float>::quiet_NaN());
    const bool inline_only = out.content_left == 0 && out.content_top == 0 &&
                             !out.first_baselines.y && margins_zero(out) &&
                             !out.margins_can_collapse_through &&
                             (!out.absolute_descendants || out.absolute_descendants->empty());
    if (inline_only) {
      if (extra_) {
        extra_->tag = kNoExtendedFinal;
        extra_->absolute.reset();
      }
      return;
    }
    Extra& x = extra();
    x.tag = 0;
    x.second_baseline = out.first_baselines.y;
    x.content_left = out.content_left;
    x.content_top = out.content_top;
    x.top_margin = out.top_margin;
    x.bottom_margin = out.bottom_margin;
    x.can_collapse_through = out.margins_can_collapse_through;
    x.absolute = std::move(out.absolute_descendants);
    return;
  }
  // A measured size that depends on margins collapsing around it is not reusable.
  if (out.margins_can_collapse_through || !margins_zero(out)) return;
  const int entries = extra_ ? kMeasureEntries : 2;
  for (int e = 0; e < entries; ++e) {
    if (!(state_ & (1u << e))) continue;
    Measure& m = measure(e);
    if (m.key1 == k.key1 && m.key2 == k.key2 && q_of(e) == k.q && sizing_of(e) == k.sizing) {
      m.width = out.size.width;
      m.height = out.size.height;
      state_ |= 1u << (kRefShift + e);
      return;
    }
  }
  // Second chance: referenced entries lose their mark and are passed over once.
  int hand = int((state_ >> kHandShift) & 15);
  while (state_ & (1u << (kRefShift + hand))) {
    state_ &= ~(1u << (kRefShift + hand));
    hand = (hand + 1) % kMeasureEntries;
  }
  if (hand >= 2) extra();
  state_ |= 1u << hand | 1u << (kRefShift + hand);
  set_q(hand, k.q);
  set_sizing(hand, k.sizing);
  Measure& m = measure(hand);
  m.key1 = k.key1;
  m.key2 = k.key2;
  m.width = out.size.width;
  m.height = out.size.height;
  hand = (hand + 1) % kMeasureEntries;
  state_ = (state_ & ~(15u << kHandShift)) | uint32_t(hand) << kHandShift;
}

void CompactCache::clear() {
  if (!empty()) state_ &= 7u << kModeShift;
  if (extra_) {
    extra_->q = 0;
    extra_->tag = kNoExtendedFinal;
    extra_->absolute.reset();
  }
}

}  // namespace quon::runtime::commit
