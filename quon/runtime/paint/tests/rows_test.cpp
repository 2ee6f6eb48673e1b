// Rows in the walk: a stuck header's shadows, growing rows placed at their animated offsets and
// cut at their animated bottoms, children that entered out of sight, and title-bar drag regions.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "quon/motion/growth.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/print.h"
#include "quon/runtime/paint/tests/fill_build.h"
#include "quon/runtime/paint/tests/text_golden.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::paint {
namespace rows_test {
namespace {

using A = std::array<float, 4>;

constexpr Color kGrey{0.5f, 0.5f, 0.5f, 1};

// The real box phase with each node's sticky shift given by the test.
class ShiftedBuild : public PaintBuild {
 public:
  ShiftedBuild(Core& rt, std::map<uint32_t, float> shifts) : PaintBuild(rt), shifts_(shifts) {}

 protected:
  void sticky_shift(Visit& v) override {
    if (const auto it = shifts_.find(v.node); it != shifts_.end())
      paint::own(rt).sticky_shifts[v.node] = it->second;
  }

 private:
  std::map<uint32_t, float> shifts_;
};

class Rows : public testing::TableTest {
 protected:
  uint32_t node(std::optional<uint32_t> parent, quon::motion::Rect r, Color fill = kGrey) {
    return placed(parent, r, fill);
  }
  void present() { rt.scene.present(); }
};

TEST_F(Rows, AStuckHeadersShadowsGrowWithItsShiftUpToEightPoints) {
  struct Case {
    float shift;
    float strength;  // of the stuck shadow's alpha; 0: not drawn
  };
  const Case cases[] = {{0, 0}, {2, 0.25f}, {4, 0.5f}, {-4, 0.5f}, {8, 1}, {30, 1}, {NAN, 0}};
  const uint32_t root = node(std::nullopt, {0, 0, 800, 600}, {0, 0, 0, 0});
  std::map<uint32_t, float> shifts;
  std::vector<uint32_t> headers;
  for (const Case& c : cases) {
    // Side by side, so that no header's shadow falls on the next one's place in the list.
    const uint32_t header = node(root, {100.0f * headers.size(), 0, 80, 40}, {1, 1, 1, 0.5f});
    Shadow own;
    own.y = 2;
    own.blur = 4;
    own.color = {0, 0, 0, 0.5f};
    rt.nodes[header].visual.make_mut().shadows = {own};
    Shadow stuck;
    stuck.y = 6;
    stuck.blur = 10;
    stuck.color = {0, 0, 0, 0.4f};
    Shadow inner;
    inner.y = 1;
    inner.blur = 2;
    inner.color = {0, 0, 0, 0.2f};
    inner.inset = true;
    cold(header).stuck_shadows = std::vector<Shadow>{stuck, inner};
    shifts[header] = c.shift;
    headers.push_back(header);
  }
  paint::own(rt).any_sticky = true;
  present();
  ShiftedBuild b(rt, shifts);
  b.run();
  // Each header's shadows come before its box, in its own run of the list.
  // Inset ones follow the box, in the same run.
  std::vector<std::vector<float>> alphas(1), insets(1);
  for (const Instance& in : rt.paint_state.paint) {
    if (in.kind() == kShadow) alphas.back().push_back(in.fill[3]);
    if (in.kind() == kInsetShadow) insets.back().push_back(in.fill[3]);
    if (in.kind() == kRoundedRect) {
      alphas.emplace_back();
      insets.emplace_back();
    }
  }
  ASSERT_EQ(alphas.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].shift);
    const std::vector<float>& got = alphas[i];
    if (cases[i].strength == 0) {
      EXPECT_EQ(got, std::vector<float>{0.5f});
    } else {
      // The own shadow first, then the stuck one at its share of 0.4.
      ASSERT_EQ(got.size(), 2u);
      EXPECT_FLOAT_EQ(got[0], 0.5f);
      EXPECT_FLOAT_EQ(got[1], 0.4f * cases[i].strength);
    }
    const std::vector<float>& inset = insets[i + 1];
    if (cases[i].strength == 0) {
      EXPECT_TRUE(inset.empty());
    } else {
      ASSERT_EQ(inset.size(), 1u);
      EXPECT_FLOAT_EQ(inset[0], 0.2f * cases[i].strength);
    }
  }
}

