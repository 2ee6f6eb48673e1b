// The back half of a commit over small views, driven frame by frame on the scene's clock:
// elements enter, leave, come back, move and hand over to each other.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/log_capture.h"
#include "quon/element/text_builders.h"
#include "quon/motion/trace/motion_trace.h"
#include "quon/runtime/apply/apply.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/apply/tests/apply_fixture.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/flatten.h"
#include "quon/runtime/commit/layout_pass.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/action.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/tests/pointer_rig.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime {
namespace {

using apply::CleanSpan;
using apply_testing::ApplyTest;
using apply_testing::boxes;
using apply_testing::commit_into;
using apply_testing::Tweak;
using quon::memo_reuse::ReusedSpan;

constexpr const char* kA = "root/list/a";
constexpr const char* kB = "root/list/b";

TEST_F(ApplyTest, FirstCommitShowsEverythingAtRest) {
  apply::own(rt).window_fit.follows_content = true;
  commit(boxes({"a", "b"}), [](std::vector<Node>& nodes) { nodes[0].placed[3] = 120; });
  at(0);
  EXPECT_EQ(shown(kB).opacity, 1.0f);
  EXPECT_EQ(shown(kB).rect, (quon::motion::Rect{0, 20, 100, 20}));
  EXPECT_FALSE(rt.apply_state.keep_on_course);
  EXPECT_EQ(rt.apply_state.frame_flags & frame::Flag::LaterJump, frame::Flag::None);
  ASSERT_TRUE(rt.apply_state.window_fit.resize.has_value());
  EXPECT_FALSE(rt.apply_state.window_fit.resize->spring.has_value());
  EXPECT_EQ(rt.apply_state.commit_count, 1u);
}

TEST_F(ApplyTest, AddedElementFadesIn) {
  commit(boxes({"a"}));
  at(0);
  commit(boxes({"a", "b"}));
  at(0);
  EXPECT_LT(shown(kB).opacity, 0.01f);
  float last = shown(kB).opacity;
  for (double t = 0.05; t < 0.6; t += 0.05) {
    at(t);
    EXPECT_GE(shown(kB).opacity, last) << t;
    last = shown(kB).opacity;
  }
  EXPECT_GT(last, 0.99f);
  at(2);
  EXPECT_EQ(shown(kB).opacity, 1.0f);
  EXPECT_EQ(shown(kA).opacity, 1.0f);
}

// Children that enter with their transition are handed to paint by their container's path;
// paint lands the ones it finds out of sight.
TEST_F(ApplyTest, EnteringChildrenWaitForPaintWhichLandsThoseOutOfSight) {
  commit(boxes({"a"}));
  EXPECT_TRUE(rt.paint_state.unseen_presence.empty()) << "the first commit enters at rest";
  at(0);
  paint::build(rt);

  struct Case {
    const char* name;
    float gap;  // pushes the new row down; the window is 300 points high
    bool lands;
  };
  const Case cases[] = {{"in sight", 0, false}, {"below the window", 290, true}};
  double t = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    commit(boxes({"a"}, c.gap));
    at(t += 5);
    paint::build(rt);
    commit(boxes({"a", "b"}, c.gap));
    ASSERT_EQ(rt.paint_state.unseen_presence.size(), 1u);
    EXPECT_EQ(rt.paint_state.unseen_presence.at("root/list"), std::vector<std::string>{"b"});
    at(t += 0.01);
    paint::build(rt);
    EXPECT_TRUE(rt.paint_state.unseen_presence.at("root/list").empty())
        << "paint consumes every key";
    at(t += 0.01);
    if (c.lands) {
      EXPECT_EQ(shown(kB).opacity, 1.0f);
    } else {
      EXPECT_LT(shown(kB).opacity, 0.5f);
    }
    commit(boxes({}, c.gap));
    at(t += 5);
    paint::build(rt);
  }
}

TEST_F(ApplyTest, RemovedElementLeavesAfterTheNewNodesUntilItsExitEnds) {
  commit(boxes({"a", "b"}));
  at(0);
  commit(boxes({"a"}));
  const size_t live = 4;  // root, list, a and the leaving b
  ASSERT_EQ(rt.nodes.size(), live);
  EXPECT_EQ(rt.nodes.back().id, id(kB));
  EXPECT_EQ(rt.commit_state.id_index.at(id(kB)), live - 1);
  ASSERT_TRUE(rt.nodes.back().parent.has_value());
  EXPECT_EQ(rt.nodes[*rt.nodes.back().parent].id, id("root/list"));
  EXPECT_EQ(phase(kB), quon::motion::Presence::Leaving);
  at(0.1);
  EXPECT_GT(shown(kB).opacity, 0.0f);
  EXPECT_LT(shown(kB).opacity, 1.0f);
  EXPECT_EQ(shown(kB).interactive, 0);  // a fading-out element takes no input
  EXPECT_EQ(shown(kA).interactive, 1);

  for (double t = 0.1; t < 1 && rt.scene.contains(id(kB)); t += 1.0 / 60)
    at(t);
  EXPECT_FALSE(rt.scene.contains(id(kB)));
  commit(boxes({"a"}));
  EXPECT_FALSE(in_table(kB));
  EXPECT_FALSE(rt.commit_state.id_index.contains(id(kB)));
  EXPECT_EQ(rt.nodes.size(), 3u);
}

TEST_F(ApplyTest, ElementBackMidExitReentersWithoutAJump) {
  commit(boxes({"a", "b"}));
  at(0);
  commit(boxes({"a"}));
  at(0.08);
  const quon::motion::Presented before = shown(kB);
  ASSERT_LT(before.opacity, 0.99f);
  // It comes back one row lower, so its frame moves too.
  commit(boxes({"a", "x", "b"}));
  at(0.08);
  const quon::motion::Presented after = shown(kB);
  EXPECT_NEAR(after.opacity, before.opacity, 1e-4);
  EXPECT_NEAR(after.rect.x, before.rect.x, 1e-4);
  EXPECT_NEAR(after.rect.y, before.rect.y, 1e-4);
  EXPECT_NEAR(after.rect.w, before.rect.w, 1e-4);
  EXPECT_NEAR(after.rect.h, before.rect.h, 1e-4);
  EXPECT_EQ(phase(kB), quon::motion::Presence::Entering);  // entering again
  EXPECT_EQ(std::count_if(rt.nodes.begin(), rt.nodes.end(),
                          [&](const Node& n) { return n.id == id(kB); }),
            1);
  at(2);
  EXPECT_EQ(shown(kB).opacity, 1.0f);
  EXPECT_EQ(shown(kB).rect, (quon::motion::Rect{0, 40, 100, 20}));
}

TEST_F(ApplyTest, MovedElementSpringsToItsNewPlace) {
  commit(boxes({"a"}));
  at(0);
  commit(boxes({"a"}, 50));
  at(0);
  EXPECT_NEAR(shown(kA).rect.y, 0, 1e-3);
  at(0.1);
  const float mid = shown(kA).rect.y;
  EXPECT_GT(mid, 1);
  EXPECT_LT(mid, 50);
  at(3);
  EXPECT_EQ(shown(kA).rect.y, 50);
}

TEST_F(ApplyTest, JumpFrameMovesAtOnceAndKeepsOnCourse) {
  commit(boxes({"a"}));
  at(0);
  tx.jump = true;
  commit(boxes({"a", "b"}, 50));
  at(0);
  EXPECT_EQ(shown(kA).rect.y, 50);
  EXPECT_EQ(shown(kB).opacity, 1.0f);
  EXPECT_NE(rt.apply_state.frame_flags & frame::Flag::LaterJump, frame::Flag::None);
  EXPECT_TRUE(rt.apply_state.keep_on_course);

  tx.jump = true;
  tx.reset_motion = true;
  commit(boxes({"a", "b"}));
  EXPECT_FALSE(rt.apply_state.keep_on_course);
  // The requests hold for one frame only.
  commit(boxes({"a", "b"}, 50));
  at(0);
  EXPECT_EQ(shown(kA).rect.y, 0);
}

TEST_F(ApplyTest, InstantSpringMovesAtOnce) {
  commit(boxes({"a"}));
  at(0);
  commit(boxes({"a"}, 50), [](std::vector<Node>& nodes) {
    for (Node& n : nodes)
      n.spring = {0.000001f, 0};
  });
  at(0);
  EXPECT_EQ(shown(kA).rect.y, 50);
}

// Gives the node at `path` a match id.
Tweak matching(std::string path, std::string match) {
  return [path, match](std::vector<Node>& nodes) {
    for (Node& n : nodes) {
      if (n.key_path == path)
        commit::NodeCold::unshare(n.cold).match_id.id = Rc<std::string>::make(match);
    }
  };
}

El hero(bool big) {
  El col = el::col().key("list").w(400);
  if (!big) col = std::move(col).child(el::row().key("a").size(50, 50));
  if (big)
    col = std::move(col).child(el::row().key("pad").h(100)).child(el::row().key("b").size(80, 80));
  return el::col().key("root").size(400, 300).child(std::move(col));
}

TEST_F(ApplyTest, MatchedPairHandsOver) {
  commit(hero(false), matching(kA, "hero"));
  at(0);
  commit(hero(true), matching(kB, "hero"));
  at(0);
  const quon::motion::Presented start = shown(kB);
  EXPECT_NEAR(start.rect.x, 0, 1e-3);
  EXPECT_NEAR(start.rect.y, 0, 1e-3);
  EXPECT_NEAR(start.rect.w, 50, 1e-3);
  EXPECT_EQ(start.opacity, 1.0f);  // shown at once where the old one was, not faded in
  EXPECT_EQ(phase(kA), quon::motion::Presence::Leaving);
  ASSERT_EQ(rt.apply_state.matched.size(), 1u);
  EXPECT_EQ(rt.apply_state.matched[0].node, id(kB));
  ASSERT_EQ(rt.apply_state.arrivals.size(), 1u);
  EXPECT_EQ(rt.apply_state.arrivals[0].id, id(kB));
  at(0.2);
  EXPECT_GT(shown(kB).rect.y, 1);
  EXPECT_LT(shown(kB).rect.y, 100);
  at(3);
  EXPECT_EQ(shown(kB).rect, (quon::motion::Rect{0, 100, 80, 80}));
}

