// The exit test against a brute-force walk, and the modal scope over small trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime {
namespace {

using testing::TableTest;

class ExitEquivalence : public TableTest {};

// Asks the scene directly, up the parent links.
bool leaving_walk(const Core& rt, uint32_t i) {
  for (std::optional<uint32_t> k = i; k; k = rt.nodes[*k].parent) {
    if (rt.scene.leaving(rt.nodes[*k].id)) return true;
  }
  return false;
}

TEST_F(ExitEquivalence, CachedBitsEqualTheWalkOverRandomTrees) {
  std::mt19937 rng(30);
  for (int trial = 0; trial < 150; ++trial) {
    rt.nodes.clear();
    rt.exit_cache = {};
    const uint32_t n = 1 + rng() % 40;
    // A tree over labels, parents before children; half the trials store it shuffled, so
    // some parents sit after their children in the table.
    std::vector<uint32_t> slot(n);
    std::iota(slot.begin(), slot.end(), 0);
    if (trial % 2) std::shuffle(slot.begin(), slot.end(), rng);
    for (uint32_t i = 0; i < n; ++i)
      add("n" + std::to_string(trial) + "_" + std::to_string(i));
    for (uint32_t label = 1; label < n; ++label) {
      if (rng() % 5 == 0) continue;  // another root
      rt.nodes[slot[label]].parent = slot[rng() % label];
    }
    for (uint32_t i = 0; i < n; ++i) {
      rt.nodes[i].id = 1000 * (trial + 1) + i;
      if (rng() % 5 != 0) mount(i);
      if (rng() % 6 == 0) leave(i);
    }
    ++rt.generation;
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_EQ(rt.in_exiting_subtree(i), leaving_walk(rt, i)) << "stale, node " << i;
    }
    rt.rebuild_exit_mask();
    ASSERT_TRUE(rt.exit_mask_usable());
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_EQ(rt.in_exiting_subtree(i), leaving_walk(rt, i)) << "fresh, node " << i;
    }
  }
}

class ModalScope : public TableTest {};

struct Spec {
  int parent = -1;
  const char* key = nullptr;
  bool dismiss = false;
  bool leaving = false;
  bool unmounted = false;
  const char* anchor = nullptr;
};

TEST_F(ModalScope, FindsTheTopmostModalAndWidensItsScope) {
  struct Case {
    const char* name;
    std::vector<Spec> nodes;
    std::optional<uint32_t> modal;
    const char* mask;  // one digit per node
  };
  const std::vector<Case> cases = {
      {"no modal", {{}, {0}, {1}}, std::nullopt, "111"},
      {"the later of two wins", {{}, {0, nullptr, true}, {1}, {0, nullptr, true}, {3}}, 3, "00011"},
      {"a leaving modal is skipped",
       {{}, {0, nullptr, true}, {1}, {0, nullptr, true, true}, {3}},
       1,
       "01111"},
      {"a modal under an unmounted ancestor is skipped",
       {{}, {0, nullptr, true}, {0, nullptr, false, false, true}, {2, nullptr, true}},
       1,
       "0111"},
      {"a later sibling of the modal's parent is inside",
       {{}, {0}, {1, nullptr, true}, {0}},
       2,
       "0011"},
      {"a pop-up anchored into the modal is inside with its children",
       {{}, {0, nullptr, false, false, false, "btn"}, {1}, {0, nullptr, true}, {3, "btn"}},
       3,
       "01111"},
      {"an anchor that names no key adds nothing",
       {{}, {0, nullptr, false, false, false, "gone"}, {1}, {0, nullptr, true}, {3, "btn"}},
       3,
       "00011"},
      {"a leaving child of an admitted pop-up stays out",
       {{},
        {0, nullptr, false, false, false, "btn"},
        {1, nullptr, false, true},
        {0, nullptr, true},
        {3, "btn"}},
       3,
       "01011"},
      {"anchored to a node admitted later in the same pass",
       {{}, {0, nullptr, false, false, false, "late"}, {0, nullptr, true}, {2, "late"}},
       2,
       "0111"},
  };
  uint64_t ids = 0;
  for (const Case& c : cases) {
    rt.nodes.clear();
    ids += 100;  // every case has ids of its own in the shared scene
    for (uint32_t i = 0; i < c.nodes.size(); ++i) {
      const Spec& s = c.nodes[i];
      const uint32_t at = add(std::string(c.name) + std::to_string(i),
                              s.parent < 0 ? std::nullopt : std::optional<uint32_t>(s.parent));
      rt.nodes[at].id = ids + i;
      if (s.key) rt.nodes[at].key = s.key;
      rt.nodes[at].dismiss = s.dismiss;
      if (s.anchor) cold(at).anchor = AnchorSpec{.key = s.anchor};
      if (!s.unmounted) mount(at);
      if (s.leaving) leave(at);
    }
    ++rt.generation;
    paint::update_modal_scope(rt);
    EXPECT_EQ(rt.paint_state.modal_node, c.modal) << c.name;
    std::string mask;
    for (uint32_t i = 0; i < c.nodes.size(); ++i)
      mask += paint::in_modal_scope(rt, i) ? '1' : '0';
    EXPECT_EQ(mask, c.mask) << c.name;
  }
}

TEST_F(ModalScope, AnEmptyTableHasNoModalAndAnEmptyMask) {
  paint::own(rt).input_mask = {true, false};
  paint::update_modal_scope(rt);
  EXPECT_FALSE(rt.paint_state.modal_node);
  EXPECT_TRUE(rt.paint_state.input_mask.empty());
}

TEST_F(ModalScope, IndicesBeyondTheMaskAreOutsideWhileAModalIsOpen) {
  add("root");
  const uint32_t m = add("modal", 0);
  rt.nodes[m].dismiss = true;
  mount(0);
  mount(m);
  paint::update_modal_scope(rt);
  EXPECT_TRUE(paint::in_modal_scope(rt, 1));
  EXPECT_FALSE(paint::in_modal_scope(rt, 7));
  rt.nodes[m].dismiss = false;
  paint::update_modal_scope(rt);
  EXPECT_TRUE(paint::in_modal_scope(rt, 7));
}

}  // namespace
}  // namespace quon::runtime
