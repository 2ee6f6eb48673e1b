// A slot's cache of layout results. The common answers live inline: two measured sizes and
// the final layout. Seven more measured sizes and the rare parts of a final layout go to a
// side record made on first need. Each entry keeps the request it answers whole (bit patterns
// of its lengths and the kinds beside them), so that a lookup compares the inputs themselves
// and two different requests never share an answer.
//
// A cache can also be stale: its node or something below it changed, so it answers nothing,
// but it keeps its entries so that the layout can ask them again and tell whether the answers
// the parent read last time still hold (see `asked`). Each entry records which of the
// parent's runs asked it, and a changed answer makes only those run again.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "quon/layout/engine/tree.h"

namespace quon::runtime::commit {

class CompactCache {
 public:
  static constexpr int kMeasureEntries = 9;
  // Runs of a node, a bit each: the performed (final) layout, and a size measure, which takes
  // one of the other fifteen bits by its request (see `run_of`; two requests may share a bit).
  // As the askers of an entry, the parent's runs that asked it; as forced work, this node's
  // runs whose answers may no longer hold.
  using Runs = uint16_t;
  static constexpr Runs kFinalRun = 1, kMeasureRun = 0xFFFE, kAllRuns = 0xFFFF;
  // The bit of the run that answers `in`: kFinalRun for a performed layout, kAllRuns for a
  // hidden one, which no cache keeps.
  static Runs run_of(const layout::engine::LayoutInput& in);

  CompactCache() = default;
  CompactCache(const CompactCache& o);
  CompactCache& operator=(const CompactCache& o);
  CompactCache(CompactCache&&) noexcept = default;
  CompactCache& operator=(CompactCache&&) noexcept = default;

  std::optional<layout::engine::LayoutOutput> get(const layout::engine::LayoutInput& in,
                                                  Runs asker = kAllRuns);
  void store(const layout::engine::LayoutInput& in, layout::engine::LayoutOutput out,
             Runs asker = kAllRuns);
  // Drops every entry (and the stale state); the mode and the side record's allocation stay.
  void clear();
  bool empty() const { return valid_ == 0 && !(flags_ & kStale); }
  bool has_extra() const { return extra_ != nullptr; }

  // Marks the cache stale: `own` when the node itself changed (style, children or text), so
  // every answer must be computed again; `style` when its style changed, which its parent
  // reads beside the answers.
  void mark_stale(bool own, bool style);
  bool stale() const { return (flags_ & kStale) != 0; }
  bool own_change() const { return (flags_ & kOwn) != 0; }
  bool style_change() const { return (flags_ & kStyle) != 0; }
  // False once an answer the cache gave or was given may be gone (replaced, not kept, or
  // emptied by a change of margin flags): its entries no longer list every request made of it.
  bool complete() const { return (flags_ & kIncomplete) == 0; }
  // Adds to this node's runs whose answers may have changed.
  void force(Runs runs) { forced_ |= runs; }
  Runs forced() const { return forced_; }
  // A stale cache whose answers all stand answers again.
  void settle() { flags_ &= uint8_t(~(kStale | kOwn | kStyle)), forced_ = 0; }

  struct Asked {
    layout::engine::LayoutInput input;
    layout::engine::LayoutOutput output;
    Runs askers = kAllRuns;
    bool final = false;
    Runs run = kAllRuns;  // the bit of this node's run that made the answer
  };
  // Every entry with the request it answers: the measures first, the final layout last.
  std::vector<Asked> asked() const;

