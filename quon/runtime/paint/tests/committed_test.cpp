// Paint settings given by the view itself, committed through flatten and apply: fading groups
// turn on the hover pass, cache layers are recorded and dropped with their element, and an
// element's effect reaches the paint list.
#include <gtest/gtest.h>

#include <string_view>

#include "quon/element/effect.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/apply/tests/apply_fixture.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/print.h"

namespace quon::runtime::paint {
namespace {

constexpr Color kGrey{0.5f, 0.5f, 0.5f, 1};

class Committed : public ::testing::Test {
 protected:
  // Commits the view and lets its entrance motion finish, two seconds in frames of 1/60 s.
  void commit(El root) {
    apply_testing::commit_into(rt, std::move(root), {}, Tx{});
    for (int frame = 0; frame < 120; ++frame) {
      rt.scene.set_time(t += 1.0 / 60);
      rt.scene.frame();
    }
  }
  void paint() {
    PaintBuild(rt).run();
    EXPECT_EQ(validate(rt.paint_state.paint), std::vector<std::string>{});
  }
  uint32_t index(std::string_view path) const {
    for (uint32_t i = 0; i < rt.nodes.size(); ++i)
      if (rt.nodes[i].key_path == path) return i;
    ADD_FAILURE() << "no node " << path;
    return 0;
  }
  // The kind-8 records marked as cached layers.
  size_t cached_layers() const {
    size_t n = 0;
    for (const Instance& in : rt.paint_state.paint)
      n += in.kind() == kLayerBegin && in.params[3] == 1;
    return n;
  }
  Core rt{testing::shared_text(), true, 400, 300, 2};
  double t = 0;  // the scene's clock
};

// A row whose icon rests at 40 % of its opacity until the row is hovered.
El hover_row(bool fading) {
  El row = el::row().key("row").size(200, 40).bg(kGrey);
  if (fading) row = std::move(row).fade_children();
  return el::col().key("root").size(400, 300).child(
      std::move(row).child(el::row().key("icon").size(20, 20).bg(kGrey).group_opacity(0.4f, 1)));
}

TEST_F(Committed, AFadingGroupInTheViewRunsTheHoverPass) {
  commit(hover_row(true));
  EXPECT_TRUE(rt.apply_state.summary.fading_groups_used);
  EXPECT_TRUE(rt.nodes[index("root/row")].dims_children);
  paint();
  EXPECT_TRUE(rt.paint_state.dimmed_marks[index("root/row")]);

  commit(hover_row(false));
  EXPECT_FALSE(rt.apply_state.summary.fading_groups_used);
  paint();
  EXPECT_FALSE(rt.paint_state.dimmed_marks[index("root/row")]);
}

El cached_card(bool cached, bool shown = true) {
  El card = el::col().key("card").size(120, 80).bg(kGrey).child(
      el::row().key("inner").size(40, 20).bg({1, 1, 1, 1}));
  if (cached) card = std::move(card).cache_layer();
  El root = el::col().key("root").size(400, 300);
  if (shown) root = std::move(root).child(std::move(card));
  return root;
}

TEST_F(Committed, ACacheLayerInTheViewIsRecordedAndForgottenWithItsElement) {
  commit(cached_card(true));
  EXPECT_TRUE(rt.apply_state.summary.layer_caches_used);
  paint();
  ASSERT_EQ(cached_layers(), 1u);
  const NodeId card = rt.nodes[index("root/card")].id;
  EXPECT_TRUE(rt.paint_state.node_caches.contains(card));

  // Without the option the card paints plainly and its entry goes at the commit.
  commit(cached_card(false));
  EXPECT_FALSE(rt.apply_state.summary.layer_caches_used);
  EXPECT_TRUE(rt.paint_state.node_caches.empty());
  paint();
  EXPECT_EQ(cached_layers(), 0u);
}

TEST_F(Committed, AnEffectInTheViewReachesThePaintList) {
  commit(el::col().key("root").size(400, 300).child(
      el::row().key("glass").size(100, 50).bg(kGrey).effect(
          el::effect::EffectSlot::with(4, {0.5f, 0, 0, 1}, true))));
  paint();
  size_t effects = 0;
  for (const Instance& in : rt.paint_state.paint) {
    if (in.kind() != kEffectSlot) continue;
    ++effects;
    EXPECT_EQ(in.params, (std::array<float, 4>{1, 12, 8, 2}));
    EXPECT_EQ(in.uv, (std::array<float, 4>{0.5f, 0, 0, 1}));
  }
  EXPECT_EQ(effects, 1u);
}

}  // namespace
}  // namespace quon::runtime::paint