TEST_F(ApplyTest, MatchedPairJumpsWithoutMotion) {
  commit(hero(false), matching(kA, "hero"));
  at(0);
  tx.jump = true;
  commit(hero(true), matching(kB, "hero"));
  at(0);
  EXPECT_EQ(shown(kB).rect, (quon::motion::Rect{0, 100, 80, 80}));
  EXPECT_TRUE(rt.apply_state.arrivals.empty());
  EXPECT_EQ(rt.apply_state.matched.size(), 1u);
}

TEST_F(ApplyTest, DuplicateMatchIdsMatchTheLastAndWarnOnce) {
  commit::own(rt).key_warnings.emplace();
  commit(boxes({"a", "b"}), [](std::vector<Node>& nodes) {
    matching(kA, "x")(nodes);
    matching(kB, "x")(nodes);
  });
  ASSERT_EQ(rt.apply_state.matched.size(), 1u);
  EXPECT_EQ(rt.apply_state.matched[0].node, id(kB));
  ASSERT_EQ(rt.commit_state.key_warnings->size(), 1u);
  EXPECT_EQ(rt.commit_state.key_warnings->front(),
            "duplicate matched id x: the last element in tree order is matched; give each "
            "element its own id");
}

TEST_F(ApplyTest, RemovedContainerLeavesWithItsChildren) {
  commit(boxes({"a", "b"}));
  at(0);
  commit(el::col().key("root").size(400, 300));
  EXPECT_EQ(phase("root/list"), quon::motion::Presence::Leaving);
  EXPECT_EQ(phase(kA),
            quon::motion::Presence::Present);  // no exit of its own: it goes with the list
  const auto list_at = rt.commit_state.id_index.at(id("root/list"));
  ASSERT_GE(list_at, 1u);
  const Node& a = rt.nodes[rt.commit_state.id_index.at(id(kA))];
  ASSERT_TRUE(a.parent.has_value());
  EXPECT_EQ(*a.parent, list_at);
  for (double t = 0; t < 1; t += 1.0 / 60)
    at(t);
  EXPECT_FALSE(rt.scene.contains(id(kA)));
  commit(el::col().key("root").size(400, 300));
  EXPECT_EQ(rt.nodes.size(), 1u);
}

struct EnterCase {
  const char* name;
  bool stack = false;         // the parent is a growing stack
  bool reduced = false;       // reduced motion reported by the view
  float enter_scale = 1;      // the row's own transition scales in from here (1: none)
  bool parent_still = false;  // the parent is marked to change without motion
  bool animates;
};

