// The layout engine on style trees made from the input: flex, grid, block and absolute boxes
// with lengths, percentages, alignment, grid templates and placements, laid out at a room the
// input picks, and again after one node changes. Grid lines and spans stay within a few
// hundred so that the run measures the engine, not the size of a grid it was asked for.
#include <cmath>
#include <cstring>

#include "quon/layout/tests/test_host.h"
#include "tools/fuzz/common/harness.h"

namespace {
using namespace quon::layout::engine;
using quon::layout::testing::TestTree;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  unsigned below(unsigned n) { return byte() % n; }
  bool flag() { return byte() & 1; }

  // Mostly small round numbers, now and then an arbitrary float (NaN and infinities too).
  float number() {
    uint8_t kind = byte();
    if (kind < 200) return static_cast<float>(byte()) - 20;
    if (kind < 240) return static_cast<float>(byte() | (byte() << 8)) / 16;
    uint32_t bits = byte() | (byte() << 8) | (byte() << 16) | (uint32_t{byte()} << 24);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  float fraction() { return static_cast<float>(byte()) / 100; }
  int16_t line_number() { return static_cast<int16_t>(static_cast<int>(below(601)) - 300); }

  LengthPercentage lp() {
    return flag() ? LengthPercentage::percent(fraction()) : LengthPercentage::points(number());
  }
  LengthPercentageAuto lpa() {
    switch (below(3)) {
      case 0:
        return LengthPercentageAuto::auto_();
      case 1:
        return LengthPercentageAuto::percent(fraction());
      default:
        return LengthPercentageAuto::points(number());
    }
  }
  Dimension dimension() {
    switch (below(5)) {
      case 0:
      case 1:
        return Dimension::auto_();
      case 2:
        return Dimension::percent(fraction());
      case 3:
        return Dimension::max_content();
      default:
        return Dimension::points(number());
    }
  }
  Alignment alignment() {
    return {static_cast<Align>(below(11)), static_cast<OverflowPosition>(below(3))};
  }
  TrackBreadth breadth() {
    switch (below(6)) {
      case 0:
        return TrackBreadth::points(number());
      case 1:
        return TrackBreadth::percent(fraction());
      case 2:
        return TrackBreadth::fr(fraction() * 4);
      case 3:
        return TrackBreadth::auto_();
      case 4:
        return TrackBreadth::min_content();
      default:
        return TrackBreadth::max_content();
    }
  }
  TrackSize track() {
    switch (below(3)) {
      case 0:
        return TrackSize::of(breadth());
      case 1:
        return TrackSize::minmax(breadth(), breadth());
      default:
        return TrackSize::fit(lp());
    }
  }
  std::string name() {
    static const char* kNames[] = {"a", "b", "main", "side"};
    return kNames[below(4)];
  }
  GridLine grid_line() {
    switch (below(4)) {
      case 0:
        return GridLine::auto_();
      case 1:
        return GridLine::line(line_number());
      case 2:
        return GridLine::span(static_cast<int16_t>(below(300)));
      default:
        return GridLine::named(name(), static_cast<int16_t>(below(4)));
    }
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

Style style_from(Reader& in) {
  Style s;
  s.display = static_cast<Display>(in.below(5));
  s.position = static_cast<Position>(in.below(3));
  s.box_sizing = static_cast<BoxSizing>(in.below(2));
  if (in.flag()) {
    s.overflow_x = static_cast<Overflow>(in.below(4));
    s.overflow_y = static_cast<Overflow>(in.below(4));
    s.scrollbar_width = in.number();
  }
  if (in.flag()) s.inset = {in.lpa(), in.lpa(), in.lpa(), in.lpa()};
  s.size = {in.dimension(), in.dimension()};
  if (in.flag()) s.min_size = {in.dimension(), in.dimension()};
  if (in.flag()) s.max_size = {in.dimension(), in.dimension()};
  if (in.below(4) == 0) {
    static const float kRatios[] = {0.5f, 1.0f, 16.0f / 9, 3.0f, 0.001f, 0.0f};
    s.aspect_ratio = kRatios[in.below(6)];
  }
  if (in.flag()) s.margin = {in.lpa(), in.lpa(), in.lpa(), in.lpa()};
  if (in.flag()) s.padding = {in.lp(), in.lp(), in.lp(), in.lp()};
  if (in.flag()) s.border = {in.lp(), in.lp(), in.lp(), in.lp()};
  s.flex_direction = static_cast<FlexDirection>(in.below(4));
  s.flex_wrap = static_cast<FlexWrap>(in.below(3));
  if (in.flag()) {
    s.flex_basis = in.dimension();
    s.flex_grow = in.fraction() * 2;
    s.flex_shrink = in.fraction() * 2;
  }
  if (in.flag()) s.gap = {in.lp(), in.lp()};
  if (in.flag()) {
    s.align_items = in.alignment();
    s.justify_items = in.alignment();
    s.align_content = in.alignment();
    s.justify_content = in.alignment();
  }
  if (in.flag()) s.align_self = in.alignment();
  if (in.flag()) s.justify_self = in.alignment();

  if (s.display == Display::Grid || in.below(4) == 0) {
    GridStyle& g = s.grid_mut();
    for (auto* tracks : {&g.template_rows, &g.template_columns}) {
      unsigned entries = in.below(4);
      for (unsigned i = 0; i < entries; ++i) {
        TrackEntry e;
        e.repeat = static_cast<TrackEntry::Repeat>(in.below(4));
        e.count = static_cast<uint16_t>(1 + in.below(4));
        unsigned n = 1 + in.below(2);
        for (unsigned k = 0; k < n; ++k) {
          e.tracks.push_back(in.track());
          e.names.push_back(in.flag() ? std::vector<std::string>{in.name()}
                                      : std::vector<std::string>{});
        }
        if (in.flag()) e.names_after = {in.name()};
        tracks->push_back(std::move(e));
      }
    }
    if (in.flag()) g.auto_rows = {in.track()};
    if (in.flag()) g.auto_columns = {in.track(), in.track()};
    g.auto_flow = static_cast<GridAutoFlow>(in.below(4));
    g.row = {in.grid_line(), in.grid_line()};
    g.column = {in.grid_line(), in.grid_line()};
    if (in.below(4) == 0) {
      auto line = [&] { return static_cast<uint16_t>(in.below(6)); };
      g.template_areas.push_back({in.name(), line(), line(), line(), line()});
    }
  }
  return s;
}

// A node and, while input lasts, up to five children each.
NodeId build(TestTree& tree, Reader& in, int depth, int& budget) {
  Style s = style_from(in);
  --budget;
  unsigned children = depth < 4 && budget > 0 ? in.below(6) : 0;
  if (children == 0 && in.flag()) {
    float w = std::fabs(in.number());
    float h = std::fabs(in.number());
    return tree.add_leaf(std::move(s), [w, h](const OptSize& known, const Size<AvailableSpace>&) {
      return Size<float>{known.width.value_or(w), known.height.value_or(h)};
    });
  }
  std::vector<NodeId> kids;
  for (unsigned i = 0; i < children && budget > 0 && !in.empty(); ++i) {
    kids.push_back(build(tree, in, depth + 1, budget));
  }
  return tree.add(std::move(s), std::move(kids));
}

AvailableSpace room(Reader& in) {
  switch (in.below(3)) {
    case 0:
      return AvailableSpace::min_content();
    case 1:
      return AvailableSpace::max_content();
    default:
      return AvailableSpace::definite(in.number());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  TestTree tree;
  int budget = 40;
  NodeId root = build(tree, in, 0, budget);
  Size<AvailableSpace> available{room(in), room(in)};
  tree.compute(root, available);
  if (tree.size() > 1) {
    NodeId changed = 1 + in.below(static_cast<unsigned>(tree.size() - 1));
    tree.node(changed).style.size.width = Dimension::points(in.number());
    tree.mark_dirty(changed);
    tree.compute(root, available);
  }
  return 0;
}
