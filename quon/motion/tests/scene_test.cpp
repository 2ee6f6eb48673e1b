// The scene's records, order, snapping, dirtiness and presence over a small tree.
#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quon/motion/scene/scene.h"
#include "quon/motion/tests/scene_fixture.h"

namespace quon::motion {
namespace {

using ::testing::ElementsAre;
using testing::fade_up;
using testing::insert_spec;
using testing::SceneTest;

TEST_F(SceneTest, EmptySceneFramesAreEmptyAndIdle) {
  const FrameResult r = step();
  EXPECT_TRUE(r.presented.empty());
  EXPECT_TRUE(r.removed.empty());
  EXPECT_TRUE(r.events.empty());
  EXPECT_FALSE(r.animating);
  EXPECT_EQ(scene_.sampling_error(), (std::pair<uint64_t, float>{0, 0.0f}));
}

// A slot hint answers only while its slot holds the node: after the node is removed, and after
// its slot is given to another node, the lookup decides.
TEST_F(SceneTest, ASlotHintNeverNamesASlotThatNoLongerHoldsItsNode) {
  scene_.insert_delayed(1, insert_spec({0, 0, 10, 10}), false, 0);
  scene_.insert_delayed(2, insert_spec({0, 10, 10, 10}), false, 0);
  const uint32_t one = *scene_.slot(1), two = *scene_.slot(2);
  EXPECT_EQ(scene_.slot(1, one), one);
  EXPECT_EQ(scene_.slot(1, two), one);  // a wrong hint is looked past
  EXPECT_EQ(scene_.slot(1, 12345), one);
  EXPECT_TRUE(scene_.holds(1, one));
  EXPECT_FALSE(scene_.holds(1, two));
  EXPECT_FALSE(scene_.holds(1, 12345));
  // A slot gives up its node only through a removal, which the scene counts.
  const uint64_t before = scene_.removals();
  scene_.remove_now(one);
  EXPECT_EQ(scene_.removals(), before + 1);
  EXPECT_FALSE(scene_.holds(1, one));
  EXPECT_EQ(scene_.slot(1, one), std::nullopt);
  EXPECT_EQ(scene_.phase(1, one), std::nullopt);
  scene_.insert_delayed(3, insert_spec({0, 20, 10, 10}), false, 0);
  ASSERT_EQ(scene_.slot(3), one);  // the freed slot serves the next node
  EXPECT_EQ(scene_.slot(1, one), std::nullopt);
  EXPECT_FALSE(scene_.rests_at(1, {0, 0, 10, 10}, one));
  EXPECT_TRUE(scene_.rests_at(3, {0, 20, 10, 10}, one));
  EXPECT_EQ(scene_.slot(2, one), two);
  EXPECT_EQ(scene_.removals(), before + 1);  // inserting into a freed slot removes nothing
  // A removed parent takes its children out with it, each counted.
  scene_.insert_delayed(4, insert_spec({0, 0, 5, 5}, 2), false, 0);
  scene_.remove_now(two);
  EXPECT_EQ(scene_.removals(), before + 3);
  EXPECT_EQ(scene_.slot(4), std::nullopt);
}

TEST_F(SceneTest, PixelScaleIsAtLeastOneAndOnlyAChangeDirtiesNodes) {
  scene_.set_pixel_scale(0.5f);
  EXPECT_EQ(scene_.store().pixel_scale(), 1.0f);
  scene_.set_pixel_scale(NAN);
  EXPECT_EQ(scene_.store().pixel_scale(), 1.0f);
  scene_.insert_delayed(1, insert_spec({0, 0, 10, 10}), false, 0);
  step();
  scene_.set_pixel_scale(1.0f);
  EXPECT_TRUE(step().presented.empty());
  scene_.set_pixel_scale(3.0f);
  EXPECT_EQ(step().presented.size(), 1u);
}

TEST_F(SceneTest, WorldAndPresentedRectanglesSnapEdgesToAQuarterOfA128th) {
  scene_.insert_delayed(1, insert_spec({10.3f, 0, 20.3f, 5}), false, 0);
  scene_.insert_delayed(2, insert_spec({30.6f, 0, 7, 5}), false, 0);
  step();
  const Rect w = *scene_.world(1);
  EXPECT_EQ(w.x, 10.296875f);  // round(1318.4) / 128
  // Snapped edges, not sizes: the right edge of 1 meets the left edge of 2.
  EXPECT_EQ(w.x + w.w, scene_.world(2)->x);
  EXPECT_EQ(shown(1).rect, w);
  EXPECT_FALSE(scene_.world(99).has_value());
}

// Edges snap to round(x * 64 * scale) / (64 * scale), the C library's rounding, whether or not
// the step is a power of two; negative places and places on a half step included.
TEST_F(SceneTest, EdgesSnapAsTheCLibraryRoundsAtEveryPixelScale) {
  const float xs[] = {10.3f, -10.3f, 0.0f, -0.001f, 1.0f / 256, -3.0f / 256, 123.456f, 7777.7f};
  NodeId id = 1;
  for (const float x : xs)
    scene_.insert_delayed(id++, insert_spec({x, x / 3, 20.3f, 5.55f}), false, 0);
  for (const float scale : {1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 2.25f}) {
    scene_.set_pixel_scale(scale);
    step();
    const float k = 64.0f * scale;
    auto edge = [k](float v) { return std::round(v * k) / k; };
    id = 1;
    for (const float x : xs) {
      const Rect r = shown(id++).rect;
      const float y = x / 3;
      EXPECT_EQ(r.x, edge(x)) << scale << " " << x;
      EXPECT_EQ(r.y, edge(y)) << scale << " " << x;
      EXPECT_EQ(r.w, edge(x + 20.3f) - edge(x)) << scale << " " << x;
      EXPECT_EQ(r.h, edge(y + 5.55f) - edge(y)) << scale << " " << x;
    }
  }
}

TEST_F(SceneTest, OrderIsBreadthFirstAndParentsComeFirst) {
  scene_.insert_delayed(1, insert_spec({0, 0, 100, 100}), false, 0);
  scene_.insert_delayed(2, insert_spec({0, 0, 10, 10}, 1), false, 0);
  scene_.insert_delayed(3, insert_spec({0, 0, 100, 100}), false, 0);
  scene_.insert_delayed(4, insert_spec({0, 0, 10, 10}, 2), false, 0);
  scene_.insert_delayed(5, insert_spec({0, 0, 10, 10}, 3), false, 0);
  step();
  std::vector<NodeId> ids;
  for (const uint32_t s : scene_.order())
    ids.push_back(scene_.node(s).id);
  EXPECT_THAT(ids, ElementsAre(1, 3, 2, 5, 4));
}

TEST_F(SceneTest, ChildrenArePlacedAtTheParentsChildOrigin) {
  scene_.insert_delayed(1, insert_spec({100, 50, 200, 200}), false, 0);
  scene_.insert_delayed(2, insert_spec({10, 20, 30, 40}, 1), false, 0);
  scene_.set_prop(1, prop::OFFSET, 0, Pair{5, 6});
  step();
  EXPECT_EQ(shown(2).rect, (Rect{115, 76, 30, 40}));
  EXPECT_EQ(shown(2).parent, std::optional<NodeId>(1));
}

TEST_F(SceneTest, ACleanChildOfADirtyParentIsCarried) {
  scene_.insert_delayed(1, insert_spec({0, 0, 100, 100}), false, 0);
  scene_.insert_delayed(2, insert_spec({0, 0, 10, 10}, 1), false, 0);
  step();
  EXPECT_TRUE(step().presented.empty());
  scene_.animate_prop(1, prop::OPACITY, 3, 0.5f, 0.3f, 0.0f);
  const FrameResult r = step();
  ASSERT_EQ(r.presented.size(), 2u);
  const Presented& child = r.presented[1];
  EXPECT_EQ(child.id, 2u);
  EXPECT_EQ(child.flags & 2u, 2u);
  EXPECT_EQ(child.flags & 1u, 0u);          // nothing of its own runs
  EXPECT_EQ((child.flags >> 16) & 4u, 4u);  // the parent's opacity bit, carried
  EXPECT_EQ(r.presented[0].flags & 0x0401u, 0x0401u);
}

std::vector<NodeId> presented_ids(const FrameResult& r) {
  std::vector<NodeId> ids;
  for (const Presented& p : r.presented)
    ids.push_back(p.id);
  return ids;
}

// A change at the root carries its whole subtree, three levels deep and over more than 64
// places; a changed node inside that subtree comes out once, not carried by its own change.
TEST_F(SceneTest, AChangedRootCarriesEveryDescendantOnceInTreeOrder) {
  constexpr NodeId kRows = 70;
  scene_.insert_delayed(1, insert_spec({0, 0, 100, 100}), false, 0);
  for (NodeId r = 0; r < kRows; ++r) {
    scene_.insert_delayed(10 + r, insert_spec({0, float(r), 100, 1}, 1), false, 0);
    scene_.insert_delayed(100 + r, insert_spec({1, 0, 10, 1}, 10 + r), false, 0);
    if (r % 7 == 0) scene_.insert_delayed(200 + r, insert_spec({1, 0, 5, 1}, 100 + r), false, 0);
  }
  step();
  std::vector<NodeId> tree;
  for (const uint32_t s : scene_.order())
    tree.push_back(scene_.node(s).id);
  ASSERT_EQ(tree.size(), 1 + 2 * kRows + kRows / 7);

  scene_.set_prop(1, prop::OFFSET, 0, Pair{3, 4});
  scene_.set_prop(100 + 35, prop::OPACITY, 3, 0.5f);
  const FrameResult r = step();
  EXPECT_EQ(presented_ids(r), tree);
  for (const Presented& p : r.presented) {
    EXPECT_EQ(p.flags & 2u, p.id == 1 ? 0u : 2u) << p.id;
  }
  EXPECT_EQ(shown(200 + 63).rect, (Rect{5, 67, 5, 1}));
  EXPECT_TRUE(step().presented.empty());
}

// Changed nodes in any order come out in tree order with their subtrees; a node removed while
// dirty, and a slot reused by a new node, leave nothing stale behind.
TEST_F(SceneTest, AFrameRecomputesOnlyChangedNodesAndTheirSubtreesInTreeOrder) {
  scene_.insert_delayed(1, insert_spec({0, 0, 100, 100}), false, 0);
  scene_.insert_delayed(2, insert_spec({0, 0, 100, 100}), false, 0);
  scene_.insert_delayed(3, insert_spec({0, 0, 10, 10}, 1), false, 0);
  scene_.insert_delayed(4, insert_spec({0, 0, 10, 10}, 1), false, 0);
  scene_.insert_delayed(5, insert_spec({0, 0, 10, 10}, 2), false, 0);
  scene_.insert_delayed(6, insert_spec({0, 0, 5, 5}, 3), false, 0);
  scene_.insert_delayed(7, insert_spec({0, 0, 5, 5}, 5), false, 0);
  EXPECT_THAT(presented_ids(step()), ElementsAre(1, 2, 3, 4, 5, 6, 7));
  EXPECT_TRUE(step().presented.empty());

  scene_.set_prop(7, prop::OPACITY, 3, 0.5f);
  scene_.set_prop(4, prop::OPACITY, 3, 0.5f);
  scene_.set_prop(3, prop::OPACITY, 3, 0.5f);
  scene_.set_prop(7, prop::SCALE, 3, 2.0f);
  const FrameResult r = step();
  EXPECT_THAT(presented_ids(r), ElementsAre(3, 4, 6, 7));
  EXPECT_EQ(r.presented[2].flags & 2u, 2u);  // 6 is carried by 3
  EXPECT_EQ(r.presented[3].flags & 2u, 0u);  // 7's parent did not change
  EXPECT_TRUE(step().presented.empty());

  scene_.set_prop(6, prop::OPACITY, 3, 0.25f);
  scene_.unmount(6);
  scene_.unmount(4);
  scene_.insert_delayed(8, insert_spec({0, 0, 5, 5}, 2), false, 0);  // takes a freed slot
  const FrameResult after = step();
  EXPECT_THAT(presented_ids(after), ElementsAre(8));
  EXPECT_THAT(std::vector<NodeId>(after.removed.begin(), after.removed.end()),
              ::testing::UnorderedElementsAre(4, 6));
  EXPECT_TRUE(step().presented.empty());
  scene_.set_pixel_scale(scene_.store().pixel_scale() + 1.0f);
  EXPECT_THAT(presented_ids(step()), ElementsAre(1, 2, 3, 5, 8, 7));
}

// The write log lists only what the passes since its start wrote: nothing for idle frames, a
// changed leaf alone, a changed parent with the children it carries, a removed node; restarting
// empties it, and past its bound it tells nothing.
TEST_F(SceneTest, TheWriteLogListsTheNodesWhoseRecordsThePassesWrote) {
  EXPECT_EQ(scene_.written_since_log_start(), std::nullopt);  // never started
  scene_.insert_delayed(1, insert_spec({0, 0, 100, 100}), false, 0);
  for (NodeId c = 2; c <= 5; ++c)
    scene_.insert_delayed(c, insert_spec({0, float(c), 10, 10}, 1), false, 0);
  scene_.insert_delayed(6, insert_spec({0, 0, 5, 5}, 3), false, 0);
  step();
  const auto listed = [&] {
    const auto log = scene_.written_since_log_start();
    EXPECT_TRUE(log.has_value());
    std::vector<NodeId> ids(log.value_or(std::span<const NodeId>{}).begin(),
                            log.value_or(std::span<const NodeId>{}).end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
  };
  scene_.start_write_log(100);
  step();
  step();
  EXPECT_THAT(listed(), ElementsAre());
  scene_.set_prop(5, prop::OPACITY, 3, 0.5f);
  step();
  EXPECT_THAT(listed(), ElementsAre(5));
  scene_.set_prop(3, prop::OFFSET, 0, Pair{2, 0});
  scene_.present();
  EXPECT_THAT(listed(), ElementsAre(3, 5, 6));
  scene_.start_write_log(100);
  EXPECT_THAT(listed(), ElementsAre());
  scene_.remove_now(*scene_.slot(4));
  EXPECT_THAT(listed(), ElementsAre(4));
  // A change at the root writes six records, two past the bound of four.
  scene_.start_write_log(4);
  scene_.set_prop(1, prop::OFFSET, 0, Pair{0, 3});
  step();
  EXPECT_EQ(scene_.written_since_log_start(), std::nullopt);
  step();
  EXPECT_EQ(scene_.written_since_log_start(), std::nullopt);  // off until started again
}

// Over seeded random changes, motion, removals, insertions and frames, every node the log does
// not list presents the record it presented when the log started, byte for byte, and its
// property values, also of properties outside the record (hover), are the same.
TEST_F(SceneTest, ANodeTheWriteLogDoesNotListKeepsItsRecord) {
  std::mt19937 rng(20261220);
  std::vector<NodeId> live;
  NodeId next = 1;
  const auto insert = [&] {
    const std::optional<NodeId> parent =
        live.empty() || rng() % 5 == 0 ? std::nullopt : std::optional(live[rng() % live.size()]);
    scene_.insert_delayed(next, insert_spec({float(rng() % 50), float(rng() % 50), 10, 10}, parent),
                          rng() % 4 == 0, 0);
    live.push_back(next++);
  };
  for (int i = 0; i < 40; ++i)
    insert();
  step();
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    scene_.start_write_log(1000);
    struct Was {
      NodeId id;
      Presented record;
      std::optional<float> hover, opacity;
    };
    std::vector<Was> before;
    for (const NodeId id : live)
      if (const Presented* p = scene_.presented_record(id))
        before.push_back(
            {id, *p, scene_.get<float>(id, prop::HOVER), scene_.get<float>(id, prop::OPACITY)});
    for (int op = 0; op < 4; ++op) {
      const NodeId id = live[rng() % live.size()];
      switch (rng() % 10) {
        case 8:
          scene_.set_prop(id, prop::HOVER, *prop::category(prop::HOVER), float(rng() % 2));
          break;
        case 9:
          scene_.animate_prop(id, prop::HOVER, *prop::category(prop::HOVER), float(rng() % 2), 0.1f,
                              0);
          break;
        case 0:
          scene_.set_prop(id, prop::OPACITY, 3, float(rng() % 10) / 10);
          break;
        case 1:
          scene_.animate_prop(id, prop::OFFSET, 0, Pair{float(rng() % 9), 0}, 0.2f, 0);
          break;
        case 2:
          scene_.set_frame_drawn(id, {float(rng() % 40), 0, 12, 12},
                                 rng() % 2 ? LayoutAnim::instant() : LayoutAnim::spring(0.3f, 0));
          break;
        case 3:
          if (const auto s = scene_.slot(id); s && live.size() > 10) scene_.remove_now(*s);
          break;
        case 4:
          insert();
          break;
        case 5:
          scene_.present();
          break;
        case 6:
          scene_.set_prop(id, prop::SCALE, 3, 1.0f);  // the value it has: writes nothing
          break;
        default:
          scene_.remove(id);  // an exit, with its motion when the node has a transition
          break;
      }
      std::erase_if(live, [&](NodeId n) { return !scene_.contains(n); });
      if (live.empty()) insert();
    }
    for (int f = 0, frames = int(rng() % 4); f < frames; ++f)
      step();
    std::erase_if(live, [&](NodeId n) { return !scene_.contains(n); });
    if (live.empty()) insert();
    const auto log = scene_.written_since_log_start();
    ASSERT_TRUE(log.has_value());
    for (const Was& was : before) {
      if (std::find(log->begin(), log->end(), was.id) != log->end()) continue;
      const Presented* now = scene_.presented_record(was.id);
      ASSERT_NE(now, nullptr) << "node " << was.id;
      EXPECT_EQ(std::memcmp(now, &was.record, sizeof(Presented)), 0) << "node " << was.id;
      EXPECT_EQ(scene_.get<float>(was.id, prop::HOVER), was.hover) << "node " << was.id;
      EXPECT_EQ(scene_.get<float>(was.id, prop::OPACITY), was.opacity) << "node " << was.id;
    }
  }
}

// The same rows moving frame after frame keep their list of nodes to recompute, and their clean
// cells rewrite only their geometry in the records of the frame before. A twin given the same
// requests computes each frame afresh: the nodes the kept scene recomputed are marked changed
// (a trailing-edge setting turned and turned back), a node added and unmounted rebuilds its
// tree, and a root of its own, recomputed every other frame, keeps its list from being the last
// one's nodes. Nodes added under a moving row, removed, retargeted in flight and landing while
// others move must present, rest and sit exactly as in the twin.
TEST(SceneMovingSet, KeptAcrossFramesPresentsAsATwinRecomputedInFull) {
  Scene kept, full;
  constexpr NodeId kPassing = 999;  // inserted and unmounted in the twin: its tree is rebuilt
  constexpr NodeId kOdd = 998;      // the twin's own root, recomputed in odd frames
  auto both = [&](auto&& request) {
    request(kept);
    request(full);
  };
  std::vector<NodeId> ids;
  auto insert = [&](NodeId id, const InsertSpec& spec, bool animate) {
    both([&](Scene& s) { s.insert_delayed(id, spec, animate, 0); });
    ids.push_back(id);
  };
  insert(1, insert_spec({0, 0, 800, 400}), false);
  Transition moved_in = fade_up();
  moved_in.enter.offset = {3.5f, 20.0f, 0.25f, 0.0f};
  for (NodeId row = 2; row <= 5; ++row) {
    insert(row, insert_spec({0, float(row) * 50.0f, 800, 40}, 1), false);
    for (NodeId c = 0; c < 4; ++c) {
      InsertSpec cell = insert_spec({float(c) * 90.25f, 0.5f, 80, 30}, row, moved_in);
      cell.radii = {2, 2, 2, 2};
      cell.fill = {0.25f, 0.5f, 0.75f, 1.0f};
      cell.opacity = 0.75f;
      insert(row * 10 + c, cell, false);
    }
  }
  full.insert_delayed(kOdd, insert_spec({0, 0, 1, 1}), false, 0);
  both([](Scene& s) {
    s.set_ride_trailing(31, true);
    s.present();
  });
  for (NodeId row = 2; row <= 5; ++row) {
    both([&](Scene& s) {
      s.set_frame_drawn(row, {40.0f * float(row), float(row) * 50.0f, 700, 40},
                        LayoutAnim::spring(0.6f, 0.2f));
    });
  }
  double now = 0;
  for (int frame = 1; frame <= 180; ++frame) {
    switch (frame) {
      case 6:  // a still cell and an entering one join a moving row
        insert(26, insert_spec({400, 4, 30, 30}, 2), false);
        insert(27, insert_spec({440, 4, 30, 30}, 2, fade_up()), true);
        break;
      case 9:  // one cell leaves with its exit, another at once
        both([](Scene& s) {
          s.remove(32);
          s.unmount(33);
        });
        break;
      case 12:  // a row is sent elsewhere in flight
        both([](Scene& s) {
          s.set_frame_drawn(4, {-60, 210, 650, 40}, LayoutAnim::spring(0.5f, 0.0f));
        });
        break;
      case 15:  // a row lands at once while the others move on
        both([](Scene& s) { s.land_frame(5, {10, 250, 700, 40}); });
        break;
      case 16:  // and one of its cells moves in its place
        both([](Scene& s) {
          s.set_frame_drawn(50, {20, 5, 80, 30}, LayoutAnim::spring(0.4f, 0.0f));
        });
        break;
      case 100:  // two rows move again
        both([](Scene& s) {
          s.set_frame_drawn(2, {0, 100, 700, 40}, LayoutAnim::spring(0.5f, 0.0f));
          s.set_frame_drawn(4, {30, 200, 700, 40}, LayoutAnim::spring(0.5f, 0.0f));
        });
        break;
      case 104:  // one lands, and the next frame as many nodes move, a row of as many another
        both([](Scene& s) { s.land_frame(4, {30, 200, 700, 40}); });
        break;
      case 105:
        both([](Scene& s) {
          s.set_frame_drawn(5, {0, 250, 700, 40}, LayoutAnim::spring(0.5f, 0.0f));
        });
        break;
      default:
        break;
    }
    now += 1.0 / 60.0;
    both([&](Scene& s) { s.set_time(now); });
    const FrameResult a = kept.frame();
    std::vector<NodeId> changed;
    for (const Presented& p : a.presented)
      changed.push_back(p.id);
    if (frame % 2 == 1) changed.push_back(kOdd);
    for (const NodeId id : changed) {
      const bool rides = id == 31;
      full.set_ride_trailing(id, !rides);
      full.set_ride_trailing(id, rides);
    }
    full.insert_delayed(kPassing, insert_spec({0, 0, 1, 1}), false, 0);
    full.unmount(kPassing);
    const FrameResult b = full.frame();
    ASSERT_EQ(a.animating, b.animating) << "frame " << frame;
    std::vector<NodeId> removed(b.removed.begin(), b.removed.end());
    std::erase(removed, kPassing);
    ASSERT_EQ(std::vector<NodeId>(a.removed.begin(), a.removed.end()), removed)
        << "frame " << frame;
    std::vector<Presented> twin(b.presented.begin(), b.presented.end());
    std::erase_if(twin, [&](const Presented& p) { return p.id == kOdd; });
    ASSERT_EQ(std::vector<Presented>(a.presented.begin(), a.presented.end()), twin)
        << "frame " << frame;
    for (const NodeId id : ids) {
      ASSERT_EQ(kept.presented(id), full.presented(id)) << "frame " << frame << ", node " << id;
      ASSERT_EQ(kept.rest(id), full.rest(id)) << "frame " << frame << ", node " << id;
      ASSERT_EQ(kept.world(id), full.world(id)) << "frame " << frame << ", node " << id;
    }
  }
  EXPECT_FALSE(kept.store().running());
}

TEST_F(SceneTest, RestIsOnlyReportedWhileMoving) {
  scene_.insert_delayed(1, insert_spec({0, 0, 10, 10}), false, 0);
  step();
  EXPECT_FALSE(scene_.rest(1).has_value());
  scene_.set_frame_drawn(1, {40, 0, 10, 10}, LayoutAnim::spring(0.3f, 0.0f));
  step();
  EXPECT_EQ(scene_.rest(1), (Rect{40, 0, 10, 10}));
  settle();
  EXPECT_FALSE(scene_.rest(1).has_value());
  EXPECT_EQ(shown(1).rect, (Rect{40, 0, 10, 10}));
}

TEST_F(SceneTest, PresentedRectanglesFollowTheExactSamplesWithinSnapping) {
  scene_.insert_delayed(1, insert_spec({0, 0, 100, 100}), false, 0);
  scene_.insert_delayed(2, insert_spec({3, 3, 10, 10}, 1), true, 0);
  scene_.set_frame_drawn(1, {77.7f, 13.1f, 50, 50}, LayoutAnim::spring(0.4f, 0.2f));
  for (int i = 0; i < 10; ++i) {
    step();
    const auto [count, error] = scene_.sampling_error();
    EXPECT_EQ(count, 8u);
    EXPECT_LE(error, 0.5f / 64.0f * 2.0f);  // half a snapping step in device pixels
  }
}

TEST_F(SceneTest, TimeScaledNodesAdvanceOnTheirOwnClock) {
  scene_.store().set_node_time_scale(1, 0.5f);
  scene_.set_time(1.0);
  EXPECT_EQ(scene_.store().node_time(1), 0.5);
  scene_.store().set_node_time_scale(2, 0.0f);
  scene_.set_time(2.0);
  EXPECT_EQ(scene_.store().node_time(1), 1.0);
  EXPECT_EQ(scene_.store().node_time(2), 1.0);
}

TEST_F(SceneTest, SlotQueriesRejectInvalidSlotsAndProps) {
  scene_.insert_delayed(1, insert_spec({0, 0, 10, 10}), false, 0);
  EXPECT_TRUE(scene_.values(0, prop::FRAME).empty());
  EXPECT_DEATH(scene_.values(5, prop::FRAME), "index out of bounds");
  EXPECT_DEATH(scene_.values(0, 12), "index out of bounds");
  EXPECT_DEATH(scene_.exact_world(3), "index out of bounds");
}

class Presence : public SceneTest {
 protected:
  void SetUp() override {
    scene_.insert_delayed(1, insert_spec({0, 0, 300, 300}), false, 0);
    scene_.insert_delayed(2, insert_spec({10, 10, 50, 50}, 1, fade_up()), true, 0);
  }
};

TEST_F(Presence, EntersFromTheHiddenPoseAndBecomesPresent) {
  scene_.present();
  EXPECT_EQ(shown(2).opacity, 0.0f);
  EXPECT_EQ(shown(2).rect.y, 30.0f);
  EXPECT_EQ(scene_.phase(2)->first, motion::Presence::Entering);
  settle();
  EXPECT_EQ(scene_.phase(2)->first, motion::Presence::Present);
  EXPECT_EQ(shown(2).opacity, 1.0f);
  EXPECT_EQ(shown(2).rect, (Rect{10, 10, 50, 50}));
}

TEST_F(Presence, EntersMovesLeavesAndReentersWithoutAJump) {
  run(0.1);
  auto [a, b] = around(2, [&] { scene_.remove(2); });
  expect_same_look(a, b);
  EXPECT_EQ(scene_.phase(2)->first, motion::Presence::Leaving);

  run(0.05);
  std::tie(a, b) = around(2, [&] {
    scene_.insert_delayed(2, insert_spec({10, 10, 50, 50}, 1, fade_up()), true, 0);
  });
  expect_same_look(a, b);
  EXPECT_EQ(scene_.phase(2)->first, motion::Presence::Entering);
  settle();
  ASSERT_TRUE(scene_.contains(2));  // the old exit's end does not remove it
  EXPECT_EQ(scene_.phase(2)->first, motion::Presence::Present);
  EXPECT_EQ(shown(2).opacity, 1.0f);

  std::tie(a, b) = around(2, [&] {
    scene_.insert_delayed(2, insert_spec({100, 40, 50, 50}, 1, fade_up()), true, 0);
  });
  expect_same_look(a, b);
  run(0.1);
  EXPECT_GT(shown(2).rect.x, 20.0f);  // on its way
  std::tie(a, b) = around(2, [&] { scene_.remove(2); });
  expect_same_look(a, b);
  Presented last = shown(2);
  while (scene_.contains(2)) {
    const FrameResult r = step();
    if (!scene_.contains(2)) {
      EXPECT_THAT(std::vector<NodeId>(r.removed.begin(), r.removed.end()), ElementsAre(2));
      break;
    }
    const Presented now = shown(2);
    EXPECT_LE(now.opacity, last.opacity + 1e-6f);
    EXPECT_LT(std::fabs(now.rect.y - last.rect.y), 3.0f);
    last = now;
  }
  EXPECT_TRUE(step().removed.empty());  // listed in exactly one frame result
}

TEST_F(Presence, RemovingHalfwayThroughTheEnterKeepsThePose) {
  run(0.12);
  const float p = scene_.values(*scene_.slot(2), prop::PRESENCE)[0];
  ASSERT_GT(p, 0.2f);
  ASSERT_LT(p, 0.9f);
  auto [a, b] = around(2, [&] { scene_.remove(2); });
  expect_same_look(a, b, 1e-4f);
  settle();
  EXPECT_FALSE(scene_.contains(2));
}

TEST_F(Presence, AnInvisibleNodeIsRemovedAtOnceAndReportedNextFrame) {
  scene_.remove(2);  // presence 0 and hidden opacity 0
  EXPECT_FALSE(scene_.contains(2));
  const FrameResult r = step();
  EXPECT_THAT(std::vector<NodeId>(r.removed.begin(), r.removed.end()), ElementsAre(2));
}

TEST_F(Presence, AFadedExitEndsBeforeItsSpringDoes) {
  settle();
  scene_.set_transition(2, fade_up(2.0f));
  scene_.remove(2);
  while (scene_.contains(2)) {
    const FrameResult r = step();
    if (scene_.contains(2)) continue;
    EXPECT_EQ(r.removed.size(), 1u);
    EXPECT_LT(r.presented.back().opacity, 1.0f / 255.0f);
    for (const MotionEvent& e : r.events)
      EXPECT_NE(e.prop, prop::PRESENCE) << "the exit spring had already settled";
  }
}

TEST_F(Presence, ChildUnderALeavingParentIsInsertedPresent) {
  settle();
  scene_.set_transition(1, fade_up());
  scene_.remove(1);
  scene_.insert_delayed(3, insert_spec({0, 0, 5, 5}, 1, fade_up()), true, 0);
  EXPECT_EQ(scene_.phase(3)->first, motion::Presence::Present);
}

TEST_F(Presence, RemovingAParentRemovesItsSubtree) {
  scene_.insert_delayed(3, insert_spec({0, 0, 5, 5}, 2), false, 0);
  scene_.unmount(1);
  EXPECT_FALSE(scene_.contains(1));
  EXPECT_FALSE(scene_.contains(2));
  EXPECT_FALSE(scene_.contains(3));
  EXPECT_FALSE(scene_.store().find(2, prop::PRESENCE).has_value());
  const FrameResult r = step();
  EXPECT_THAT(std::vector<NodeId>(r.removed.begin(), r.removed.end()), ElementsAre(3, 2, 1));
  EXPECT_TRUE(r.presented.empty());
  // Freed slots are reused last in, first out.
  scene_.insert_delayed(9, insert_spec({0, 0, 1, 1}), false, 0);
  EXPECT_EQ(scene_.slot(9), std::optional<uint32_t>(0));
}

// A stale slot (already freed) must not unlink anything or be handed out twice.
TEST_F(Presence, RemovingAFreedSlotAgainChangesNothing) {
  scene_.insert_delayed(3, insert_spec({0, 0, 5, 5}), false, 0);
  const uint32_t two = *scene_.slot(2);
  scene_.unmount(2);
  scene_.remove_now(two);
  step();
  std::vector<NodeId> ids;
  for (const uint32_t s : scene_.order())
    ids.push_back(scene_.node(s).id);
  EXPECT_THAT(ids, ElementsAre(1, 3));
  scene_.insert_delayed(4, insert_spec({0, 0, 1, 1}), false, 0);
  scene_.insert_delayed(5, insert_spec({0, 0, 1, 1}), false, 0);
  EXPECT_NE(scene_.slot(4), scene_.slot(5));
  EXPECT_TRUE(scene_.contains(4));
  EXPECT_TRUE(scene_.contains(5));
  EXPECT_EQ(scene_.node(*scene_.slot(4)).id, 4u);
}

// Each step is followed by the list checked against every node's phase: starting an exit lists
// a node, coming back, ending the exit or a removal drops it, and a slot taken again by a node
// that leaves too is listed once.
TEST_F(Presence, LeavingSlotsAreExactlyTheNodesLeavingNow) {
  settle();
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"leave", [&] { scene_.remove(2); }},
      {"leave again", [&] { scene_.remove(2); }},
      {"come back",
       [&] {
         scene_.insert_delayed(2, insert_spec({10, 10, 50, 50}, 1, fade_up()), true, 0);
       }},
      {"leave after coming back", [&] { scene_.remove(2); }},
      {"exit ends, its slot taken by a node that leaves",
       [&] {
         const uint32_t two = *scene_.slot(2);
         settle();
         scene_.insert_delayed(3, insert_spec({0, 0, 5, 5}, 1, fade_up()), false, 0);
         ASSERT_EQ(scene_.slot(3), two);
         scene_.remove(3);
       }},
      {"parent leaves too", [&] { scene_.remove(1); }},
      {"removed at once", [&] { scene_.remove_now(*scene_.slot(1)); }},
  };
  for (const auto& [name, step] : steps) {
    step();
    std::vector<uint32_t> want;
    for (NodeId id = 1; id <= 3; ++id)
      if (scene_.leaving(id)) want.push_back(*scene_.slot(id));
    std::ranges::sort(want);
    const std::span<const uint32_t> got = scene_.leaving_slots();
    std::vector<uint32_t> sorted(got.begin(), got.end());
    std::ranges::sort(sorted);
    EXPECT_EQ(sorted, want) << name;
  }
}