TEST_F(Rows, WithoutStickyNodesInTheFrameStuckShadowsAreNotShown) {
  const uint32_t root = node(std::nullopt, {0, 0, 400, 300}, {0, 0, 0, 0});
  const uint32_t header = node(root, {0, 0, 400, 40}, {1, 1, 1, 1});
  Shadow stuck;
  stuck.blur = 10;
  stuck.color = {0, 0, 0, 0.4f};
  cold(header).stuck_shadows = std::vector<Shadow>{stuck};
  present();
  ShiftedBuild b(rt, {{header, 20}});
  b.run();
  for (const Instance& in : rt.paint_state.paint)
    EXPECT_NE(in.kind(), kShadow);
}

// A list of three rows laid out at the list's top, their heights carried by growth tracks.
class Growing : public Rows {
 protected:
  void SetUp() override {
    const uint32_t root = node(std::nullopt, {0, 0, 400, 300}, {0, 0, 0, 0});
    list = node(root, {20, 10, 200, 200}, {0.9f, 0.9f, 0.9f, 1});
    GrowthSpec spec;
    spec.reveal_rows = true;
    spec.reveal_cap = 12;
    cold(list).growth = spec;
    const Color shades[] = {{0.8f, 0.2f, 0.2f, 1}, {0.2f, 0.8f, 0.2f, 1}, {0.2f, 0.2f, 0.8f, 1}};
    for (int i = 0; i < 3; ++i) {
      rows[i] = node(list, {20, 10, 200, 10.0f * (i + 1)}, shades[i]);
      // Each row holds a bar as tall as its laid-out height.
      node(rows[i], {30, 10, 40, 10.0f * (i + 1)}, {0, 0, 0, 1});
    }
    scroll::Stack& stack = scroll::own(rt).stacks[rt.nodes[list].id];
    stack.row_gap = 4;
    stack.trail_inset = 6;
    for (const uint32_t r : rows)
      stack.rows.push_back(rt.nodes[r].id);
    for (uint32_t i = 0; i < rt.nodes.size(); ++i)
      commit::own(rt).id_index[rt.nodes[i].id] = i;
  }
  void track(int row, float current, float target) {
    quon::motion::GrowTrack t = quon::motion::GrowTrack::make(target, 0);
    t.current = current;
    t.target = target;
    scroll::own(rt).growth[rt.nodes[rows[row]].id] = t;
  }
  std::string run() {
    present();
    FillBuild b(rt);
    b.run();
    EXPECT_EQ(validate(rt.paint_state.paint), std::vector<std::string>{});
    return print(rt.paint_state.paint);
  }
  uint32_t list = 0;
  std::array<uint32_t, 3> rows{};
};

TEST_F(Growing, SettledRowsStackAtTheirHeightsWithTheGapBetween) {
  track(0, 10, 10);
  track(1, 20, 20);
  track(2, 30, 30);
  expect_golden("growth_rows_settled", run());
  EXPECT_EQ(rt.paint_state.growth_offsets[rows[0]], 0);
  EXPECT_EQ(rt.paint_state.growth_offsets[rows[1]], 14);
  EXPECT_EQ(rt.paint_state.growth_offsets[rows[2]], 38);
  // The list's height: the rows, the gaps and the trailing height.
  EXPECT_EQ(rt.paint_state.growth_heights[list], 74);
  EXPECT_EQ(rt.paint_state.presented_rects[rows[2]], (A{20, 48, 200, 30}));
  EXPECT_EQ(rt.paint_state.presented_rects[list], (A{20, 10, 200, 74}));
  // Settled rows show no reveal.
  for (const uint32_t r : rows)
    EXPECT_EQ(rt.paint_state.growth_reveals[r], -1);
}

TEST_F(Growing, AGrowingRowCutsItsContentAtItsAnimatedBottom) {
  track(0, 10, 10);
  track(1, 8, 20);  // still growing
  track(2, 30, 30);
  expect_golden("growth_rows_growing", run());
  EXPECT_EQ(rt.paint_state.growth_offsets[rows[2]], 26);
  EXPECT_EQ(rt.paint_state.growth_reveals[rows[1]], 0);
  // The growing row's bar (20 points tall) is cut at the row's bottom, 8 points down.
  const Inh& h = rt.paint_state.inh_table[rows[1]];
  EXPECT_EQ(h.clip.y1, (10 + 14 + 8) * 2.0f);
}