class EnterTest : public ApplyTest, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(EnterTest, NewRowEntersAnimatedOrAtRest) {
  const EnterCase& c = GetParam();
  auto view = [&](bool row) {
    El list = el::col().key("list").w(200);
    if (c.stack) list = std::move(list).growth(GrowthSpec{});
    if (row) {
      El b = el::row().key("b").size(100, 20);
      if (c.enter_scale != 1) {
        quon::motion::Transition t;
        t.enter_duration = t.exit_duration = 0.3f;
        t.enter.scale = c.enter_scale;
        b = std::move(b).transition(t);
      }
      list = std::move(list).child(std::move(b));
    }
    return el::col().key("root").size(400, 300).child(std::move(list));
  };
  auto still = [&](std::vector<Node>& nodes) {
    for (Node& n : nodes) {
      if (c.parent_still && n.key_path == "root/list") n.no_motion = 1;
    }
  };
  auto apply_with = [&](El root) {
    commit::CommitRecord r;
    commit::flatten::State state;
    const auto f =
        commit::flatten::flatten_tree(std::move(root), 2, rt.nodes, rt.path_ids,
                                      commit::own(rt).id_index, r.nodes, state, &rt.layout);
    commit::compute_layout(rt.layout, f.slot, 400, 300, r.nodes, r.nodes.size());
    still(r.nodes);
    r.layout = std::move(rt.layout);
    r.reported.reduced_motion = c.reduced;
    apply::run(rt, std::move(r), std::exchange(tx, {}));
  };
  apply_with(view(false));
  at(0);
  apply_with(view(true));
  at(0);
  const quon::motion::Presented b = shown(kB);
  const bool at_rest = b.opacity == 1.0f && b.scale_x == 1.0f;
  EXPECT_EQ(!at_rest, c.animates) << "opacity " << b.opacity << " scale " << b.scale_x;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EnterTest,
    ::testing::Values(EnterCase{"plain", false, false, 1, false, true},
                      EnterCase{"stack_row", true, false, 1, false, false},
                      EnterCase{"stack_row_reduced", true, true, 1, false, true},
                      EnterCase{"stack_row_scaling", true, false, 0.8f, false, true},
                      EnterCase{"still_parent", false, false, 1, true, false},
                      EnterCase{"still_parent_scaling", false, false, 0.8f, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplyTest, OpacityBoundToALiveValueIsLeftAlone) {
  commit(boxes({"a"}));
  at(0);
  auto source = std::make_shared<live::Source>();
  commit(boxes({"a"}), [&](std::vector<Node>& nodes) {
    for (Node& n : nodes) {
      if (n.key_path != kA) continue;
      n.opacity = 0.25f;
      commit::NodeCold::unshare(n.cold).bindings.push_back(
          {{0, source}, {}, {}, commit::LiveBinding::kOpacity});
    }
  });
  at(1);
  EXPECT_EQ(shown(kA).opacity, 1.0f);
  commit(boxes({"a"}), [&](std::vector<Node>& nodes) {
    for (Node& n : nodes) {
      if (n.key_path == kA) n.opacity = 0.25f;
    }
  });
  at(1.05);
  EXPECT_GT(shown(kA).opacity, 0.25f);  // unbound, it animates there
  at(3);
  EXPECT_NEAR(shown(kA).opacity, 0.25f, 1e-3);
}

struct RetireCase {
  const char* name;
  bool reset = false;
  bool jump = false;
  bool unseen = false;
  bool leaving_already = false;
  bool exits;  // else unmounted at once
};

class RetireTest : public ApplyTest, public ::testing::WithParamInterface<RetireCase> {};

TEST_P(RetireTest, GoneNodeExitsOrVanishesButStaysOneCommit) {
  const RetireCase& c = GetParam();
  commit(boxes({"a", "b"}));
  at(0);
  if (c.leaving_already) {
    commit(boxes({"a"}));
    at(0.05);
  }
  if (c.unseen) {
    paint::build(rt);
    paint::own(rt).on_screen[rt.commit_state.id_index.at(id(kB))] = 0;
  }
  tx.reset_motion = c.reset;
  tx.jump = c.jump;
  commit(boxes({"a"}));
  EXPECT_EQ(rt.scene.contains(id(kB)), c.exits);
  EXPECT_TRUE(in_table(kB));  // kept for one more commit either way
  if (!c.exits) {
    commit(boxes({"a"}));
    EXPECT_FALSE(in_table(kB));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RetireTest,
    ::testing::Values(RetireCase{"plain", false, false, false, false, true},
                      RetireCase{"reset", true, false, false, false, false},
                      RetireCase{"jump", false, true, false, false, false},
                      RetireCase{"jump_while_leaving", false, true, false, true, true},
                      RetireCase{"reset_while_leaving", true, false, false, true, false},
                      RetireCase{"unseen", false, false, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Counts the live copies of what a handler captured.
struct Probe {
  explicit Probe(int* alive) : alive(alive) { ++*alive; }
  Probe(const Probe& o) : alive(o.alive) { ++*alive; }
  ~Probe() { --*alive; }
  int* alive;
};

TEST_F(ApplyTest, LeavingNodeReleasesItsServicesOnce) {
  int alive = 0;
  auto source = std::make_shared<live::Source>();
  auto with_services = [&] {
    El field = el::text_input(edit::TextEdit("secret"), text::Font{}).key("b").size(100, 20);
    field.input->edit.secure = true;
    field.input->edit.revealed = true;
    field.input->edit.preedit = edit::Preedit{"compose", std::nullopt};
    field.input->hooks[0] = Rc<std::function<void()>>::make([p = Probe(&alive)] {});
    field.live.push_back({0, source});
    El col = el::col().key("list").w(200).child(el::row().key("a").size(100, 20));
    return el::col().key("root").size(400, 300).child(std::move(col).child(std::move(field)));
  };
  commit(boxes({"a"}));
  at(0);
  commit(with_services());
  ASSERT_EQ(alive, 1);
  ASSERT_EQ(source.use_count(), 2);
  at(0.5);

  commit(boxes({"a"}));
  ASSERT_TRUE(in_table(kB));
  const Node& leaving = rt.nodes[rt.commit_state.id_index.at(id(kB))];
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(source.use_count(), 1);
  ASSERT_TRUE(leaving.input.has_value());
  EXPECT_FALSE(leaving.input->edit.preedit.has_value());
  EXPECT_FALSE(leaving.input->edit.revealed);
  EXPECT_FALSE(leaving.input->edit.focused);
  ASSERT_TRUE(leaving.text);
  EXPECT_EQ(leaving.text->content, leaving.input->edit.display().first);
  EXPECT_EQ(leaving.text->content.find("secret"), std::string::npos);
  EXPECT_TRUE(leaving.text_layout);

  int removed = 0;
  for (double t = 0.5; t < 2; t += 1.0 / 60) {
    rt.scene.set_time(t);
    for (const NodeId gone : rt.scene.frame().removed)
      removed += gone == id(kB) ? 1 : 0;
    if (t > 1) commit(boxes({"a"}));
  }
  EXPECT_EQ(removed, 1);
  EXPECT_FALSE(in_table(kB));
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(source.use_count(), 1);
}

TEST_F(ApplyTest, ConcealedSecureFieldMakesTheCommitJump) {
  auto view = [](bool revealed, bool extra) {
    edit::TextEdit e("pw");
    e.secure = true;
    e.revealed = revealed;
    El col =
        el::col().key("list").w(200).child(el::text_input(e, text::Font{}).key("f").size(100, 20));
    if (extra) col = std::move(col).child(el::row().key("b").size(100, 20));
    return el::col().key("root").size(400, 300).child(std::move(col));
  };
  commit(view(true, false));
  at(0);
  commit(view(false, true));
  at(0);
  EXPECT_EQ(shown(kB).opacity, 1.0f);
  const auto& flags = rt.apply_state.apply_scratch.concealed;
  ASSERT_EQ(flags.size(), 4u);
  EXPECT_EQ(flags[rt.commit_state.id_index.at(id("root/list/f"))], 1);
  EXPECT_EQ(flags[rt.commit_state.id_index.at(id("root/list"))], 1);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[rt.commit_state.id_index.at(id(kB))], 0);
  EXPECT_FALSE(rt.apply_state.keep_on_course);
}

TEST_F(ApplyTest, ReducedMotionIsToldToTheSceneOncePerChange) {
  commit::CommitRecord record;
  auto commit_reduced = [&](bool on) {
    commit::CommitRecord r;
    commit::flatten::State state;
    const auto f =
        commit::flatten::flatten_tree(boxes({"a"}), 2, rt.nodes, rt.path_ids,
                                      commit::own(rt).id_index, r.nodes, state, &rt.layout);
    commit::compute_layout(rt.layout, f.slot, 400, 300, r.nodes, r.nodes.size());
    r.layout = std::move(rt.layout);
    r.reported.reduced_motion = on;
    apply::run(rt, std::move(r), std::exchange(tx, {}));
  };
  commit_reduced(true);
  EXPECT_TRUE(rt.host_state.reduced_motion);
  EXPECT_TRUE(rt.scene.store().reduced_motion());
  commit_reduced(true);
  EXPECT_TRUE(rt.scene.store().reduced_motion());
  commit_reduced(false);
  EXPECT_FALSE(rt.host_state.reduced_motion);
  EXPECT_FALSE(rt.scene.store().reduced_motion());
}

struct FitCase {
  float content;
  float scale;
  float expected;
};

class WindowFitTest : public ApplyTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(WindowFitTest, RequestsTheContentHeightRoundedUpToPixels) {
  apply::own(rt).window_fit.follows_content = true;
  rt.scale = GetParam().scale;
  commit(boxes({"a"}), [&](std::vector<Node>& nodes) { nodes[0].placed[3] = GetParam().content; });
  ASSERT_TRUE(rt.apply_state.window_fit.pending_height.has_value());
  EXPECT_EQ(*rt.apply_state.window_fit.pending_height, GetParam().expected);
  EXPECT_EQ(rt.apply_state.window_fit.resize->height, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Heights, WindowFitTest,
                         ::testing::Values(FitCase{299.4f, 2, 299.5f}, FitCase{0, 2, 1},
                                           FitCase{120.2f, 1, 121}, FitCase{120, 1, 120}));

TEST_F(ApplyTest, LaterWindowResizeAnimatesWithTheDefaultSpring) {
  apply::own(rt).window_fit.follows_content = true;
  commit(boxes({"a"}), [](std::vector<Node>& nodes) { nodes[0].placed[3] = 100; });
  apply::own(rt).window_fit.resize.reset();
  commit(boxes({"a"}), [](std::vector<Node>& nodes) { nodes[0].placed[3] = 100; });
  EXPECT_FALSE(rt.apply_state.window_fit.resize.has_value());  // same height as pending: no request
  commit(boxes({"a"}), [](std::vector<Node>& nodes) { nodes[0].placed[3] = 140; });
  ASSERT_TRUE(rt.apply_state.window_fit.resize.has_value());
  ASSERT_TRUE(rt.apply_state.window_fit.resize->spring.has_value());
  EXPECT_EQ(*rt.apply_state.window_fit.resize->spring, (apply::SpringPair{0.3f, 0}));
}

TEST_F(ApplyTest, QuietEnterPassesToChildrenOfNewParentsOnly) {
  commit(boxes({"a"}));
  auto quiet = [](std::vector<Node>& nodes) {
    for (Node& n : nodes) {
      if (n.key_path == "root/list" || n.key_path == "root/box") n.quiet_enter = 1;
    }
  };
  El view = el::col()
                .key("root")
                .size(400, 300)
                .child(el::col()
                           .key("list")
                           .w(200)
                           .child(el::row().key("a").size(10, 10))
                           .child(el::row().key("b").size(10, 10)))
                .child(el::col().key("box").child(el::row().key("c").size(10, 10)));
  commit(std::move(view), quiet);
  EXPECT_EQ(rt.nodes[rt.commit_state.id_index.at(id(kB))].quiet_enter,
            0);  // the list was in the scene
  EXPECT_EQ(rt.nodes[rt.commit_state.id_index.at(id("root/box/c"))].quiet_enter, 1);
  at(0);
  EXPECT_EQ(shown("root/box/c").opacity, 1.0f);
  EXPECT_LT(shown(kB).opacity, 0.01f);
}

TEST_F(ApplyTest, UnmountedRowsLeaveTheSceneWithTheirSubtrees) {
  commit(boxes({"a", "b"}));
  commit::own(rt).unmounted_rows.insert(kA);
  commit::own(rt).unmounted_rows.insert("root/list/gone");  // only its id is left
  const NodeId gone = commit::intern_path(rt.path_ids, "root/list/gone");
  rt.scene.insert_delayed(gone, {.parent = id("root/list")}, false, 0);
  commit(boxes({"b"}));
  EXPECT_FALSE(rt.scene.contains(id(kA)));
  EXPECT_FALSE(rt.scene.contains(gone));
  EXPECT_TRUE(rt.scene.contains(id(kB)));
}

TEST_F(ApplyTest, TextFlightStartsWhereTheDepartingTextWas) {
  commit(boxes({"a"}));
  at(0);
  apply::own(rt).flight_arrivals.push_back({kB, {100, 50}});
  El col = el::col()
               .key("list")
               .w(200)
               .child(el::row().key("a").size(100, 20))
               .child(el::text("hi").key("b").size(100, 20).pl(12).pt(4));
  commit(el::col().key("root").size(400, 300).child(std::move(col)), [&](std::vector<Node>& nodes) {
    for (Node& n : nodes) {
      if (n.key_path == kB)
        n.text_layout = rt.text->layout_for_spec(n.text->layout_text(), false, 0, 2, 200);
    }
  });
  EXPECT_TRUE(rt.apply_state.flight_arrivals.empty());
  at(0);
  const quon::motion::Presented start = shown(kB);
  EXPECT_NEAR(start.rect.x, 88, 1e-3);
  EXPECT_NEAR(start.rect.y, 46, 1e-3);
  ASSERT_EQ(rt.apply_state.arrivals.size(), 1u);
  EXPECT_EQ(rt.apply_state.arrivals[0].frame, (quon::motion::Rect{0, 20, 100, 20}));
  ASSERT_EQ(rt.settle_state.launches.entries.size(), 1u);
  at(3);
  EXPECT_EQ(shown(kB).rect, (quon::motion::Rect{0, 20, 100, 20}));
}

TEST_F(ApplyTest, TextFlightUnderARecordedAncestorMapsThePointIntoItsSpace) {
  commit(boxes({"a"}));
  at(0);
  // The list was drawn zoomed: origin (10, 0), scale 2, offset (0, 100).
  apply::own(rt).last_frame.record_ids = {id("root/list")};
  apply::own(rt).last_frame.records = {{{10, 0}, 2, {0, 100}, {}, 1}};
  apply::own(rt).flight_arrivals.push_back({kB, {40, 140}});
  commit(boxes({"a", "b"}));
  at(0);
  EXPECT_NEAR(shown(kB).rect.x, 30, 1e-3);
  EXPECT_NEAR(shown(kB).rect.y, 20, 1e-3);
}

TEST_F(ApplyTest, TextFlightsAreDroppedWithoutMotion) {
  commit(boxes({"a"}));
  apply::own(rt).flight_arrivals.push_back({kB, {100, 50}});
  tx.reset_motion = true;
  commit(boxes({"a", "b"}));
  EXPECT_TRUE(rt.apply_state.flight_arrivals.empty());
  EXPECT_TRUE(rt.apply_state.arrivals.empty());
  EXPECT_TRUE(rt.settle_state.launches.entries.empty());
}

TEST_F(ApplyTest, FlightKeepsFlyingUntouchedAndFollowsAMovedTarget) {
  commit(boxes({"a"}));
  at(0);
  apply::own(rt).flight_arrivals.push_back({kB, {300, 200}});
  commit(boxes({"a", "b"}));
  at(0.1);
  const quon::motion::Presented mid = shown(kB);
  commit(boxes({"a", "b"}));
  at(0.1);
  EXPECT_EQ(shown(kB).rect, mid.rect);  // untouched
  ASSERT_EQ(rt.apply_state.arrivals.size(), 1u);

  commit(boxes({"a", "b"}, 10));
  at(0.1);
  EXPECT_NEAR(shown(kB).rect.x, mid.rect.x, 0.5);
  EXPECT_NEAR(shown(kB).rect.y, mid.rect.y, 0.5);
  ASSERT_EQ(rt.apply_state.arrivals.size(), 1u);
  EXPECT_EQ(rt.apply_state.arrivals[0].frame, (quon::motion::Rect{0, 30, 100, 20}));
  at(5);
  EXPECT_EQ(shown(kB).rect, (quon::motion::Rect{0, 30, 100, 20}));
  // The scene ended the travel at its destination, so the flight is over.
  commit(boxes({"a", "b"}, 10));
  EXPECT_TRUE(rt.apply_state.arrivals.empty());
  EXPECT_TRUE(rt.settle_state.launches.entries.empty());
}

struct UnseenCase {
  float below;  // how far the container sits below the viewport's bottom edge
  bool fades;
};

class UnseenTest : public ApplyTest, public ::testing::WithParamInterface<UnseenCase> {};

TEST_P(UnseenTest, NewChildOfAnUndrawnContainerFarOffScreenEntersAtRest) {
  auto view = [](float below, bool child) {
    El inner = el::col().key("inner").size(100, 20).absolute(0, 300 + below);
    if (child) inner = std::move(inner).child(el::row().key("c").size(10, 10));
    return el::col().key("root").size(400, 300).child(std::move(inner));
  };
  commit(view(GetParam().below, false));
  at(0);
  paint::build(rt);
  ASSERT_EQ(rt.paint_state.on_screen[rt.commit_state.id_index.at(id("root/inner"))], 0);
  commit(view(GetParam().below, true));
  at(0);
  if (GetParam().fades) {
    EXPECT_LT(shown("root/inner/c").opacity, 0.01f);
  } else {
    EXPECT_EQ(shown("root/inner/c").opacity, 1.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(Distances, UnseenTest,
                         ::testing::Values(UnseenCase{40, false}, UnseenCase{30, true}));

using Decorate = std::function<El(El, Color)>;
using Rgba = quon::motion::value::LinearRgba;

const Color kRed{1, 0, 0, 1};
const Color kBlue{0, 0, 1, 1};

// One decorated box under the root; every node springs over 0.3 s.
El decorated(const Decorate& decorate, Color c) {
  return el::col().key("root").size(400, 300).child(
      el::col().key("list").w(200).child(decorate(el::row().key("a").size(100, 20), c)));
}

void springy(std::vector<Node>& nodes) {
  for (Node& n : nodes)
    n.spring = {0.3f, 0};
}

class PropsTest : public ApplyTest {
 protected:
  bool tracked(const std::string& path, quon::motion::PropId p) const {
    return rt.scene.store().find(id(path), p).has_value();
  }
  std::optional<Rgba> color(const std::string& path, quon::motion::PropId p) const {
    return rt.scene.get<Rgba>(id(path), p);
  }
  const Node& node(const std::string& path) const {
    for (const Node& n : rt.nodes) {
      if (n.id == id(path)) return n;
    }
    ADD_FAILURE() << path;
    return rt.nodes.front();
  }
};

struct ColorCase {
  const char* name;
  Decorate decorate;
  quon::motion::PropId prop;
};

const ColorCase kColorCases[] = {
    {"fill", [](El e, Color c) { return std::move(e).bg(c); }, quon::motion::prop::FILL_COLOR},
    {"border", [](El e, Color c) { return std::move(e).border(c, 2); },
     quon::motion::prop::BORDER_COLOR},
    {"hover", [](El e, Color c) { return std::move(e).hover_bg(c); },
     quon::motion::prop::HOVER_COLOR},
    {"outline", [](El e, Color c) { return std::move(e).outline(c, 2, 1); },
     quon::motion::prop::OUTLINE_COLOR},
    {"shadow", [](El e, Color c) { return std::move(e).shadow(c, 2, 4); },
     quon::motion::prop::shadow_color(0)},
    {"gradient end", [](El e, Color c) { return std::move(e).gradient(kRed, c); },
     quon::motion::prop::gradient_color(1)},
};

class ColorTrackTest : public PropsTest, public ::testing::WithParamInterface<ColorCase> {};

TEST_P(ColorTrackTest, ChangedColourSpringsFromTheOldValue) {
  {
    const ColorCase& c = GetParam();
    commit(decorated(c.decorate, kRed), springy);
    at(0);
    commit(decorated(c.decorate, kRed), springy);
    EXPECT_FALSE(tracked(kA, c.prop)) << c.name << ": an unchanged colour gets no track";
    commit(decorated(c.decorate, kBlue), springy);
    at(0);
    ASSERT_TRUE(color(kA, c.prop)) << c.name;
    EXPECT_NEAR(color(kA, c.prop)->r, 1, 1e-3) << c.name;
    at(0.1);
    const Rgba mid = *color(kA, c.prop);
    EXPECT_LT(mid.r, 0.99f) << c.name;
    EXPECT_GT(mid.b, 0.01f) << c.name;
    at(3);
    EXPECT_NEAR(color(kA, c.prop)->r, 0, 1e-3) << c.name;
    EXPECT_NEAR(color(kA, c.prop)->b, 1, 1e-3) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Colours, ColorTrackTest, ::testing::ValuesIn(kColorCases),
                         [](const ::testing::TestParamInfo<ColorCase>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

TEST_F(PropsTest, ColoursJumpWithoutMotion) {
  const Decorate fill = kColorCases[0].decorate;
  commit(decorated(fill, kRed), springy);
  at(0);
  tx.jump = true;
  commit(decorated(fill, kBlue), springy);
  EXPECT_FALSE(tracked(kA, quon::motion::prop::FILL_COLOR)) << "painted straight from the node";

  commit(decorated(fill, kRed), springy);  // now a track exists
  at(0);
  ASSERT_TRUE(tracked(kA, quon::motion::prop::FILL_COLOR));
  tx.jump = true;
  commit(decorated(fill, kBlue), springy);
  at(0);
  const Rgba shown_fill = color(kA, quon::motion::prop::FILL_COLOR).value_or(Rgba{});
  EXPECT_NEAR(shown_fill.r, 0, 1e-4);  // stored in OKLab: equal up to the round trip
  EXPECT_NEAR(shown_fill.b, 1, 1e-4);
}

TEST_F(PropsTest, TextColourTakesHalfTheColourSpringButAtLeastATenth) {
  auto view = [](Color c) {
    return el::col().key("root").size(400, 300).child(
        el::col().key("list").w(200).child(el::text("hello").key("a").color(c)));
  };
  // The node's spring is the instant marker: colours would jump, text still takes 0.1 s.
  commit(view(kRed));
  at(0);
  commit(view(kBlue));
  at(0.02);
  ASSERT_TRUE(color(kA, quon::motion::prop::TEXT_COLOR));
  EXPECT_GT(color(kA, quon::motion::prop::TEXT_COLOR)->r, 0.01f);
  EXPECT_LT(color(kA, quon::motion::prop::TEXT_COLOR)->r, 0.99f);
  at(1);
  EXPECT_NEAR(color(kA, quon::motion::prop::TEXT_COLOR)->b, 1, 1e-3);
}

TEST_F(PropsTest, GroupOpacityLeavesAndComesHome) {
  auto view = [](std::optional<float> g) {
    El a = el::row().key("a").size(100, 20);
    if (g) a = std::move(a).group_opacity(*g, *g);
    return el::col().key("root").size(400, 300).child(
        el::col().key("list").w(200).child(std::move(a)));
  };
  const quon::motion::PropId p = quon::motion::prop::GROUP_REST;
  commit(view(std::nullopt), springy);
  at(0);
  EXPECT_FALSE(tracked(kA, p));
  commit(view(0.5f), springy);
  at(0);
  EXPECT_NEAR(*rt.scene.store().value(id(kA), p), 1, 1e-3) << "animates from 1";
  at(3);
  EXPECT_NEAR(*rt.scene.store().value(id(kA), p), 0.5f, 1e-3);

  commit(view(std::nullopt), springy);
  EXPECT_EQ(node(kA).group_rest_running, 1);
  at(6);
  EXPECT_NEAR(*rt.scene.store().value(id(kA), p), 1, 1e-3);
  commit(view(std::nullopt), springy);
  EXPECT_FALSE(tracked(kA, p)) << "at rest on 1: dropped";
  EXPECT_EQ(node(kA).group_rest_running, 0);
}

TEST_F(PropsTest, ElementScaleTrackOnlyOnceItLeavesOne) {
  auto zoom = [](float z) {
    return [z](std::vector<Node>& nodes) {
      springy(nodes);
      for (Node& n : nodes) {
        if (n.key_path == kA) n.zoom = z;
      }
    };
  };
  commit(boxes({"a"}), zoom(1));
  at(0);
  commit(boxes({"a"}), zoom(1));
  EXPECT_FALSE(tracked(kA, quon::motion::prop::ELEMENT_SCALE));
  EXPECT_EQ(node(kA).scale_active, 0);
  commit(boxes({"a"}), zoom(2));
  EXPECT_EQ(node(kA).scale_active, 1);
  at(0);
  EXPECT_NEAR(*rt.scene.store().value(id(kA), quon::motion::prop::ELEMENT_SCALE), 1, 1e-3);
  at(3);
  EXPECT_NEAR(*rt.scene.store().value(id(kA), quon::motion::prop::ELEMENT_SCALE), 2, 1e-3);
  commit(boxes({"a"}), zoom(1));
  EXPECT_EQ(node(kA).scale_active, 1) << "a track stays and is synced";
}

TEST_F(PropsTest, OnlyFourShadowsAnimateAndDroppedShadowsLoseTheirTracks) {
  auto view = [](size_t count, Color c) {
    El a = el::row().key("a").size(100, 20);
    for (size_t i = 0; i < count; ++i)
      a = std::move(a).shadow(c, float(i + 1), 4);
    return el::col().key("root").size(400, 300).child(
        el::col().key("list").w(200).child(std::move(a)));
  };
  commit(view(5, kRed), springy);
  at(0);
  commit(view(5, kBlue), springy);
  for (uint8_t i = 0; i < 4; ++i)
    EXPECT_TRUE(tracked(kA, quon::motion::prop::shadow_color(i))) << int(i);
  EXPECT_FALSE(tracked(kA, quon::motion::prop::HOVER))
      << "the slot after the fourth is not a shadow";

  commit(view(1, kBlue), springy);
  EXPECT_TRUE(tracked(kA, quon::motion::prop::shadow_color(0)));
  for (uint8_t i = 1; i < 4; ++i)
    EXPECT_FALSE(tracked(kA, quon::motion::prop::shadow_color(i))) << int(i);

  // A shadow whose offset changes travels from its old geometry.
  commit(view(1, kBlue), [](std::vector<Node>& nodes) {
    springy(nodes);
    for (Node& n : nodes) {
      if (n.key_path == kA) {
        VisualCold v(*n.visual);
        v.shadows[0].y = 9;
        n.visual = Rc<VisualCold>::make(std::move(v));
      }
    }
  });
  at(0);
  const auto geometry = rt.scene.get<quon::motion::Rect>(id(kA), quon::motion::prop::shadow(0));
  ASSERT_TRUE(geometry);
  EXPECT_NEAR(geometry->y, 1, 1e-3);
  at(6);
  EXPECT_NEAR(rt.scene.get<quon::motion::Rect>(id(kA), quon::motion::prop::shadow(0))->y, 9, 1e-3);
}

// One-lane views of the transform and filter properties: each sets its value on the box.
struct ScalarCase {
  const char* name;
  std::function<void(VisualCold&, float)> set;
  quon::motion::PropId prop;
};

const ScalarCase kScalarCases[] = {
    {"offset",
     [](VisualCold& v, float x) {
       v.offset = {x, 0};
     },
     quon::motion::prop::OFFSET},
    {"rotation", [](VisualCold& v, float x) { v.rotation = x; }, quon::motion::prop::ROTATION},
    {"blur", [](VisualCold& v, float x) { v.blur = x; }, quon::motion::prop::BLUR},
    {"icon turn",
     [](VisualCold& v, float x) {
       v.icon = IconRef{nullptr, kRed, x};
     },
     quon::motion::prop::ICON_TURN},
};

El scalar_view(const ScalarCase& c, float value) {
  El a = el::row().key("a").size(100, 20);
  c.set(a.visual_mut(), value);
  return el::col().key("root").size(400, 300).child(
      el::col().key("list").w(200).child(std::move(a)));
}

class ScalarTrackTest : public PropsTest, public ::testing::WithParamInterface<ScalarCase> {
 protected:
  float value() const { return rt.scene.store().value(id(kA), GetParam().prop).value_or(-1); }
};

TEST_P(ScalarTrackTest, AnimatesFromTheOldValueAndJumpsWithoutMotion) {
  const ScalarCase& c = GetParam();
  commit(scalar_view(c, 0), springy);
  at(0);
  commit(scalar_view(c, 0), springy);
  EXPECT_FALSE(tracked(kA, c.prop)) << "a value at rest gets no track";

  commit(scalar_view(c, 10), springy);
  at(0);
  EXPECT_NEAR(value(), 0, 1e-3);
  at(0.1);
  EXPECT_GT(value(), 0.01f);
  EXPECT_LT(value(), 9.99f);
  at(3);
  EXPECT_NEAR(value(), 10, 1e-3);

  tx.jump = true;
  commit(scalar_view(c, 20), springy);
  at(3);
  EXPECT_EQ(value(), 20);
}

TEST_P(ScalarTrackTest, JumpsUnderReducedMotion) {
  const ScalarCase& c = GetParam();
  commit(scalar_view(c, 0), springy);
  at(0);
  reduced = true;
  commit(scalar_view(c, 10), springy);
  at(0);
  EXPECT_EQ(value(), 10) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Scalars, ScalarTrackTest, ::testing::ValuesIn(kScalarCases),
                         [](const ::testing::TestParamInfo<ScalarCase>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

TEST_F(PropsTest, ElementCurveReplacesTheSpringForItsProperty) {
  auto view = [](float x) {
    El a = el::row().key("a").size(100, 20);
    VisualCold& v = a.visual_mut();
    v.offset = {x, 0};
    quon::motion::Anim instant;
    v.offset_curve = instant;  // the default curve is the instant kind
    return el::col().key("root").size(400, 300).child(
        el::col().key("list").w(200).child(std::move(a)));
  };
  commit(view(0), springy);
  at(0);
  commit(view(30), springy);
  at(0);
  EXPECT_EQ(rt.scene.get<quon::motion::Pair>(id(kA), quon::motion::prop::OFFSET),
            (quon::motion::Pair{30, 0}));  // springy nodes would take 0.3 s
}

TEST_F(PropsTest, NewElementIsShownAtItsOffsetWithoutMoving) {
  auto view = [](bool offset) {
    El a = el::row().key("a").size(100, 20).bg(kRed).border(kBlue, 1);
    if (offset) a.visual_mut().offset = {5, 7};
    return el::col().key("root").size(400, 300).child(
        el::col().key("list").w(200).child(std::move(a)));
  };
  commit(boxes({}), springy);
  at(0);
  commit(view(false), springy);
  for (quon::motion::PropId p : {quon::motion::prop::FILL_COLOR, quon::motion::prop::BORDER_COLOR,
                                 quon::motion::prop::OFFSET})
    EXPECT_FALSE(tracked(kA, p)) << p;

  // The offset reaches the paint only through its track: it is made at rest on the value.
  commit(boxes({}), springy);
  at(5);
  commit(view(true), springy);
  at(5);
  EXPECT_FALSE(rt.scene.store().is_prop_animating(id(kA), quon::motion::prop::OFFSET));
  EXPECT_EQ(rt.scene.get<quon::motion::Pair>(id(kA), quon::motion::prop::OFFSET),
            (quon::motion::Pair{5, 7}));
}

TEST_F(PropsTest, OffsetGoesHomeAndLoopedOffsetsAreLeftAlone) {
  auto view = [](float x) {
    El a = el::row().key("a").size(100, 20);
    a.visual_mut().offset = {x, x};
    return el::col().key("root").size(400, 300).child(
        el::col().key("list").w(200).child(std::move(a)));
  };
  commit(view(0), springy);
  at(0);
  commit(view(12), springy);
  at(3);
  commit(view(0), springy);
  at(3.1);
  EXPECT_GT(rt.scene.get<quon::motion::Pair>(id(kA), quon::motion::prop::OFFSET)->at(1), 0.01f);
  at(6);
  EXPECT_EQ(rt.scene.get<quon::motion::Pair>(id(kA), quon::motion::prop::OFFSET),
            (quon::motion::Pair{0, 0}));
}

TEST_F(PropsTest, PressAndIconColoursFollowTheirElement) {
  auto view = [](Color c) {
    El a = el::row().key("a").size(100, 20);
    VisualCold& v = a.visual_mut();
    v.press_fill = c;
    v.icon = IconRef{nullptr, c, 0};
    return el::col().key("root").size(400, 300).child(
        el::col().key("list").w(200).child(std::move(a)));
  };
  commit(view(kRed), springy);
  at(0);
  commit(view(kBlue), springy);
  at(0);
  for (quon::motion::PropId p : {quon::motion::prop::PRESS_COLOR, quon::motion::prop::TEXT_COLOR}) {
    ASSERT_TRUE(color(kA, p)) << p;
    EXPECT_NEAR(color(kA, p)->r, 1, 1e-3) << p << ": seeded with the old colour";
  }
  at(3);
  for (quon::motion::PropId p : {quon::motion::prop::PRESS_COLOR, quon::motion::prop::TEXT_COLOR})
    EXPECT_NEAR(color(kA, p)->b, 1, 1e-3) << p;
}

std::vector<std::string> row_keys(size_t count) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < count; ++i)
    keys.push_back("r" + std::to_string(i));
  return keys;
}

// Rows under a list; `coloured` gets another fill and `moved` a spacer above it.
El rows(size_t count, std::optional<size_t> coloured = {}, std::optional<size_t> moved = {}) {
  El col = el::col().key("list").w(200);
  for (size_t i = 0; i < count; ++i) {
    if (moved == i) col = std::move(col).child(el::row().key("gap").h(30));
    col = std::move(col).child(
        el::row().key("r" + std::to_string(i)).size(100, 20).bg(coloured == i ? kBlue : kRed));
  }
  return el::col().key("root").size(400, 3000).child(std::move(col));
}

TEST_F(PropsTest, UnchangedNodesSkipTheirStepAndFindTheirOldRecordsInOrder) {
  commit(rows(50), springy);
  at(0);
  commit(rows(50), springy);
  const size_t count = rt.nodes.size();
  EXPECT_EQ(rt.apply_state.apply_counts.skipped, count);
  EXPECT_EQ(rt.apply_state.apply_counts.full_steps, 0u);
  EXPECT_EQ(rt.apply_state.apply_counts.id_map_builds, 0u);

  commit(rows(50, 7), springy);
  EXPECT_EQ(rt.apply_state.apply_counts.full_steps, 1u);
  EXPECT_TRUE(tracked("root/list/r7", quon::motion::prop::FILL_COLOR));

  // While the row's colour animates, only it is processed.
  commit(rows(50, 7), springy);
  EXPECT_EQ(rt.apply_state.apply_counts.full_steps, 1u);
  at(3);
  commit(rows(50, 7), springy);
  EXPECT_EQ(rt.apply_state.apply_counts.full_steps, 0u);
}

TEST_F(PropsTest, WhatTheFastPathCannotSeeIsProcessedInFull) {
  struct Case {
    const char* name;
    std::function<void(Node&)> change;
  };
  const Case cases[] = {
      {"zoom a hair above one", [](Node& n) { n.zoom = 1.0000001f; }},
      {"transition", [](Node& n) { commit::NodeCold::unshare(n.cold).transition.emplace(); }},
      {"match id",
       [](Node& n) { commit::NodeCold::unshare(n.cold).match_id.id = Rc<std::string>::make("m"); }},
      {"opacity curve",
       [](Node& n) { commit::NodeCold::unshare(n.cold).opacity_curve = quon::motion::Anim{}; }},
      {"NaN opacity", [](Node& n) { n.opacity = std::nanf(""); }},
  };
  for (const Case& c : cases) {
    Core fresh(testing::shared_text(), true, 400, 300, 2);
    auto tweak = [&](std::vector<Node>& nodes) {
      springy(nodes);
      for (Node& n : nodes) {
        if (n.key_path == "root/list/r3") c.change(n);
      }
    };
    commit_into(fresh, rows(10), tweak, Tx{});
    fresh.scene.set_time(0);
    fresh.scene.frame();
    commit_into(fresh, rows(10), tweak, Tx{});
    EXPECT_EQ(fresh.apply_state.apply_counts.full_steps, 1u) << c.name;
  }
}

TEST_F(PropsTest, FastPathShowsWhatTheFullStepShows) {
  // A motion trace turns the fast path off: the same commits must present the same frames.
  Core slow(testing::shared_text(), true, 400, 300, 2);
  std::string lines;
  slow.scene.attach_trace(std::make_unique<quon::motion::MotionTrace>(
      std::make_unique<quon::motion::StringTraceSink>(lines), 60.0, 2.0f, "cls", "host"));
  using Shape = std::pair<std::optional<size_t>, std::optional<size_t>>;  // coloured, moved
  const Shape views[] = {{}, {}, {4, {}}, {4, 9}, {4, 9}};
  double t = 0;
  for (const Shape& v : views) {
    commit(rows(20, v.first, v.second), springy);
    commit_into(slow, rows(20, v.first, v.second), springy, Tx{});
    for (int step = 0; step < 3; ++step, t += 0.05) {
      at(t);
      slow.scene.set_time(t);
      slow.scene.frame();
      for (const std::string& k : row_keys(20)) {
        const std::string path = "root/list/" + k;
        EXPECT_EQ(rt.scene.presented(id(path)),
                  slow.scene.presented(slow.path_ids.path_ids.at(path)))
            << path << " at " << t;
        EXPECT_EQ(
            color(path, quon::motion::prop::FILL_COLOR),
            slow.scene.get<Rgba>(slow.path_ids.path_ids.at(path), quon::motion::prop::FILL_COLOR))
            << path << " at " << t;
      }
    }
  }
  EXPECT_EQ(slow.apply_state.apply_counts.skipped, 0u);
  EXPECT_GT(rt.apply_state.apply_counts.skipped, 0u);
}

// Rows r0.. sit at new and old index 2 + i under root and list.
ReusedSpan rows_span(uint64_t first_row, uint64_t len) {
  return {2 + first_row, 2 + first_row, len, 0};
}

struct SpanCase {
  const char* name;
  std::vector<ReusedSpan> reused;
  std::optional<size_t> moved;  // the row nudged to the right in the new build
  bool arrivals;                // an unrelated node is on the arrival list
  std::vector<CleanSpan> want;  // as (new start, old start, length)
};

const SpanCase kSpanCases[] = {
    {"whole span", {rows_span(2, 4)}, {}, false, {{4, 4, 4}}},
    {"spans that continue each other merge",
     {rows_span(1, 2), rows_span(3, 3)},
     {},
     false,
     {{3, 3, 5}}},
    {"a gap keeps them apart",
     {rows_span(0, 2), rows_span(3, 2)},
     {},
     false,
     {{2, 2, 2}, {5, 5, 2}}},
    {"a failing first node is left out", {rows_span(2, 4)}, 2, false, {{5, 5, 3}}},
    {"with arrivals a failing first node drops the span", {rows_span(2, 4)}, 2, true, {}},
    {"a failing later node drops the span", {rows_span(2, 4)}, 4, false, {}},
    {"a span past the end of the lists is not used", {rows_span(8, 4)}, {}, false, {}},
    {"an empty span is not used", {rows_span(2, 0)}, {}, false, {}},
};

class CleanSpanTest : public PropsTest, public ::testing::WithParamInterface<SpanCase> {};

TEST_P(CleanSpanTest, ReusedRunsBecomeCleanSpansOnlyWhereEveryNodeRests) {
  const SpanCase& c = GetParam();
  commit(rows(10), springy);
  at(0);
  commit(rows(10), springy);
  at(0.1);
  auto tweak = [&](std::vector<Node>& nodes) {
    springy(nodes);
    if (c.moved) nodes[2 + *c.moved].placed[0] += 5;
  };
  if (c.arrivals) apply::own(rt).arrivals.push_back({999999, {}});
  commit_into(rt, rows(10), tweak, Tx{}, c.reused);
  EXPECT_EQ(rt.apply_state.apply_counts.clean_spans, c.want);
  uint64_t spanned = 0;
  for (const CleanSpan& s : c.want)
    spanned += s.len;
  EXPECT_EQ(rt.apply_state.apply_counts.spanned, spanned);
  EXPECT_EQ(rt.apply_state.apply_counts.spanned + rt.apply_state.apply_counts.skipped +
                rt.apply_state.apply_counts.full_steps,
            rt.commit_state.live_nodes == 0 ? rt.nodes.size() : rt.commit_state.live_nodes);
  EXPECT_TRUE(rt.apply_state.clean_spans.empty()) << "emptied at the end of the commit";
}

INSTANTIATE_TEST_SUITE_P(Spans, CleanSpanTest, ::testing::ValuesIn(kSpanCases),
                         [](const ::testing::TestParamInfo<SpanCase>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

TEST(CleanSpans, IndexLookupIsHalfOpen) {
  const std::vector<CleanSpan> spans{{2, 2, 3}, {9, 7, 1}};
  const std::pair<uint32_t, bool> cases[] = {{1, false}, {2, true}, {4, true},
                                             {5, false}, {9, true}, {10, false}};
  for (const auto& [index, inside] : cases)
    EXPECT_EQ(apply::in_clean_spans(spans, index), inside) << index;
  EXPECT_FALSE(apply::in_clean_spans({}, 0));
}

TEST_F(PropsTest, CleanSpanWaitsForItsNodesToRestAndCarriesTheScaleFlag) {
  auto zoomed = [](std::vector<Node>& nodes) {
    springy(nodes);
    nodes[2 + 3].zoom = 2;
  };
  commit(rows(10), springy);
  at(0);
  commit(rows(10), zoomed);
  ASSERT_EQ(node("root/list/r3").scale_active, 1);
  at(0.05);  // the zoom still runs: its row is not unchanged
  commit_into(rt, rows(10), zoomed, Tx{}, {rows_span(0, 6)});
  EXPECT_TRUE(rt.apply_state.apply_counts.clean_spans.empty());
  at(5);
  commit_into(rt, rows(10), zoomed, Tx{}, {rows_span(0, 6)});
  ASSERT_EQ(rt.apply_state.apply_counts.clean_spans, (std::vector<CleanSpan>{{2, 2, 6}}));
  EXPECT_EQ(node("root/list/r3").scale_active, 1) << "copied from the old record";
}

TEST_F(PropsTest, NoCleanSpansOnTheFirstCommitOrWhenMotionResets) {
  commit_into(rt, rows(10), springy, Tx{}, {rows_span(0, 4)});
  EXPECT_TRUE(rt.apply_state.apply_counts.clean_spans.empty());
  at(0);
  Tx reset;
  reset.reset_motion = true;
  commit_into(rt, rows(10), springy, reset, {rows_span(0, 4)});
  EXPECT_TRUE(rt.apply_state.apply_counts.clean_spans.empty());
  commit_into(rt, rows(10), springy, Tx{}, {rows_span(0, 4)});
  EXPECT_EQ(rt.apply_state.apply_counts.clean_spans.size(), 1u);
}

TEST_F(PropsTest, ChangedImageProportionsKeepANodeOffTheFastPath) {
  commit(rows(10), springy);
  at(0);
  apply::own(rt).image_changed.push_back(id("root/list/r4"));
  commit(rows(10), springy);
  EXPECT_EQ(rt.apply_state.apply_counts.full_steps, 1u);
  EXPECT_TRUE(rt.apply_state.image_changed.empty());
  commit(rows(10), springy);
  EXPECT_EQ(rt.apply_state.apply_counts.full_steps, 0u);
}

constexpr const char* kList = "root/list";

// Makes the list a scroll viewport with the given mode (bit 0: starts pinned).
Tweak viewport(uint8_t mode) {
  return [mode](std::vector<Node>& nodes) {
    for (Node& n : nodes) {
      if (n.key_path == kList) commit::NodeCold::unshare(n.cold).scroll_viewport = mode;
    }
  };
}

TEST_F(ApplyTest, NewViewportGetsAScrollStateWithItsInitialPin) {
  for (const uint8_t mode : {0, 1}) {
    Core fresh(testing::shared_text(), true, 400, 300, 2);
    commit_into(fresh, boxes({"a"}), viewport(mode), Tx{});
    const NodeId list = fresh.path_ids.path_ids.at(kList);
    ASSERT_TRUE(fresh.scroll_stage.scrolls.contains(list)) << int(mode);
    EXPECT_EQ(fresh.scroll_stage.scrolls.at(list).pinned, mode == 1);
    EXPECT_EQ(fresh.scroll_stage.scrolls.size(), 1u) << "only viewports get one";
  }
}

TEST_F(ApplyTest, ScrollStateFollowsTheFrameRequestsAndTheViewportSize) {
  struct Case {
    const char* name;
    uint8_t mode;
    std::function<void(Tx&, Core&)> before;
    bool relands;
    bool unsettles;
    bool pins;
  };
  const Case cases[] = {
      {"nothing asked", 1, [](Tx&, Core&) {}, false, false, false},
      {"resized window", 0,
       [](Tx&, Core& rt) {
         rt.viewport = {500, 300};
       },
       true, false, false},
      {"jump", 0, [](Tx& tx, Core&) { tx.jump = true; }, true, false, false},
      {"reset pins a pinning viewport", 1, [](Tx& tx, Core&) { tx.reset_motion = true; }, true,
       false, true},
      {"reset leaves a free viewport", 0, [](Tx& tx, Core&) { tx.reset_motion = true; }, true,
       false, false},
      {"pin request", 1, [](Tx& tx, Core&) { tx.pin_scroll = true; }, false, true, false},
      {"pin request of a free viewport", 0, [](Tx& tx, Core&) { tx.pin_scroll = true; }, false,
       false, false},
      {"pin request in a jump", 1,
       [](Tx& tx, Core&) {
         tx.pin_scroll = true;
         tx.jump = true;
       },
       true, false, false},
  };
  for (const Case& c : cases) {
    Core fresh(testing::shared_text(), true, 400, 300, 2);
    commit_into(fresh, boxes({"a"}), viewport(c.mode), Tx{});
    scroll::ScrollState& s = scroll::own(fresh).scrolls.at(fresh.path_ids.path_ids.at(kList));
    EXPECT_EQ(s.slack.window, (std::array<float, 2>{400, 300})) << c.name;
    s.pinned = false;
    s.velocity_y = 300;
    s.slack.easing = true;  // a landing clears it
    Tx tx;
    c.before(tx, fresh);
    commit_into(fresh, boxes({"a"}), viewport(c.mode), tx);
    EXPECT_EQ(!s.slack.easing, c.relands) << c.name;
    EXPECT_EQ(s.slack.window, (std::array<float, 2>{fresh.viewport[0], fresh.viewport[1]}))
        << c.name;
    EXPECT_EQ(s.slack.unsettled, c.unsettles) << c.name;
    EXPECT_EQ(s.pinned, c.pins) << c.name;
    EXPECT_EQ(s.velocity_y, c.pins ? 0 : 300) << c.name;
  }
}

TEST_F(ApplyTest, SummaryFlagsDescribeTheInstalledTable) {
  struct Case {
    const char* name;
    std::function<void(Node&)> set;
    bool apply::Summary::*flag;
  };
  const Case cases[] = {
      {"sticky",
       [](Node& n) {
         commit::NodeCold::unshare(n.cold).sticky.emplace(
             1, scroll::sticky::Spec{0, 0, scroll::sticky::Mode::Top});
       },
       &apply::Summary::sticky_used},
      {"pixel aspect",
       [](Node& n) { commit::NodeCold::unshare(n.cold).aspect_from_pixels.flag = 1; },
       &apply::Summary::pixel_aspect_used},
      {"layout handler",
       [](Node& n) {
         Handlers h;
         h.on_layout = el::handler_set::Layout([](States, quon::motion::Rect) {});
         n.handlers = Rc<Handlers>::make(std::move(h));
       },
       &apply::Summary::handler_slots_used},
      {"loop",
       [](Node& n) { commit::NodeCold::unshare(n.cold).looping = quon::motion::LoopSpec{}; },
       &apply::Summary::loops_used},
      {"fading group", [](Node& n) { n.dims_children = 1; }, &apply::Summary::fading_groups_used},
      {"cache layer", [](Node& n) { n.cache_root = 1; }, &apply::Summary::layer_caches_used},
  };
  for (const Case& c : cases) {
    Core fresh(testing::shared_text(), true, 400, 300, 2);
    auto tweak = [&](std::vector<Node>& nodes) {
      for (Node& n : nodes) {
        if (n.key_path == kA) c.set(n);
      }
    };
    commit_into(fresh, boxes({"a", "b"}), tweak, Tx{});
    EXPECT_TRUE(fresh.apply_state.summary.*c.flag) << c.name;
    Tx drop;
    drop.reset_motion = true;  // no exit keeps the node in the table
    commit_into(fresh, boxes({"b"}), {}, drop);
    commit_into(fresh, boxes({"b"}), {}, Tx{});  // a vanished node stays for one commit
    EXPECT_FALSE(fresh.apply_state.summary.*c.flag) << c.name << ": gone with its node";
  }
}

TEST_F(ApplyTest, VirtualListsOfGoneNodesAreDropped) {
  commit::own(rt).virtual_lists[kList];
  commit::own(rt).virtual_lists["root/elsewhere"];
  commit(boxes({"a"}));
  EXPECT_TRUE(rt.commit_state.virtual_lists.contains(kList));
  EXPECT_FALSE(rt.commit_state.virtual_lists.contains("root/elsewhere"));
}

TEST_F(ApplyTest, AnIdStaysInternedWhileItsScrollStateRemains) {
  auto view = [](bool with_list) {
    El root = el::col().key("root").size(400, 300);
    if (with_list) root = std::move(root).child(el::col().key("list").w(200));
    return std::move(root).child(el::row().key("plain").size(10, 10));
  };
  commit(view(true), viewport(0));
  const NodeId list = id(kList);
  scroll::own(rt).scrolls.at(list).offset_y = 42;
  tx.reset_motion = true;  // gone without an exit, after one commit
  commit(view(false));
  commit(view(false));
  ASSERT_FALSE(rt.commit_state.id_index.contains(list));
  EXPECT_EQ(rt.path_ids.path_ids.count(kList), 1u);
  commit(view(true), viewport(0));
  EXPECT_EQ(id(kList), list);
  EXPECT_EQ(rt.scroll_stage.scrolls.at(list).offset_y, 42);

  // A path with no state left is forgotten once its node is gone.
  scroll::own(rt).scrolls.clear();
  tx.reset_motion = true;
  commit(view(false));
  commit(view(false));
  EXPECT_EQ(rt.path_ids.path_ids.count(kList), 0u);
}

const quon::motion::Keyframe kOnce[] = {{{}, 0, 0, 0}, {{}, 1, 1, 0}};

quon::motion::LoopSpec pulse(double period) {
  quon::motion::LoopSpec spec;
  spec.period = period;
  spec.shape = quon::motion::loop_shape::Pulse{0, 1};
  return spec;
}

// Gives the row at `path` a loop spec and a clock scale.
Tweak looping(std::optional<quon::motion::LoopSpec> spec, const char* path = kA, float scale = 1) {
  return [spec, path, scale](std::vector<Node>& nodes) {
    for (Node& n : nodes) {
      if (n.key_path != path) continue;
      if (spec) commit::NodeCold::unshare(n.cold).looping = *spec;
      n.time_scale = scale;
    }
  };
}

TEST_F(ApplyTest, LoopTrackLivesAsLongAsItsNodeIsInTheScene) {
  commit(boxes({"a", "b"}), looping(pulse(1)));
  at(0);
  ASSERT_TRUE(rt.settle_state.loops.contains(id(kA)));
  commit(boxes({"b"}));
  ASSERT_EQ(phase(kA), quon::motion::Presence::Leaving);
  EXPECT_TRUE(rt.settle_state.loops.contains(id(kA))) << "loops on while it exits";
  for (double t = 0; t < 2 && rt.scene.contains(id(kA)); t += 1.0 / 60)
    at(t);
  ASSERT_FALSE(rt.scene.contains(id(kA)));
  commit(boxes({"b"}));
  EXPECT_FALSE(rt.settle_state.loops.contains(id(kA)));
}

TEST_F(ApplyTest, DroppedLoopSpecFadesTheTrackOutButKeepsIt) {
  commit(boxes({"a"}), looping(pulse(1)));
  at(0.5);
  commit(boxes({"a"}));
  ASSERT_TRUE(rt.settle_state.loops.contains(id(kA)));
  EXPECT_EQ(rt.settle_state.loops.at(id(kA)).weight().targets[0], 0.0f);
  commit(boxes({"a"}), looping(pulse(1)));
  EXPECT_EQ(rt.settle_state.loops.at(id(kA)).weight().targets[0], 1.0f) << "enabled again";
}

TEST_F(ApplyTest, ChangedLoopSpecRetimesWithoutRestarting) {
  commit(boxes({"a"}), looping(pulse(1)));
  at(0.25);
  const double before = rt.settle_state.loops.at(id(kA)).phase(0.25);
  commit(boxes({"a"}), looping(pulse(2)));
  const quon::motion::LoopTrack& track = rt.settle_state.loops.at(id(kA));
  EXPECT_EQ(track.spec().period, 2);
  EXPECT_NEAR(track.phase(0.25), before, 1e-9) << "keeps its phase";
}

TEST_F(ApplyTest, SequencesStopOnAResetCommit) {
  quon::motion::LoopSpec once;
  once.shape = quon::motion::loop_shape::Sequence{kOnce, 0};
  commit(boxes({"a"}), looping(once));
  EXPECT_FALSE(rt.settle_state.loops.at(id(kA)).finished());
  tx.reset_motion = true;
  commit(boxes({"a"}), looping(once));
  EXPECT_TRUE(rt.settle_state.loops.at(id(kA)).finished());
  commit(boxes({"a"}), looping(once));
  EXPECT_TRUE(rt.settle_state.loops.at(id(kA)).finished())
      << "retiming the same spec keeps it stopped";
}

TEST_F(ApplyTest, LeavingNodeRunsOnItsNewParentsClock) {
  auto view = [](bool with_a) {
    El col = el::col().key("list").w(200);
    if (with_a) col = std::move(col).child(el::row().key("a").size(100, 20));
    return el::col().key("root").size(400, 300).child(std::move(col));
  };
  commit(view(true), looping(std::nullopt, kA, 0.5f));
  EXPECT_EQ(rt.scene.store().node_time_scale(id(kA)), 0.5f);
  EXPECT_TRUE(rt.apply_state.time_scales_used);
  commit(view(false));
  ASSERT_EQ(phase(kA), quon::motion::Presence::Leaving);
  EXPECT_EQ(rt.scene.store().node_time_scale(id(kA)), 1.0f);
  EXPECT_FALSE(rt.apply_state.time_scales_used);
}

TEST_F(ApplyTest, ScaledParentScalesItsChildrensClocks) {
  commit(boxes({"a"}), [](std::vector<Node>& nodes) {
    looping(std::nullopt, kList, 0.5f)(nodes);
    looping(std::nullopt, kA, 0.5f)(nodes);
  });
  EXPECT_EQ(rt.scene.store().node_time_scale(id(kList)), 0.5f);
  EXPECT_EQ(rt.scene.store().node_time_scale(id(kA)), 0.25f);
}

TEST_F(ApplyTest, UnscaledTablesLeaveClocksAlone) {
  commit(boxes({"a"}));
  commit(boxes({"a"}));
  EXPECT_FALSE(rt.apply_state.time_scales_used);
  EXPECT_TRUE(rt.apply_state.time_scales.empty()) << "no clock sync ran";
}

using Bindings = std::vector<std::pair<uint8_t, std::shared_ptr<live::Source>>>;

// Binds the rows at the given paths to the sources.
Tweak bound(const Bindings& bindings, std::vector<std::string> paths = {kA}) {
  return [bindings, paths](std::vector<Node>& nodes) {
    for (Node& n : nodes) {
      if (std::find(paths.begin(), paths.end(), n.key_path) == paths.end()) continue;
      for (const auto& [kind, source] : bindings)
        commit::NodeCold::unshare(n.cold).bindings.push_back({{0, source}, {}, {}, kind});
    }
  };
}

TEST_F(ApplyTest, PropertyOfARemovedBindingReturnsToRest) {
  using commit::LiveBinding;
  auto a = std::make_shared<live::Source>();
  auto b = std::make_shared<live::Source>();
  struct Case {
    const char* name;
    uint8_t kind;
    std::shared_ptr<live::Source> next;  // the binding of the second build; none: removed
    bool reset;
  };
  const Case cases[] = {
      {"offset removed", LiveBinding::kOffset, nullptr, true},
      {"scale removed", LiveBinding::kScale, nullptr, true},
      {"offset moved to another source", LiveBinding::kOffset, b, false},
  };
  for (const Case& c : cases) {
    Core fresh(testing::shared_text(), true, 400, 300, 2);
    commit_into(fresh, boxes({"a"}), bound({{c.kind, a}}), Tx{});
    const NodeId node = fresh.path_ids.path_ids.at(kA);
    // What the paint build leaves after reading the live value.
    if (c.kind == LiveBinding::kOffset)
      fresh.scene.set_prop(node, quon::motion::prop::OFFSET, 0, quon::motion::Pair{5, 7});
    else
      fresh.scene.set_prop(node, quon::motion::prop::SCALE, 1, 2.0f);
    Bindings next;
    if (c.next) next.emplace_back(c.kind, c.next);
    commit_into(fresh, boxes({"a"}), bound(next), Tx{});
    if (c.kind == LiveBinding::kOffset) {
      const auto offset = fresh.scene.get<quon::motion::Pair>(node, quon::motion::prop::OFFSET);
      ASSERT_TRUE(offset) << c.name;
      EXPECT_EQ(*offset, (c.reset ? quon::motion::Pair{0, 0} : quon::motion::Pair{5, 7})) << c.name;
    } else {
      EXPECT_EQ(fresh.scene.get<float>(node, quon::motion::prop::SCALE), 1.0f) << c.name;
    }
  }
}

TEST_F(ApplyTest, LiveFillKeepsTheColourItLastShowed) {
  auto source = std::make_shared<live::Source>();
  auto fill = [](Color c) {
    return [c](std::vector<Node>& nodes) {
      for (Node& n : nodes) {
        if (n.key_path == kA) n.fill = c;
      }
    };
  };
  commit(boxes({"a"}), [&](std::vector<Node>& nodes) {
    fill(kRed)(nodes);
    bound({{commit::LiveBinding::kFill, source}})(nodes);
  });
  commit(boxes({"a"}), [&](std::vector<Node>& nodes) {
    fill(kBlue)(nodes);
    bound({{commit::LiveBinding::kFill, source}})(nodes);
  });
  EXPECT_EQ(rt.nodes[rt.commit_state.id_index.at(id(kA))].fill, kRed);
  commit(boxes({"a"}), fill(kBlue));  // unbound: the view's colour again
  EXPECT_EQ(rt.nodes[rt.commit_state.id_index.at(id(kA))].fill, kBlue);
}

TEST_F(ApplyTest, OneSubscriptionPerSourceInUseInTheScene) {
  rt.subscribe_live([] {});
  auto shared = std::make_shared<live::Source>();
  auto other = std::make_shared<live::Source>();
  const std::vector<std::string> both{kA, kB};
  commit(boxes({"a", "b"}), bound({{commit::LiveBinding::kOpacity, shared}}, both));
  EXPECT_EQ(rt.subscriptions.size(), 1u) << "two nodes, one source";
  EXPECT_TRUE(rt.apply_state.live_in_scene);
  commit(boxes({"a", "b"}), [&](std::vector<Node>& nodes) {
    bound({{commit::LiveBinding::kOpacity, shared}}, {kA})(nodes);
    bound({{commit::LiveBinding::kOpacity, other}}, {kB})(nodes);
  });
  ASSERT_EQ(rt.subscriptions.size(), 2u);
  const std::shared_ptr<live::Subscription> first = rt.subscriptions[0];

  // b leaves: a leaving node lets go of its bindings, so its source is released at once.
  commit(boxes({"a"}), bound({{commit::LiveBinding::kOpacity, shared}}, {kA}));
  ASSERT_EQ(rt.subscriptions.size(), 1u);
  EXPECT_EQ(rt.subscriptions[0], first) << "kept, not made again";
  EXPECT_TRUE(first->active.load());

  commit(boxes({"a"}));
  EXPECT_TRUE(rt.subscriptions.empty());
  EXPECT_FALSE(first->active.load()) << "released";
  EXPECT_FALSE(rt.apply_state.live_in_scene);
}

TEST_F(ApplyTest, CommitsWhileAnotherThreadPublishes) {
  rt.subscribe_live([] {});
  auto source = std::make_shared<live::Source>();
  std::atomic<bool> stop{false};
  std::thread publisher([&] {
    for (float v = 0; !stop.load(); v += 1)
      live::publish(*source, live::Lanes{v, 0, 0, 0});
  });
  for (int i = 0; i < 200; ++i) {
    const bool with = i % 3 != 2;
    commit(boxes({"a"}), with ? bound({{commit::LiveBinding::kOpacity, source}}) : Tweak{});
    EXPECT_EQ(rt.subscriptions.size(), with ? 1u : 0u) << i;
  }
  stop = true;
  publisher.join();
}

// A box that a press widens and recolours, with the springs the press handler asks for.
struct Springy {
  bool wide = false;
  el::tx::SpringPair ask{0.3f, 0};
};

El springy_view(const Springy& s, Cx&) {
  El box = el::row()
               .key("box")
               .size(s.wide ? 200 : 100, 40)
               .bg(s.wide ? Color{1, 0, 0, 1} : Color{0, 0, 1, 1});
  box.handlers_mut().on_press =
      el::handler_set::Action(pointer_rig::handler([](Springy& s, Tx& fx) {
        s.wide = !s.wide;
        fx.spring = s.ask;
        fx.color_spring = s.ask;
      }));
  return el::col().key("root").size(400, 300).child(std::move(box));
}

TEST(HandlerSprings, SpringsAHandlerAsksForAreRefusedOrClampedWithOneLineEach) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    el::tx::SpringPair ask;
    const char* says;  // what each of the two springs logs
    bool settles;      // within 3 s, at the new width
  };
  const Case cases[] = {
      {"NaN duration", {kNan, 0}, "refused: duration nan, bounce 0", true},
      {"infinite duration", {kInf, 0}, "refused: duration inf, bounce 0", true},
      {"infinite bounce", {0.3f, -kInf}, "refused: duration 0.3, bounce -inf", true},
      {"negative duration", {-0.3f, 0}, "refused: duration -0.3, bounce 0", true},
      // Clamped to the most damped spring and the longest one: three seconds move the box by
      // less than a thousandth of a point.
      {"bounce below -1",
       {0.3f, -2},
       "clamped: duration 0.3, bounce -2 taken as 0.3, -0.99999994",
       false},
      {"1e30 s", {1e30f, 0}, "clamped: duration 1e+30, bounce 0 taken as 9999.999, 0", false},
  };
  for (const Case& c : cases) {
    Runtime<Springy> rt(testing::shared_text(), Springy{.ask = c.ask}, springy_view, true, 400, 300,
                        2);
    const auto frames = [&rt](int n) {
      for (int i = 0; i < n; ++i)
        frame::run(rt, 0, 1.0 / 60);
    };
    const auto box_width = [&rt] {
      for (const Node& n : rt.nodes)
        if (n.key_path == "root/box")
          if (const auto p = rt.scene.presented(n.id)) return p->rect.w;
      return -1.0f;
    };
    frames(2);
    base::testing::LogCapture log;
    input::own(rt).actions.push(input::act::Press{"root/box", {}});
    frames(180);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{fmt::format("quon: Tx::spring {}\n", c.says),
                                        fmt::format("quon: Tx::color_spring {}\n", c.says)}))
        << c.name;
    EXPECT_NEAR(box_width(), c.settles ? 200 : 100, c.settles ? 0 : 1e-3) << c.name;
  }
}

}  // namespace
}  // namespace quon::runtime