TEST_F(Presence, ReenterReplaysTheEnterFromHidden) {
  settle();
  scene_.reenter(2);
  scene_.present();
  EXPECT_EQ(scene_.phase(2)->first, motion::Presence::Entering);
  EXPECT_EQ(shown(2).opacity, 0.0f);
  settle();
  EXPECT_EQ(shown(2).opacity, 1.0f);
}

TEST_F(Presence, EnterNowAndLandWaitingMakeAnEnteringNodePresent) {
  scene_.insert_delayed(3, insert_spec({0, 0, 5, 5}, 1, fade_up()), true, 0.5f);
  scene_.land_waiting(3);  // still waiting on its delay
  EXPECT_EQ(scene_.phase(3)->first, motion::Presence::Present);
  step();
  EXPECT_EQ(shown(3).opacity, 1.0f);
  scene_.enter_now(2);
  EXPECT_EQ(scene_.phase(2)->first, motion::Presence::Present);
  run(0.1);
  scene_.land_waiting(1);  // present nodes are left alone
  EXPECT_EQ(scene_.phase(1)->first, motion::Presence::Present);
}

TEST_F(Presence, NegativeOrNonFiniteDelaysStartAtOnce) {
  scene_.insert_delayed(3, insert_spec({0, 0, 5, 5}, 1, fade_up()), true, -1.0f);
  scene_.insert_delayed(4, insert_spec({0, 0, 5, 5}, 1, fade_up()), true, NAN);
  step();
  EXPECT_GT(shown(3).opacity, 0.0f);
  EXPECT_GT(shown(4).opacity, 0.0f);
}

