// Clip radii, the safe bands in which rounded corners cannot reach, the fade merge and the clip
// layers a node opens.
#include "quon/runtime/paint/clips.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "quon/runtime/paint/pack.h"

namespace quon::runtime::paint::clips {
namespace {

const std::array<float, 4> k12{12, 12, 12, 12};

TEST(Corners, ContinuousCornersReachFurtherThanTheirRadius) {
  EXPECT_FLOAT_EQ(corner_reach(-10), 15.286648f);
  EXPECT_EQ(corner_reach(10), 10);
  EXPECT_EQ(corner_reach(0), 0);
}

TEST(Corners, SafeBandsAndEmptyClips) {
  const Box card{100, 100, 300, 200};
  const std::array<float, 4> cont{-10, -10, -10, -10};
  struct Case {
    const char* name;
    Box x;
    std::array<float, 4> radii;
    bool miss;
  };
  const Case cases[] = {
      {"whole card", card, k12, false},
      {"band down y, any width", {-50, 112, 900, 188}, k12, true},
      {"band down y, 1 px short", {100, 111, 300, 188}, k12, false},
      {"band across x", {112, 0, 288, 900}, k12, true},
      {"empty", {150, 150, 150, 160}, k12, true},
      {"NaN edge counts as empty", {std::nanf(""), 150, 200, 160}, k12, true},
      // A continuous corner of 10 reaches 15.29, not 10.
      {"continuous, 15 px in", {100, 115, 300, 185}, cont, false},
      {"continuous, 15.3 px in", {100, 115.3f, 300, 184.7f}, cont, true},
      {"square bottom corners leave the bottom free", {100, 108, 300, 200}, {8, 8, 0, 0}, true},
      {"and the top still counts", {100, 107, 300, 200}, {8, 8, 0, 0}, false},
      {"uneven corners", {100, 108, 300, 188}, {8, 8, 12, 2}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(corners_miss(c.x, card, c.radii), c.miss) << c.name;
}

TEST(OwnRoundedClip, WhichRadiiAndTheirLimits) {
  const Box box{0, 0, 200, 100};
  using R = std::array<float, 4>;
  struct Case {
    const char* name;
    ClipRadii in;
    Box painted;
    float zoom, scale;
    std::optional<R> want;
  };
  const Case cases[] = {
      {"no clip asked", {std::nullopt, false, 9, {6, 6, 6, 6}, false}, box, 1, 2, std::nullopt},
      {"per corner wins over own radii 0",
       {R{0, 0, 8, 8}, true, 9, {}, false},
       box,
       1,
       2,
       R{0, 0, 16, 16}},
      {"uniform when own radii are 0",
       {std::nullopt, true, 9, {}, false},
       box,
       1,
       2,
       R{18, 18, 18, 18}},
      {"own radii otherwise",
       {std::nullopt, true, 9, {6, 6, 6, 6}, false},
       box,
       1.5f,
       2,
       R{18, 18, 18, 18}},
      {"limited to half the shorter side",
       {std::nullopt, true, 40, {}, false},
       Box{0, 0, 100, 30},
       1,
       1,
       R{15, 15, 15, 15}},
      {"continuous negated, negative radii become 0",
       {R{4, -3, 0, 5}, false, 0, {}, true},
       box,
       1,
       2,
       R{-8, 0, 0, -10}},
  };
  for (const Case& c : cases) {
    const auto got = own_rounded_clip(c.in, c.painted, c.zoom, c.scale);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->radii, *c.want) << c.name;
    EXPECT_EQ(got->rect, c.painted) << c.name;
  }
}

TEST(MergeFades, WiderOrFurtherInwardFadesWin) {
  struct Case {
    const char* name;
    float old_w, old_o, new_w, new_o;
    float want_w, want_o;
  };
  // The top edge: inward is +y.
  const Case cases[] = {
      {"hard new edge keeps the old", 10, 0, 0, 50, 10, 0},
      {"NaN new edge keeps the old", 10, 0, std::nanf(""), 50, 10, 0},
      {"wider wins", 10, 0, 12, 5, 12, 5},
      {"as wide wins", 10, 0, -10, 5, -10, 5},
      {"narrower but far inward wins", 10, 0, 4, 10, 4, 10},
      {"narrower and near loses", 10, 0, 4, 9, 10, 0},
      {"anything beats no fade", 0, 0, 2, -5, 2, -5},
  };
  for (const Case& c : cases) {
    std::array<float, 4> w{0, c.old_w, 0, 0};
    Box o{0, c.old_o, 0, 0};
    merge_fades(w, o, {0, c.new_w, 0, 0}, Box{0, c.new_o, 0, 0});
    EXPECT_EQ(w[1], c.want_w) << c.name;
    EXPECT_EQ(o.y0, c.want_o) << c.name;
  }
  // The bottom edge: inward is -y.
  std::array<float, 4> w{0, 0, 0, 10};
  Box o{0, 0, 0, 500};
  merge_fades(w, o, {0, 0, 0, 4}, Box{0, 0, 0, 490});
  EXPECT_EQ(w[3], 4);
  EXPECT_EQ(o.y1, 490);
}

class Settle : public ::testing::Test {
 protected:
  Settled run(const std::optional<RoundedClip>& own, bool cache = false, bool replayed = false) {
    return settle(list, scopes, 7, 3, state, card, own, cache, replayed);
  }
  std::vector<Instance> list;
  std::vector<LayerScope> scopes;
  turn::ClipState state;
  Box card{100, 100, 300, 200};
};

TEST_F(Settle, ACardWellInsideTheViewportOpensNoLayer) {
  state.clip = {0, 0, 800, 600};
  const Settled s = run(RoundedClip{card, k12});
  EXPECT_TRUE(s.own_kept);
  EXPECT_EQ(s.layers, 0u);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(state.rounded_pending);
  EXPECT_EQ(state.rounded_rect, card);
  EXPECT_EQ(state.clip, card);
}

TEST_F(Settle, AViewportEdgeThroughTheCornersMovesThePlainClipIntoALayer) {
  state.clip = {0, 110, 800, 600};
  state.fade_widths = {0, 8, 0, 0};
  state.fade_edges = {0, 110, 800, 600};
  const Settled s = run(RoundedClip{card, k12});
  EXPECT_EQ(s.layers, 1u);
  ASSERT_EQ(list.size(), 1u);
  ASSERT_EQ(scopes.size(), 1u);
  EXPECT_EQ(scopes[0].owner, 7u);
  EXPECT_EQ(scopes[0].surfaces, 3u);
  EXPECT_EQ(list[0].kind(), kLayerBegin);
  EXPECT_EQ(list[0].fill[3], 1);
  EXPECT_EQ(list[0].rect, (std::array<float, 4>{100, 100, 200, 100}));
  EXPECT_EQ(list[0].clip, (std::array<float, 4>{0, 110, 800, 600}));
  EXPECT_EQ(list[0].fade, pack_fade({0, 8, 0, 0}, {0, 110, 800, 600}, {0, 110, 800, 600}));
  // Inside, only the card's own rounded clip remains.
  EXPECT_EQ(state.clip, card);
  EXPECT_EQ(state.fade_widths, (std::array<float, 4>{}));
  EXPECT_TRUE(state.rounded_pending);
}

TEST_F(Settle, AClipInTheSafeBandDropsTheRoundedClip) {
  state.clip = {0, 112, 800, 188};
  const Settled s = run(RoundedClip{card, k12});
  EXPECT_FALSE(s.own_kept);
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(state.rounded_pending);
  EXPECT_EQ(state.clip, (Box{100, 112, 300, 188}));
}

TEST_F(Settle, AnIdenticalNestedRoundedClipOpensNoLayer) {
  state.clip = {0, 0, 800, 600};
  state.rounded_pending = true;
  state.rounded_rect = card;
  state.rounded_radii = k12;
  const Settled s = run(RoundedClip{card, k12});
  EXPECT_TRUE(s.own_kept);
  EXPECT_EQ(s.layers, 0u);
  EXPECT_TRUE(list.empty());
}

TEST_F(Settle, AnInheritedRoundedClipReplacedByTheNodesOwnGoesIntoALayer) {
  const Box outer{90, 90, 310, 210};
  state.clip = {0, 0, 800, 600};
  state.rounded_pending = true;
  state.rounded_rect = outer;
  state.rounded_radii = {20, 20, 20, 20};
  const Settled s = run(RoundedClip{card, k12});
  EXPECT_EQ(s.layers, 1u);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].clip, (std::array<float, 4>{90, 90, 310, 210}));
  EXPECT_EQ(list[0].fade[3], std::bit_cast<uint32_t>(20.0f));
  EXPECT_EQ(state.rounded_rect, card);
  EXPECT_EQ(state.rounded_radii, k12);
  EXPECT_EQ(state.clip, card);
}

TEST_F(Settle, AnInheritedRoundedClipWithoutAnOwnNarrowsTheClip) {
  state.clip = {0, 0, 800, 600};
  state.rounded_pending = true;
  state.rounded_rect = card;
  state.rounded_radii = k12;
  card = {120, 90, 160, 130};  // a child reaching over the top-left corner
  const Settled s = run(std::nullopt);
  EXPECT_TRUE(s.inherited_kept);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(state.clip, (Box{100, 100, 300, 200}));
  EXPECT_EQ(state.rounded_rect, (Box{100, 100, 300, 200}));
}

}  // namespace
}  // namespace quon::runtime::paint::clips
