// The scrolling services over the node table: sticky displacement, fade bands, partial scroll
// edges against numpy, the virtual-list window check and the sweeps of records that left.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/scroll/prune.h"
#include "quon/runtime/scroll/soft_edges.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/scroll/sticky.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::scroll {
namespace services_test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// view (viewport 0..200, scrolled by `offset`)
//   section (content box from 100 + 8 to 300 - 8)
//     header (laid out at `top`, 40 tall)
//   loose (a direct child of the viewport, at 400)
class Displacement : public testing::TableTest {
 protected:
  void SetUp() override {
    view = add("view");
    cold(view).scroll_viewport = 0;
    rt.nodes[view].abs = {0, 0, 300, 200};
    section = add("view/section", view);
    rt.nodes[section].abs = {0, 100, 300, 300};
    rt.nodes[section].content_inset = {0, 8, 0, 8};
    header = add("view/section/header", section);
    loose = add("view/loose", view);
    rt.nodes[loose].abs = {0, 400, 300, 440};
  }
  float shift(float top, double offset, const sticky::Spec& spec) {
    rt.nodes[header].abs = {0, top, 300, top + 40};
    scroll::own(rt).scrolls[rt.nodes[view].id].offset_y = offset;
    return sticky::displacement(rt.nodes, rt.scroll_stage.scrolls, header, spec);
  }
  uint32_t view = 0, section = 0, header = 0, loose = 0;
};