TEST_F(Presence, PosesFollowTheTransitionParts) {
  TransitionPart part;
  part.offset = {4, 0, 0, 0};
  part.blur = 3;
  part.scale = 0.2f;
  const Pose moved = Pose::of_part(part, true);
  EXPECT_EQ(moved.blur, 0.0f);
  EXPECT_EQ(moved.scale, 0.9f);
  part.offset = {0, 0, 0, 0};
  part.deep_scale = true;
  part.blur = 9;
  part.opacity = 1.0f;
  const Pose still = Pose::of_part(part, true);
  EXPECT_EQ(still.blur, 4.0f);
  EXPECT_EQ(still.scale, 0.5f);
  EXPECT_EQ(Pose::of_part(part, false).opacity, 0.0f);  // exits always fade out
}

TEST_F(Presence, SetTransitionIsIgnoredWhileLeaving) {
  settle();
  scene_.remove(2);
  scene_.set_transition(2, Transition{});
  EXPECT_EQ(scene_.node(*scene_.slot(2)).transition, fade_up());
}

TEST_F(Presence, AnEdgeRevealMasksTheCutSide) {
  Transition t;
  t.enter_duration = 0.3f;
  t.enter.mask_edge = MaskEdge::Right;
  t.enter.mask_feather = 8;
  scene_.insert_delayed(3, insert_spec({0, 0, 100, 20}, 1, t), true, 0);
  scene_.present();
  EXPECT_EQ(shown(3).mask_insets, (std::array<float, 4>{0, 0, 100, 0}));
  EXPECT_EQ(shown(3).mask_feathers, (std::array<float, 4>{0, 0, 8, 0}));
  EXPECT_EQ(shown(3).flags & 8u, 8u);
  settle();
  EXPECT_TRUE(shown(3).mask().is_none());
}

