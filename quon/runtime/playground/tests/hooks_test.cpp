// The runtime's playground hooks over a small node table: the stage key test, the focus zone
// (side column before stage, nothing while focus follows the pointer), the side column's
// focusable keys, the slot flag that focus changes keep, the draining of requests, the wake-up
// poll that a due stage step answers, and a view switch that leaves no hover or press.
#include "quon/runtime/playground/hooks.h"

#include <gtest/gtest.h>

#include "quon/element/focus.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/playground/slot.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::playground {
namespace hooks_test {
namespace {

TEST(PlaygroundStageKey, KeysThatNameAStage) {
  const std::pair<const char*, bool> cases[] = {
      {"playground-stage-0", true},           {"playground-stage-+12", true},
      {"playground-stage-007", true},         {"playground-stage-4294967295", true},
      {"playground-stage-4294967296", false}, {"playground-stage-", false},
      {"playground-stage-+", false},          {"playground-stage--1", false},
      {"playground-stage-1a", false},         {"playground-stages-1", false},
      {"playground-stage-+-1", false},
  };
  for (const auto& [key, stage] : cases)
    EXPECT_EQ(is_stage(key), stage) << key;
}

class Plain final : public Slot {
 public:
  bool wants_frames() const override { return false; }
  bool steps_due(double now) const override { return now >= due; }
  double due = 1e9;
};

class Hooks : public runtime::testing::TableTest {
 protected:
  Hooks() {
    // root > stage > (button, side > (field)) ; root > outside
    root = keyed("root", std::nullopt);
    stage = keyed("playground-stage-3", root);
    button = keyed("button", stage);
    side = keyed("playground-side", stage);
    field = keyed("field", side);
    outside = keyed("outside", root);
    for (const uint32_t i : {button, field, outside}) {
      rt.nodes[i].focus_spec = Rc<element::FocusSpec>::make();
      rt.nodes[i].focus_spec.make_mut().focusable = true;
    }
    for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
      rt.nodes[i].placed = {0, 0, 10, 10};
      rt.nodes[i].opacity = 1;
      mount(i);
    }
    auto slot = std::make_unique<Plain>();
    slot->keys.open = true;
    plain = slot.get();
    rt.playground = std::move(slot);
  }
  uint32_t keyed(std::string key, std::optional<uint32_t> parent) {
    const std::string path = parent ? rt.nodes[*parent].key_path + "/" + key : key;
    const uint32_t i = add(path, parent);
    rt.nodes[i].key = key;
    return i;
  }
  void focus(uint32_t i) { input::own(rt).focus = rt.nodes[i].key_path; }

