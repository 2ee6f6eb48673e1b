// The controls slot hears that it has the focus: a scene's focusable side column and a story's
// side content are built with the flag while key routing's Tab and arrows rest on the slot, and
// without it once the focus moves on or Escape goes back to the list.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "quon/element/text_builders.h"
#include "quon/playground/launch.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/keys.h"

namespace quon::playground {
namespace slot_focus_test {
namespace {

using K = element::Key::Kind;
using element::KeyEvent;

struct Dial {};

struct SceneDef {
  std::string_view name;
  void (*apply)(Dial&) = nullptr;
};
const SceneDef kScenes[] = {{"Dials/Scene"}};
struct DialApp {
  std::string_view title = "Dials";
  Dial (*init)() = [] { return Dial{}; };
  std::span<const SceneDef> scenes = kScenes;
  bool (*poll)(Dial&, element::el::tx::Tx&, double) = nullptr;
};

El dial_view(const Dial&, runtime::Cx&) {
  return el::col().key("dial").w_full().h_full();
}

// What the side content shows of the flag.
El knob(bool slot_focused) {
  return el::text(slot_focused ? "focused" : "idle").key("knob").w_full().h(24);
}

class Panel final : public Story<Dial> {
 public:
  Mounted mount(const Dial&, uint32_t, double) override { return std::make_shared<int>(0); }
  States state(Dial& app, Mounted&) override { return States::of(app); }
  El view_state(const Dial&, const Mounted&, runtime::Cx&) override {
    return el::col().key("panel").w(100).h(100);
  }
  std::optional<El> side(const Dial&, const Mounted&, bool slot_focused, runtime::Cx&) override {
    return knob(slot_focused);
  }
  bool side_takes_keys(const Mounted&) const override { return true; }
};

// Entries: 0 Dials/Scene (a side column of the kind that takes the focus), 1 Panel (a story whose
// side content takes keys).
PlaygroundSpec<Dial> spec() {
  PlaygroundSpec<Dial> s;
  s.side_columns.push_back(
      {"Scene", 2, nullptr, nullptr, [](const Dial&, bool f, runtime::Cx&) { return knob(f); }});
  s.story("Panel", std::make_shared<Panel>());
  return s;
}

class SlotFocus : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    open_at_launch(rt, std::optional(spec()), DialApp{},
                   std::optional<std::optional<std::string>>(std::optional<std::string>()),
                   std::nullopt, false);
    frame();
    Tx tx;
    Request r = Request::of(Request::Kind::Show);
    r.index = GetParam();
    tx.playground_requests.push_back(r);
    runtime::host::take_requests(rt, std::move(tx));
    frame();
  }
  void frame() {
    runtime::frame::run(rt, t, 1.0 / 60);
    t += 1.0 / 60;
  }
  bool press(KeyEvent key) {
    Tx fx;
    const bool taken = runtime::input::route_key(rt, key, false, fx);
    runtime::host::take_requests(rt, std::move(fx));
    frame();
    return taken;
  }
  std::optional<std::string> path(std::string_view key) const {
    for (const runtime::Node& n : rt.nodes)
      if (n.key == key) return n.key_path;
    return std::nullopt;
  }
  // The words of the side content as last built.
  std::string knob_text() const {
    for (const runtime::Node& n : rt.nodes)
      if (n.key == "knob" && n.text) return n.text->content;
    return "";
  }
  bool flag() const { return rt.playground->slot_focused; }

  runtime::Runtime<Dial> rt{Dial{}, dial_view, false, 1000, 700, 1};
  double t = 0;
};

TEST_P(SlotFocus, TheSlotIsBuiltWithTheFlagWhileItHasTheFocus) {
  const auto slot = path("playground-slot-" + std::to_string(GetParam()));
  ASSERT_TRUE(slot);
  EXPECT_FALSE(flag());
  EXPECT_EQ(knob_text(), "idle");

  EXPECT_TRUE(press(KeyEvent::named(K::Tab)));
  ASSERT_EQ(rt.input_state.focus, slot) << "the slot is the side column's first stop";
  EXPECT_TRUE(flag());
  EXPECT_EQ(knob_text(), "focused");

  EXPECT_TRUE(press(KeyEvent::named(K::Down)));
  EXPECT_EQ(rt.input_state.focus, path("playground-trigger-r"));
  EXPECT_FALSE(flag());
  EXPECT_EQ(knob_text(), "idle");

  EXPECT_TRUE(press(KeyEvent::named(K::Up)));
  ASSERT_EQ(rt.input_state.focus, slot);
  EXPECT_EQ(knob_text(), "focused");

  EXPECT_TRUE(press(KeyEvent::named(K::Escape)));
  EXPECT_EQ(rt.input_state.focus, std::nullopt);
  EXPECT_FALSE(flag());
  EXPECT_EQ(knob_text(), "idle");
}

INSTANTIATE_TEST_SUITE_P(SceneAndStory, SlotFocus, ::testing::Values(0u, 1u));

}  // namespace
}  // namespace slot_focus_test
}  // namespace quon::playground