TEST_F(Presence, QuietExitsAreNotInteractive) {
  settle();
  Transition t = fade_up();
  t.quiet_exit = 1;
  scene_.set_transition(2, t);
  scene_.remove(2);
  step();
  EXPECT_EQ(shown(2).interactive, 0);
}

TEST_F(Presence, UnderReducedMotionOnlyOpacityFollowsPresence) {
  scene_.set_reduced_motion(true);
  run(0.05);
  const Presented p = shown(2);
  EXPECT_EQ(p.rect, (Rect{10, 10, 50, 50}));  // no offset
  EXPECT_GT(p.opacity, 0.0f);
  EXPECT_LT(p.opacity, 1.0f);
}

TEST_F(Presence, RestsAtOnlyWhenPresentStillAndAtTheFrame) {
  EXPECT_FALSE(scene_.rests_at(2, {10, 10, 50, 50}));  // entering
  settle();
  EXPECT_TRUE(scene_.rests_at(2, {10, 10, 50, 50}));
  EXPECT_FALSE(scene_.rests_at(2, {10, 10, 50, 51}));
  EXPECT_FALSE(scene_.rests_at(9, {10, 10, 50, 50}));
  scene_.animate_prop(2, prop::OPACITY, 3, 0.5f, 0.3f, 0.0f);
  EXPECT_FALSE(scene_.rests_at(2, {10, 10, 50, 50}));
  settle();
  scene_.remove(2);
  EXPECT_FALSE(scene_.rests_at(2, {10, 10, 50, 50}));  // leaving
}

TEST(PresenceDeath, InsertUnderAMissingParentIsFatal) {
  Scene scene;
  EXPECT_DEATH(scene.insert_delayed(5, testing::insert_spec({0, 0, 1, 1}, 7), false, 0),
               "insert NodeId\\(5\\): parent NodeId\\(7\\) isn't in the scene");
}

}  // namespace
}  // namespace quon::motion