  uint32_t root = 0, stage = 0, button = 0, side = 0, field = 0, outside = 0;
  Plain* plain = nullptr;
};

TEST_F(Hooks, TheFocusZoneLooksForTheSideColumnBeforeTheStage) {
  struct Case {
    uint32_t node;
    uint8_t zone;
  };
  const Case cases[] = {
      {field, kSide},  // inside a stage too: the side test runs first
      {button, kStage},
      {outside, kStoryList},
      {field, kSide},
  };
  for (const Case& c : cases) {
    focus(c.node);
    frame::own(rt).dirty = false;
    const uint8_t before = plain->keys.zone;
    sync_playground_focus(rt);
    EXPECT_EQ(plain->keys.zone, c.zone) << rt.nodes[c.node].key_path;
    EXPECT_EQ(rt.turn_state.dirty, before != c.zone) << "a new zone rebuilds the view";
    EXPECT_EQ(rt.playground_focus.focus_key, rt.input_state.focus);
  }
  // While focus follows the pointer the zone stays, though the key is copied.
  input::own(rt).hover_focus = true;
  focus(button);
  sync_playground_focus(rt);
  EXPECT_EQ(plain->keys.zone, kSide);
  EXPECT_EQ(rt.playground_focus.focus_key, rt.nodes[button].key_path);
}

// Of the side column's text inputs only one bound to the application's state takes the focus.
TEST_F(Hooks, TheSideColumnsKeysAreItsFocusableElementsAndBoundInputs) {
  const uint32_t bound = keyed("bound", side), loose = keyed("loose", side);
  for (const uint32_t i : {bound, loose}) {
    rt.nodes[i].input.emplace();
    rt.nodes[i].placed = {0, 0, 10, 10};
    rt.nodes[i].opacity = 1;
    mount(i);
  }
  rt.nodes[bound].input->hooks[0] = Rc<std::function<void()>>::make([] {});
  const std::pair<uint32_t, bool> cases[] = {
      {field, true},   {bound, true}, {loose, false}, {side, false},  // not focusable
      {button, false},
  };
  for (const auto& [node, in] : cases)
    EXPECT_EQ(in_playground_side(rt, node), in) << rt.nodes[node].key_path;
  EXPECT_EQ(playground_side_keys(rt),
            (std::vector<std::string>{rt.nodes[field].key_path, rt.nodes[bound].key_path}));
}

// The playground hears whether the focus is on a controls slot from every focus change, by the
// focused element's own key, or the path's last segment while no element has the path.
TEST_F(Hooks, FocusChangesTellThePlaygroundWhetherASlotHasIt) {
  const uint32_t slot = keyed("playground-slot-2", outside);
  const uint32_t inner = keyed("knob", slot);
  const struct {
    std::optional<std::string> focus;
    bool slot;
  } cases[] = {
      {rt.nodes[slot].key_path, true},
      {rt.nodes[inner].key_path, false},         // inside the slot is not the slot
      {"root/outside/playground-slot-9", true},  // no such element yet
      {rt.nodes[field].key_path, false},
      {std::nullopt, false},
      {rt.nodes[slot].key_path, true},
  };
  for (const auto& c : cases) {
    frame::own(rt).dirty = false;
    const bool before = plain->slot_focused;
    input::focus::set_focus(rt, c.focus, true);
    EXPECT_EQ(plain->slot_focused, c.slot) << c.focus.value_or("nothing");
    EXPECT_EQ(rt.turn_state.dirty, before != c.slot) << "a change rebuilds the view";
  }
  // A scripted press takes the slot's focus away for the routing (it is off every stage) and
  // gives it back.
  Tx fx;
  route_playground_key(rt, element::KeyEvent::text("x"), fx);
  EXPECT_EQ(rt.input_state.focus, rt.nodes[slot].key_path);
  EXPECT_TRUE(plain->slot_focused);
}

TEST_F(Hooks, DrainedRequestsMoveToThePlaygroundOrAreDropped) {
  Tx fx;
  fx.toggle_playground();
  fx.open_playground_at("Forms/Button", "2");
  frame::own(rt).dirty = false;
  drain_requests(rt, fx);
  EXPECT_TRUE(fx.playground_requests.empty());
  ASSERT_EQ(plain->requests.size(), 2u);
  EXPECT_EQ(plain->requests[1].variant, "2");
  EXPECT_EQ(fx.mark, 1) << "the handler's effects count as a change";
  EXPECT_TRUE(rt.turn_state.dirty);

  rt.playground.reset();
  Tx lost;
  lost.close_playground();
  drain_requests(rt, lost);
  EXPECT_TRUE(lost.playground_requests.empty());
  EXPECT_EQ(lost.mark, 0);
}

TEST_F(Hooks, SwitchingTheViewLeavesNoHoverOrPressAndDropsWhatWasLeaving) {
  const std::string& key = rt.nodes[button].key_path;
  input::PointerState& pointer = input::own(rt).pointer;
  pointer.hovered = {key};
  pointer.hover_key = key;
  pointer.press_key = key;
  pointer.secondary_key = key;
  input::own(rt).hovered_keys = {key};
  input::own(rt).hover_flips = {{key, false, 1.5}};
  input::own(rt).kept_hover_changes.push_back({key, {}});
  rt.scene.remove(rt.nodes[outside].id);
  ASSERT_TRUE(rt.scene.leaving(rt.nodes[outside].id)) << "leaving";

  Tx fx;
  fx.open_playground_at("Forms/Button");
  drain_requests(rt, fx);
  after_apply(rt, before_apply(rt), true);

  EXPECT_TRUE(pointer.hovered.empty());
  EXPECT_FALSE(pointer.hover_key);
  EXPECT_FALSE(pointer.press_key);
  EXPECT_FALSE(pointer.secondary_key);
  EXPECT_TRUE(rt.input_state.hovered_keys.empty());
  EXPECT_TRUE(rt.input_state.hover_flips.empty());
  EXPECT_TRUE(rt.input_state.kept_hover_changes.empty());
  EXPECT_TRUE(rt.input_state.actions.empty()) << "no hover-off is told";
  // The open playground stays open: its other nodes stay, the leaving one is gone at once.
  EXPECT_FALSE(rt.scene.contains(rt.nodes[outside].id));
  EXPECT_TRUE(rt.scene.contains(rt.nodes[button].id));
}

TEST_F(Hooks, AWakeUpPollAsksForAFrameWhenAStageStepIsDue) {
  host::set_clock(rt, 0);
  EXPECT_FALSE(host::poll_wakes_at(rt, 0.5));
  plain->due = 0.75;
  EXPECT_TRUE(host::poll_wakes_at(rt, 0.75)) << "the frame runs the step";
}

}  // namespace
}  // namespace hooks_test
}  // namespace quon::runtime::playground