TEST_F(Growing, RowsWithoutTracksKeepTheirPlaceAndAddNothing) {
  track(0, 10, 10);
  track(2, 30, 30);
  run();
  EXPECT_EQ(rt.paint_state.growth_offsets[rows[1]], 0);
  EXPECT_EQ(rt.paint_state.growth_heights[rows[1]], -1);
  EXPECT_EQ(rt.paint_state.growth_offsets[rows[2]], 14);
}

TEST_F(Growing, AListWithoutGrowthIsLeftAlone) {
  track(0, 10, 10);
  track(1, 20, 20);
  rt.nodes[list].cold.make_mut().growth.reset();
  run();
  EXPECT_EQ(rt.paint_state.growth_offsets[rows[1]], 0);
  EXPECT_EQ(rt.paint_state.growth_heights[list], -1);
}

class Entering : public Rows {
 protected:
  // A child entering with a fade, under a container keyed "list".
  uint32_t child(uint32_t parent, std::string key, quon::motion::Rect r) {
    const uint32_t i = add("list/" + key, parent);
    Node& n = rt.nodes[i];
    n.abs = {r.x, r.y, r.x + r.w, r.y + r.h};
    n.fill = kGrey;
    quon::motion::InsertSpec spec;
    spec.parent = rt.nodes[parent].id;
    spec.rect = {r.x - rt.nodes[parent].abs.x0, r.y - rt.nodes[parent].abs.y0, r.w, r.h};
    spec.transition.enter_duration = 0.3f;
    spec.transition.enter.opacity = 0;
    rt.scene.insert_delayed(n.id, spec, true, 0);
    rt.path_ids.path_ids[n.key_path] = n.id;
    commit::own(rt).id_index[n.id] = i;
    return i;
  }
  quon::motion::Presence phase(uint32_t i) const { return rt.scene.phase(rt.nodes[i].id)->first; }
  void run() {
    present();
    FillBuild b(rt);
    b.run();
  }
};

TEST_F(Entering, ChildrenThatEnterOutOfSightAreThereAtOnce) {
  const uint32_t root = node(std::nullopt, {0, 0, 800, 600}, {0, 0, 0, 0});
  rt.nodes[root].key_path = "list";
  const uint32_t seen = child(root, "a", {0, 100, 100, 40});
  const uint32_t below = child(root, "b", {0, 640, 100, 40});
  // Its right edge on the window's left edge: nothing of it shows.
  const uint32_t edge = child(root, "c", {-100, 100, 100, 40});
  paint::own(rt).unseen_presence["list"] = {"a", "b", "c", "gone"};
  run();
  EXPECT_EQ(phase(seen), quon::motion::Presence::Entering);  // still entering, where it is seen
  EXPECT_EQ(phase(below), quon::motion::Presence::Present);
  EXPECT_EQ(phase(edge), quon::motion::Presence::Present);
  // Every key is consumed, found or not.
  EXPECT_TRUE(paint::own(rt).unseen_presence["list"].empty());
}

TEST_F(Entering, AChildCutAwayByItsParentsClipIsOutOfSight) {
  const uint32_t root = node(std::nullopt, {0, 0, 800, 200}, {0, 0, 0, 0});
  rt.nodes[root].key_path = "list";
  rt.nodes[root].visual.make_mut().clip = Clip{Clip::kRounded, 0};
  const uint32_t hidden = child(root, "a", {0, 300, 100, 40});
  paint::own(rt).unseen_presence["list"] = {"a"};
  run();
  EXPECT_EQ(phase(hidden), quon::motion::Presence::Present);
}

TEST_F(Rows, TitleBarDragRegionsTakeThePointer) {
  const uint32_t root = node(std::nullopt, {0, 0, 800, 600}, {0, 0, 0, 0});
  const uint32_t bar = node(root, {0, 0, 800, 28});
  const uint32_t plain = node(root, {0, 100, 800, 28});
  rt.nodes[bar].titlebar_drag = 1;
  present();
  PaintBuild b(rt);
  b.run();
  const auto hit = [&](uint32_t i) {
    return std::any_of(rt.paint_state.hits.begin(), rt.paint_state.hits.end(),
                       [&](const Hit& h) { return h.node == i; });
  };
  EXPECT_TRUE(hit(bar));
  EXPECT_FALSE(hit(plain));
}

}  // namespace
}  // namespace rows_test
}  // namespace quon::runtime::paint
