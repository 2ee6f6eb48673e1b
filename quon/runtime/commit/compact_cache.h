// A slot's cache of layout results. The common answers live inline: two measured sizes and
// the final layout. Seven more measured sizes and the rare parts of a final layout go to a
// side record made on first need. Requests are reduced to whole 64-bit keys, so a lookup
// never compares floats.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "quon/layout/engine/tree.h"

namespace quon::runtime::commit {

class CompactCache {
 public:
  static constexpr int kMeasureEntries = 9;

  CompactCache() = default;
  CompactCache(const CompactCache& o);
  CompactCache& operator=(const CompactCache& o);
  CompactCache(CompactCache&&) noexcept = default;
  CompactCache& operator=(CompactCache&&) noexcept = default;

  std::optional<layout::engine::LayoutOutput> get(const layout::engine::LayoutInput& in);
  void store(const layout::engine::LayoutInput& in, layout::engine::LayoutOutput out);
  // Drops every entry; the mode and the side record's allocation stay.
  void clear();
  bool empty() const { return (state_ & kValidMask) == 0; }
  bool has_extra() const { return extra_ != nullptr; }

 private:
  static constexpr uint32_t kValidMask = (1u << 10) - 1;
  static constexpr uint32_t kFinalValid = 1u << 9;
  static constexpr int kRefShift = 10, kHandShift = 19, kModeShift = 23;
  static constexpr int kQ0Shift = 26, kQ1Shift = 28, kQFinalShift = 30;
  static constexpr uint8_t kNoExtendedFinal = 2;

  struct Measure {
    uint64_t key1 = 0, key2 = 0;
    float width = 0, height = 0;
  };
  struct Extra {
    uint8_t tag = kNoExtendedFinal;
    std::optional<float> second_baseline;
    float content_left = 0, content_top = 0;
    layout::engine::CollapsibleMargin top_margin, bottom_margin;
    bool can_collapse_through = false;
    std::shared_ptr<const std::vector<layout::engine::PendingAbsolute>> absolute;
    std::array<Measure, kMeasureEntries - 2> measures{};
    uint16_t q = 0;  // two bits per entry from the third on
  };

  Measure& measure(int k) { return k == 0 ? m0_ : k == 1 ? m1_ : extra_->measures[k - 2]; }
  uint32_t q_of(int k) const;
  void set_q(int k, uint32_t q);
  uint32_t sizing_of(int k) const { return (sizing_ >> k) & 1; }
  void set_sizing(int k, uint32_t v) { sizing_ = uint16_t((sizing_ & ~(1u << k)) | v << k); }
  uint32_t mode() const { return (state_ >> kModeShift) & 7; }
  Extra& extra();

  Measure m0_, m1_;
  uint64_t final_key1_ = 0, final_key2_ = 0;
  float final_width_ = 0, final_height_ = 0;
  float final_right_ = 0, final_bottom_ = 0;
  float final_baseline_ = 0;  // NaN: none
  uint32_t state_ = 0;
  uint16_t sizing_ = 0;  // per entry, bit 9 for the final layout: 1 = inherent size
  std::unique_ptr<Extra> extra_;
};

}  // namespace quon::runtime::commit