TEST_F(Displacement, PinsWithinTheParentsContentBoxAndNeverAgainstThePin) {
  struct Case {
    const char* name;
    float top;
    double offset;
    sticky::Spec spec;
    float want;
  };
  const Case cases[] = {
      {"below its pin line: not moved", 108, 50, sticky::Spec::make(0, 0, false), 0},
      {"scrolled past: pinned at the top", 108, 150, sticky::Spec::make(0, 0, false), 42},
      {"pinned 10 below the top", 108, 150, sticky::Spec::make(0, 10, false), 52},
      // The content box ends at 292: the header's bottom stays there and scrolls away.
      {"held by the section's content bottom", 108, 280, sticky::Spec::make(0, 0, false), 144},
      // The far edge at offset 0: its bottom pinned at the top, just out of view.
      {"far edge", 108, 150, sticky::Spec::make(0, 0, true), 2},
      // Bottom: 200 - 0 - (268 - 0) = -68, no higher than the content top 108.
      {"bottom edge pulled up", 228, 0, sticky::Spec::make(1, 0, false), -68},
      // Pinned 100 above the bottom it would go to -188, but the content top holds it at -140.
      {"bottom edge held by the content top", 248, 0, sticky::Spec::make(1, 100, false), -140},
      {"bottom edge already above its line", 108, 0, sticky::Spec::make(1, 0, false), 0},
      {"a NaN offset is ignored by min and max", 108, 150, sticky::Spec::make(0, kNaN, false), 144},
      {"not sticky", 108, 150, sticky::Spec{}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shift(c.top, c.offset, c.spec), c.want) << c.name;
}

TEST_F(Displacement, AChildOfTheViewportIsNotLimitedAndTheRootIsNeverDisplaced) {
  scroll::own(rt).scrolls[rt.nodes[view].id].offset_y = 1000;
  EXPECT_EQ(sticky::displacement(rt.nodes, rt.scroll_stage.scrolls, loose,
                                 sticky::Spec::make(0, 0, false)),
            600);
  EXPECT_EQ(sticky::displacement(rt.nodes, rt.scroll_stage.scrolls, view,
                                 sticky::Spec::make(0, 0, false)),
            0);
}

TEST_F(Displacement, AnchoredTargetRemovesEveryViewportAndAddsTheShift) {
  // A second viewport inside the first: both offsets are removed.
  const uint32_t inner = add("view/loose/inner", loose);
  cold(inner).scroll_viewport = 0;
  rt.nodes[inner].abs = {0, 400, 300, 440};
  const uint32_t leaf = add("view/loose/inner/leaf", inner);
  rt.nodes[leaf].abs = {10, 410, 50, 430};
  scroll::own(rt).scrolls[rt.nodes[view].id].offset_y = 100;
  scroll::own(rt).scrolls[rt.nodes[inner].id].offset_y = 5;
  EXPECT_EQ(sticky::anchored_target(rt.nodes, rt.scroll_stage.scrolls, leaf, 800, 600),
            (Box{10, 305, 50, 325}));
  // A sticky header is shown where its shift puts it.
  rt.nodes[header].abs = {0, 108, 300, 148};
  rt.nodes[header].sticky = sticky::Spec::make(0, 0, false);
  scroll::own(rt).scrolls[rt.nodes[view].id].offset_y = 150;
  EXPECT_EQ(sticky::anchored_target(rt.nodes, rt.scroll_stage.scrolls, header, 800, 600),
            (Box{0, 0, 300, 40}));
  // An anchored node keeps its own place against the scrolling above it.
  cold(leaf).anchor = AnchorSpec{.key = "x"};
  EXPECT_EQ(sticky::anchored_target(rt.nodes, rt.scroll_stage.scrolls, leaf, 800, 600),
            (Box{10, 410, 50, 430}));
}

TEST_F(Displacement, AKeptEntryPinsItsStickyAncestorAtTheTop) {
  EXPECT_EQ(sticky::spec_for(rt, header), std::nullopt);
  rt.nodes[header].sticky = sticky::Spec::make(1, 4, false);
  EXPECT_EQ(sticky::spec_for(rt, header), sticky::Spec::make(1, 4, false));
  sticky::Keep keep;
  keep.key = "view/section/header";
  keep.sticky_path = "view/section/header";
  keep.sticky_offset = 12;
  settle::own(rt).keeps.push_back(keep);
  EXPECT_EQ(sticky::spec_for(rt, header), sticky::Spec::make(0, 12, false));
}

TEST(FadeBands, ARectangleInAnyBandFades) {
  const Box bound{0, 0, 100, 100}, edges{0, 0, 100, 100};
  struct Case {
    const char* name;
    Box rect;
    std::array<float, 4> widths;
    bool want;
  };
  const Case cases[] = {
      {"no widths", {0, 0, 100, 100}, {0, 0, 0, 0}, false},
      {"into the top band", {10, 5, 20, 15}, {0, 10, 0, 0}, true},
      {"below the top band", {10, 12, 20, 15}, {0, 10, 0, 0}, false},
      {"a negative width fades like its size", {10, 5, 20, 15}, {0, -10, 0, 0}, true},
      {"a NaN width is none", {10, 5, 20, 15}, {0, kNaN, 0, 0}, false},
      {"into the right band", {95, 40, 120, 50}, {0, 0, 8, 0}, true},
      {"outside the bound on the left", {-30, 40, -5, 50}, {10, 0, 0, 0}, false},
      {"into the bottom band", {10, 95, 20, 99}, {0, 0, 0, 6}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(soft_edges::in_fade(c.rect, bound, c.widths, edges), c.want) << c.name;
}

// 3x² − 2x³ = t solved by numpy for x in [0, 1].
std::vector<double> smoothstep_roots(const std::vector<double>& ts) {
  std::string list;
  for (double t : ts)
    list += std::to_string(t) + ",";
  const std::string cmd =
      "/usr/bin/python3 -c 'import numpy as np\nfor t in [" + list +
      "]:\n  r = [z.real for z in np.roots([-2, 3, 0, -t]) if abs(z.imag) < 1e-9 and "
      "-1e-12 <= z.real <= 1 + 1e-12]\n  print(repr(min(r, key=lambda x: abs(x - 0.5))))'";
  std::unique_ptr<FILE, int (*)(FILE*)> py(popen(cmd.c_str(), "r"), pclose);
  std::vector<double> out;
  double x = 0;
  while (py && std::fscanf(py.get(), "%lf", &x) == 1)
    out.push_back(x);
  return out;
}

TEST(PartialScrollEdge, GrowsAsTheInverseOfSmoothstepAgainstNumpy) {
  if (std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 with numpy is the oracle";
  const std::vector<double> ts = {0.5, 0.01, 0.00005, 0.9, 0.2};
  const std::vector<double> xs = smoothstep_roots(ts);
  ASSERT_EQ(xs.size(), ts.size());
  for (size_t k = 0; k < ts.size(); ++k) {
    // The share outside the edge is capped at 0.995, so x never falls below 0.005.
    const double want = 10 / std::max(xs[k], 0.005);
    // In f32 the share m near 1 carries an ulp of 6e-8 over 1 − m ≥ 0.005: 1.2e-5 relative.
    EXPECT_NEAR(scroll_edge::partial(10, float(ts[k])), want, want * 2e-5) << ts[k];
  }
  EXPECT_EQ(scroll_edge::partial(10, 0), 0);
  EXPECT_EQ(scroll_edge::partial(10, 1), 10);
  EXPECT_EQ(scroll_edge::partial(0, 0.5f), 0);
}

// list (a virtual list hosted by viewport "view", starting 100 points into its content)
class Windows : public testing::TableTest {
 protected:
  void SetUp() override {
    view = add("view");
    list = add("view/list", view);
    for (uint32_t i : {view, list}) {
      mount(i);
      rt.path_ids.path_ids[rt.nodes[i].key_path] = rt.nodes[i].id;
      commit::own(rt).id_index[rt.nodes[i].id] = i;
    }
    VirtualList v;
    std::vector<std::string> keys;
    for (int i = 0; i < 100; ++i)
      keys.push_back("r" + std::to_string(i));
    v.set_keys(std::move(keys), 1, false, 0);
    v.set_estimate(20);
    v.viewport = 200;
    v.viewport_path = "view";
    v.list_top = 100;
    v.window_start = 0;
    v.window_end = 30;  // rows 0..29 (600 points) are mounted
    commit::own(rt).virtual_lists["view/list"] = std::move(v);
  }
  bool needs(double offset) {
    scroll::own(rt).scrolls[rt.nodes[view].id].offset_y = offset;
    return virtual_needs_window(rt, "view/list", rt.commit_state.virtual_lists.at("view/list"));
  }
  uint32_t view = 0, list = 0;
};

TEST_F(Windows, AsksByThePositionRelativeToTheListsStart) {
  // The mounted 600 points cover the view until it comes within half a viewport (100) of their
  // end: 400 points scrolled is 300 into the list, still covered; 500 is 400 in.
  EXPECT_FALSE(needs(400));
  EXPECT_TRUE(needs(500));
  // Above the list's start the position passes as 0.
  EXPECT_FALSE(needs(0));
  EXPECT_TRUE(virtual_needs_window(rt) == needs(0));
}

TEST_F(Windows, ALeavingListOrAViewportWithoutStateNeverAsks) {
  EXPECT_TRUE(needs(500));
  scroll::own(rt).scrolls.clear();
  EXPECT_FALSE(
      virtual_needs_window(rt, "view/list", rt.commit_state.virtual_lists.at("view/list")));
  EXPECT_TRUE(needs(500));
  leave(list);
  EXPECT_FALSE(needs(500));
}

TEST(Sweeps, KeepOnlyWhatTheTableStillHoldsInOrder) {
  std::vector<Node> nodes(2);
  nodes[0].key_path = "a";
  nodes[1].key_path = "a/b";
  std::unordered_map<std::string, int> map{{"a", 1}, {"a/b", 2}, {"a/c", 3}};
  prune::retain_keyed_state(map, nodes);
  EXPECT_EQ(map, (std::unordered_map<std::string, int>{{"a", 1}, {"a/b", 2}}));
  prune::retain_keyed_state(map, std::span<const Node>{});
  EXPECT_TRUE(map.empty());

  std::vector<std::pair<NodeId, char>> list{{4, 'a'}, {7, 'b'}, {5, 'c'}, {4, 'd'}};
  NodeMap<uint32_t> index{{4, 0}, {5, 1}};
  prune::retain_live(list, index, &std::pair<NodeId, char>::first);
  EXPECT_EQ(list, (std::vector<std::pair<NodeId, char>>{{4, 'a'}, {5, 'c'}, {4, 'd'}}));
  prune::retain_live(list, NodeMap<uint32_t>{}, &std::pair<NodeId, char>::first);
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace services_test
}  // namespace quon::runtime::scroll