  // The engine's record of what a size measure of this node found for its items (see
  // engine::KeptItems), one per request, made on first need; `make` false finds one only.
  // Emptying the cache drops them, and so does the node's own change.
  layout::engine::KeptItemsPtr* kept_items(const layout::engine::LayoutInput& in, bool make);
  bool has_kept() const { return extra_ && extra_->kept.p; }
  // Notes that the child at `index` gives a different answer to the given runs of this node.
  void note_changed(uint32_t index, Runs runs);
  // The children noted for any of `runs`, into `out`.
  void changed_for(Runs runs, std::vector<uint32_t>& out) const;
  // The records and notes apart from the cache, and back: asking a stale cache again empties
  // it first, and its records serve the asking.
  struct Kept;
  struct KeptHold {
    std::unique_ptr<Kept> p;
    KeptHold();
    KeptHold(KeptHold&&) noexcept;
    KeptHold& operator=(KeptHold&&) noexcept;
    // A copied cache keeps no records: they describe the node the cache was made for.
    KeptHold(const KeptHold&);
    KeptHold& operator=(const KeptHold&);
    ~KeptHold();
  };
  KeptHold take_kept();
  void put_kept(KeptHold kept);
  // Forgets the noted children; the records stand for the tree as it is now.
  void forget_changed();

  // Whether two answers are the same, bit for bit, in what a cache hit hands back. A measure
  // asked for one axis is read along that axis alone, so `axis` says which sizes to compare.
  static bool same_measure(
      const layout::engine::LayoutOutput& a, const layout::engine::LayoutOutput& b,
      layout::engine::RequestedAxis axis = layout::engine::RequestedAxis::Both);
  static bool same_final(const layout::engine::LayoutOutput& a,
                         const layout::engine::LayoutOutput& b);

 private:
  static constexpr uint16_t kFinalValid = 1u << 9;
  static constexpr uint8_t kNoExtendedFinal = 2;
  static constexpr uint8_t kStale = 1, kOwn = 2, kStyle = 4, kIncomplete = 8;

  // A request as the engine made it. Compared: per axis the bits of the known size or of the
  // definite room, the bits of the parent size, and in `tag` what those hold (known, definite,
  // min- or max-content; parent present or not), whether percentages may resolve against each
  // axis, the axis asked and the sizing mode. Kept beside them for asking again: the room and
  // the flags as asked where a known size made them irrelevant to the answer.
  struct Request {
    uint64_t sizes = 0;    // width in the high half
    uint64_t parents = 0;  // width in the high half
    uint16_t tag = 0;
    uint16_t raw = 0;  // the room kinds and indefinite flags as asked
    std::array<float, 2> room{};
  };
  struct Measure {
    Request req;
    float width = 0, height = 0;
    Runs askers = 0;
  };
  struct Extra {
    uint8_t tag = kNoExtendedFinal;
    std::optional<float> second_baseline;
    float content_left = 0, content_top = 0;
    layout::engine::CollapsibleMargin top_margin, bottom_margin;
    bool can_collapse_through = false;
    std::shared_ptr<const std::vector<layout::engine::PendingAbsolute>> absolute;
    std::array<Measure, kMeasureEntries - 2> measures{};
    KeptHold kept;
  };

  static Request request_of(const layout::engine::LayoutInput& in);
  static Runs measure_run(const Request& r);
  static layout::engine::LayoutInput input_of(const Request& r, bool final, uint8_t mode);
  // Whether a measured size stored for `have` answers `want`, and a final layout.
  static bool measure_serves(const Request& have, const Request& want);
  static bool final_serves(const Request& have, const Request& want);

  Measure& measure(int k) { return k == 0 ? m0_ : k == 1 ? m1_ : extra_->measures[k - 2]; }
  const Measure& measure(int k) const {
    return k == 0 ? m0_ : k == 1 ? m1_ : extra_->measures[k - 2];
  }
  Extra& extra();
  layout::engine::LayoutOutput final_output() const;

  Measure m0_, m1_;
  Request final_req_;
  float final_width_ = 0, final_height_ = 0;
  float final_right_ = 0, final_bottom_ = 0;
  float final_baseline_ = 0;  // NaN: none
  uint16_t valid_ = 0;        // a bit per measure entry, and kFinalValid
  uint16_t ref_ = 0;          // second-chance marks of the measure entries
  uint8_t hand_ = 0;
  uint8_t mode_ = 0;  // the margin flags every entry was asked with
  Runs final_askers_ = 0;
  Runs forced_ = 0;
  uint8_t flags_ = 0;
  std::unique_ptr<Extra> extra_;
};

}  // namespace quon::runtime::commit
