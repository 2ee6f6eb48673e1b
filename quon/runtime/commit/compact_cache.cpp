// Requests compared whole, lookups, second-chance replacement and the stale state of a
// slot's layout results.
#include "quon/runtime/commit/compact_cache.h"

#include <bit>
#include <cmath>
#include <limits>

namespace quon::runtime::commit {

namespace {

namespace engine = layout::engine;

uint32_t bits(float f) {
  return std::bit_cast<uint32_t>(f);
}

bool same_bits(float a, float b) {
  return bits(a) == bits(b);
}

bool same_bits(const std::optional<float>& a, const std::optional<float>& b) {
  return a.has_value() == b.has_value() && (!a || same_bits(*a, *b));
}

// Bits of a request's `tag`: per axis what its size holds (two bits), whether it resolves
// percentages, whether a parent size is given; the axis asked and the sizing mode.
constexpr int kWhatShift0 = 0;
constexpr uint16_t kOpen0 = 1u << 4;
constexpr uint16_t kParent0 = 1u << 6;
constexpr int kAxisShift = 8;
constexpr uint16_t kAxisMask = 3u << kAxisShift;
constexpr uint16_t kInherent = 1u << 10;
constexpr uint16_t kKnown = 0, kDefinite = 1, kMinContent = 2, kMaxContent = 3;
// Bits of `raw`: per axis the room kind (two bits) and the indefinite flag.
constexpr int kRoomShift0 = 0;
constexpr uint16_t kIndefinite0 = 1u << 4;

bool margins_zero(const engine::LayoutOutput& o) {
  return o.top_margin.positive == 0 && o.top_margin.negative == 0 &&
         o.bottom_margin.positive == 0 && o.bottom_margin.negative == 0;
}

bool same_margin(const engine::CollapsibleMargin& a, const engine::CollapsibleMargin& b) {
  return same_bits(a.positive, b.positive) && same_bits(a.negative, b.negative);
}

bool same_absolutes(const std::shared_ptr<const std::vector<engine::PendingAbsolute>>& a,
                    const std::shared_ptr<const std::vector<engine::PendingAbsolute>>& b) {
  const size_t na = a ? a->size() : 0, nb = b ? b->size() : 0;
  if (na != nb) return false;
  for (size_t i = 0; i < na; ++i) {
    const engine::PendingAbsolute &x = (*a)[i], &y = (*b)[i];
    const engine::StaticPosition &p = x.static_position, &q = y.static_position;
    if (x.node != y.node || !same_bits(x.parent_origin.x, y.parent_origin.x) ||
        !same_bits(x.parent_origin.y, y.parent_origin.y) || !same_bits(p.origin.x, q.origin.x) ||
        !same_bits(p.origin.y, q.origin.y) || !same_bits(p.size.width, q.size.width) ||
        !same_bits(p.size.height, q.size.height) || !same_bits(p.fraction.x, q.fraction.x) ||
        !same_bits(p.fraction.y, q.fraction.y))
      return false;
  }
  return true;
}

}  // namespace

CompactCache::Request CompactCache::request_of(const engine::LayoutInput& in) {
  Request r;
  const std::optional<float> known[2] = {in.known_dimensions.width, in.known_dimensions.height};
  const engine::AvailableSpace room[2] = {in.available_space.width, in.available_space.height};
  const std::optional<float> parent[2] = {in.parent_size.width, in.parent_size.height};
  const bool indefinite[2] = {in.width_indefinite, in.height_indefinite};
  for (int a = 0; a < 2; ++a) {
    const int shift = a == 0 ? 32 : 0;
    uint16_t what;
    if (known[a]) {
      what = kKnown;
      r.sizes |= uint64_t(bits(*known[a])) << shift;
    } else if (room[a].is_definite()) {
      what = kDefinite;
      r.sizes |= uint64_t(bits(room[a].value)) << shift;
    } else {
      what = room[a].kind == engine::AvailableSpace::Kind::MinContent ? kMinContent : kMaxContent;
    }
    r.tag |= uint16_t(what << (kWhatShift0 + 2 * a));
    if (indefinite[a] || !known[a]) r.tag |= uint16_t(kOpen0 << a);
    if (parent[a]) {
      r.tag |= uint16_t(kParent0 << a);
      r.parents |= uint64_t(bits(*parent[a])) << shift;
    }
    r.raw |= uint16_t(uint16_t(room[a].kind) << (kRoomShift0 + 2 * a));
    if (indefinite[a]) r.raw |= uint16_t(kIndefinite0 << a);
    if (room[a].is_definite()) r.room[size_t(a)] = room[a].value;
  }
  r.tag |= uint16_t(uint16_t(in.axis) << kAxisShift);
  // The sizing mode is kept per entry, not cache-wide with the margin flags: the engine
  // measures a node at content size and lays it out at inherent size in one pass, so a
  // cache-wide mode would empty the cache at every switch and never survive a commit. On a
  // 6,000-node tree one changed text then laid out the whole tree again (20,103 computed
  // requests, as a cold layout); per entry, 15 were computed. An entry still answers only
  // requests of its own mode.
  if (in.sizing_mode == engine::SizingMode::InherentSize) r.tag |= kInherent;
  return r;
}

CompactCache::Runs CompactCache::measure_run(const Request& r) {
  // The compared parts of the request mixed; the bit depends on nothing else, so a request
  // made again takes the bit it had.
  const auto mix = [](uint64_t h) {
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    return h ^ (h >> 31);
  };
  const uint64_t h = mix(mix(mix(r.sizes) ^ r.parents) ^ r.tag);
  return Runs(2u << (h % 15));
}

CompactCache::Runs CompactCache::run_of(const engine::LayoutInput& in) {
  switch (in.run_mode) {
    case engine::RunMode::PerformLayout:
      return kFinalRun;
    case engine::RunMode::HiddenLayout:
      return kAllRuns;
    case engine::RunMode::ComputeSize:
      break;
  }
  return measure_run(request_of(in));
}

engine::LayoutInput CompactCache::input_of(const Request& r, bool final, uint8_t mode) {
  engine::LayoutInput in;
  std::optional<float>* known[2] = {&in.known_dimensions.width, &in.known_dimensions.height};
  engine::AvailableSpace* room[2] = {&in.available_space.width, &in.available_space.height};
  std::optional<float>* parent[2] = {&in.parent_size.width, &in.parent_size.height};
  for (int a = 0; a < 2; ++a) {
    const int shift = a == 0 ? 32 : 0;
    const float size = std::bit_cast<float>(uint32_t(r.sizes >> shift));
    if (((r.tag >> (kWhatShift0 + 2 * a)) & 3) == kKnown) *known[a] = size;
    room[a]->kind = engine::AvailableSpace::Kind((r.raw >> (kRoomShift0 + 2 * a)) & 3);
    room[a]->value = room[a]->is_definite() ? r.room[size_t(a)] : 0.0f;
    if (r.tag & (kParent0 << a)) *parent[a] = std::bit_cast<float>(uint32_t(r.parents >> shift));
  }
  in.width_indefinite = (r.raw & kIndefinite0) != 0;
  in.height_indefinite = (r.raw & (kIndefinite0 << 1)) != 0;
  in.axis = engine::RequestedAxis((r.tag >> kAxisShift) & 3);
  in.sizing_mode =
      (r.tag & kInherent) ? engine::SizingMode::InherentSize : engine::SizingMode::ContentSize;
  in.collapsible_top = (mode & 1) != 0;
  in.collapsible_bottom = (mode & 2) != 0;
  in.run_mode = final ? engine::RunMode::PerformLayout : engine::RunMode::ComputeSize;
  return in;
}

bool CompactCache::measure_serves(const Request& have, const Request& want) {
  // Measured sizes are shared across parent heights, and one measured for both axes serves
  // either.
  constexpr uint16_t kShared = uint16_t(kParent0 << 1) | kAxisMask;
  if (have.sizes != want.sizes || (have.parents >> 32) != (want.parents >> 32) ||
      ((have.tag ^ want.tag) & ~kShared) != 0)
    return false;
  const uint16_t have_axis = have.tag & kAxisMask, want_axis = want.tag & kAxisMask;
  return have_axis == want_axis ||
         have_axis == uint16_t(uint16_t(engine::RequestedAxis::Both) << kAxisShift);
}

bool CompactCache::final_serves(const Request& have, const Request& want) {
  return have.sizes == want.sizes && have.parents == want.parents && have.tag == want.tag;
}

CompactCache::CompactCache(const CompactCache& o) {
  *this = o;
}

CompactCache& CompactCache::operator=(const CompactCache& o) {
  if (this == &o) return *this;
  m0_ = o.m0_;
  m1_ = o.m1_;
  final_req_ = o.final_req_;
  final_width_ = o.final_width_;
  final_height_ = o.final_height_;
  final_right_ = o.final_right_;
  final_bottom_ = o.final_bottom_;
  final_baseline_ = o.final_baseline_;
  valid_ = o.valid_;
  ref_ = o.ref_;
  hand_ = o.hand_;
  mode_ = o.mode_;
  final_askers_ = o.final_askers_;
  flags_ = o.flags_;
  forced_ = o.forced_;
  extra_ = o.extra_ ? std::make_unique<Extra>(*o.extra_) : nullptr;
  return *this;
}

CompactCache::Extra& CompactCache::extra() {
  if (!extra_) extra_ = std::make_unique<Extra>();
  return *extra_;
}

engine::LayoutOutput CompactCache::final_output() const {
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

std::optional<engine::LayoutOutput> CompactCache::get(const engine::LayoutInput& in, Runs asker) {
  if (valid_ == 0 || stale() || in.run_mode == engine::RunMode::HiddenLayout) return std::nullopt;
  const uint8_t mode = uint8_t(uint8_t(in.collapsible_top) | uint8_t(in.collapsible_bottom) << 1);
  if (mode != mode_) return std::nullopt;
  const Request want = request_of(in);
  if (in.run_mode == engine::RunMode::PerformLayout) {
    if (!(valid_ & kFinalValid) || !final_serves(final_req_, want)) return std::nullopt;
    final_askers_ |= asker;
    return final_output();
  }
  const int entries = extra_ ? kMeasureEntries : 2;
  for (int e = 0; e < entries; ++e) {
    if (!(valid_ & (1u << e))) continue;
    Measure& m = measure(e);
    if (!measure_serves(m.req, want)) continue;
    ref_ |= uint16_t(1u << e);
    m.askers |= asker;
    return engine::LayoutOutput::from_size({m.width, m.height});
  }
  return std::nullopt;
}

void CompactCache::store(const engine::LayoutInput& in, engine::LayoutOutput out, Runs asker) {
  if (in.run_mode == engine::RunMode::HiddenLayout) return;
  // What a stale cache kept is for the layout's check only; a new answer starts afresh.
  if (stale()) clear();
  const uint8_t mode = uint8_t(uint8_t(in.collapsible_top) | uint8_t(in.collapsible_bottom) << 1);
  if (mode != mode_) {
    if (!empty()) {
      clear();
      flags_ |= kIncomplete;
    }
    mode_ = mode;
  }
  const Request req = request_of(in);
  if (in.run_mode == engine::RunMode::PerformLayout) {
    if ((valid_ & kFinalValid) && !final_serves(final_req_, req)) flags_ |= kIncomplete;
    const bool same_request = (valid_ & kFinalValid) && final_serves(final_req_, req);
    valid_ |= kFinalValid;
    final_req_ = req;
    final_askers_ = Runs((same_request ? final_askers_ : 0) | asker);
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
  if (out.margins_can_collapse_through || !margins_zero(out)) {
    flags_ |= kIncomplete;
    return;
  }
  const int entries = extra_ ? kMeasureEntries : 2;
  for (int e = 0; e < entries; ++e) {
    if (!(valid_ & (1u << e))) continue;
    Measure& m = measure(e);
    // The same request exactly: the entry takes the new answer.
    if (final_serves(m.req, req)) {
      m.width = out.size.width;
      m.height = out.size.height;
      m.askers |= asker;
      ref_ |= uint16_t(1u << e);
      return;
    }
  }
  // Second chance: referenced entries lose their mark and are passed over once.
  int hand = hand_;
  while (ref_ & (1u << hand)) {
    ref_ &= uint16_t(~(1u << hand));
    hand = (hand + 1) % kMeasureEntries;
  }
  if (hand >= 2) extra();
  if (valid_ & (1u << hand)) flags_ |= kIncomplete;
  valid_ |= uint16_t(1u << hand);
  ref_ |= uint16_t(1u << hand);
  Measure& m = measure(hand);
  m.req = req;
  m.width = out.size.width;
  m.height = out.size.height;
  m.askers = asker;
  hand_ = uint8_t((hand + 1) % kMeasureEntries);
}

void CompactCache::clear() {
  valid_ = 0;
  ref_ = 0;
  hand_ = 0;
  flags_ = 0;
  forced_ = 0;
  if (extra_) {
    extra_->tag = kNoExtendedFinal;
    extra_->absolute.reset();
    extra_->kept.p.reset();
  }
}

void CompactCache::mark_stale(bool own, bool style) {
  flags_ |= uint8_t(kStale | (own ? kOwn : 0) | (style ? kStyle : 0));
  if (own && extra_) extra_->kept.p.reset();
}

// A few requests' records, the latest last, and the children noted since the last layout.
struct CompactCache::Kept {
  static constexpr size_t kRecords = 8;
  struct Record {
    Request req;
    engine::KeptItemsPtr items;
  };
  std::vector<Record> records;
  std::vector<std::pair<uint32_t, Runs>> changed;
};

CompactCache::KeptHold::KeptHold() = default;
CompactCache::KeptHold::KeptHold(KeptHold&&) noexcept = default;
CompactCache::KeptHold& CompactCache::KeptHold::operator=(KeptHold&&) noexcept = default;
CompactCache::KeptHold::KeptHold(const KeptHold&) {}
CompactCache::KeptHold& CompactCache::KeptHold::operator=(const KeptHold&) {
  p.reset();
  return *this;
}
CompactCache::KeptHold::~KeptHold() = default;

engine::KeptItemsPtr* CompactCache::kept_items(const engine::LayoutInput& in, bool make) {
  if (!make && !has_kept()) return nullptr;
  KeptHold& hold = extra().kept;
  if (!hold.p) hold.p = std::make_unique<Kept>();
  const Request req = request_of(in);
  std::vector<Kept::Record>& records = hold.p->records;
  for (Kept::Record& r : records) {
    if (final_serves(r.req, req)) return &r.items;
  }
  if (!make) return nullptr;
  if (records.size() == Kept::kRecords) records.erase(records.begin());
  records.push_back({req, nullptr});
  return &records.back().items;
}

void CompactCache::note_changed(uint32_t index, Runs runs) {
  if (has_kept()) extra_->kept.p->changed.emplace_back(index, runs);
}

void CompactCache::changed_for(Runs runs, std::vector<uint32_t>& out) const {
  out.clear();
  if (!has_kept()) return;
  for (const auto& [index, r] : extra_->kept.p->changed) {
    if (r & runs) out.push_back(index);
  }
}

CompactCache::KeptHold CompactCache::take_kept() {
  KeptHold out;
  if (extra_) out.p = std::move(extra_->kept.p);
  return out;
}

void CompactCache::put_kept(KeptHold kept) {
  if (kept.p) extra().kept.p = std::move(kept.p);
}

void CompactCache::forget_changed() {
  if (has_kept()) extra_->kept.p->changed.clear();
}

std::vector<CompactCache::Asked> CompactCache::asked() const {
  std::vector<Asked> out;
  const int entries = extra_ ? kMeasureEntries : 2;
  for (int e = 0; e < entries; ++e) {
    if (!(valid_ & (1u << e))) continue;
    const Measure& m = measure(e);
    out.push_back({input_of(m.req, false, mode_),
                   engine::LayoutOutput::from_size({m.width, m.height}), m.askers, false,
                   measure_run(m.req)});
  }
  if (valid_ & kFinalValid)
    out.push_back(
        {input_of(final_req_, true, mode_), final_output(), final_askers_, true, kFinalRun});
  return out;
}

bool CompactCache::same_measure(const engine::LayoutOutput& a, const engine::LayoutOutput& b,
                                engine::RequestedAxis axis) {
  return (axis == engine::RequestedAxis::Vertical || same_bits(a.size.width, b.size.width)) &&
         (axis == engine::RequestedAxis::Horizontal || same_bits(a.size.height, b.size.height));
}

bool CompactCache::same_final(const engine::LayoutOutput& a, const engine::LayoutOutput& b) {
  return same_measure(a, b) && same_bits(a.content_left, b.content_left) &&
         same_bits(a.content_top, b.content_top) && same_bits(a.content_right, b.content_right) &&
         same_bits(a.content_bottom, b.content_bottom) &&
         same_bits(a.first_baselines.x, b.first_baselines.x) &&
         same_bits(a.first_baselines.y, b.first_baselines.y) &&
         same_margin(a.top_margin, b.top_margin) && same_margin(a.bottom_margin, b.bottom_margin) &&
         a.margins_can_collapse_through == b.margins_can_collapse_through &&
         same_absolutes(a.absolute_descendants, b.absolute_descendants);
}

}  // namespace quon::runtime::commit
