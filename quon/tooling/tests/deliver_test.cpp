// Script events delivered to a runtime: each kind reaches its entry, seen through the handlers
// of a small view (presses, wheel handlers) and through what the runtime holds or queued right
// after the delivery (the pointer, the key and paste actions, the file drag, the size).
#include "quon/tooling/deliver.h"
#include "quon/runtime/testing/handler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "quon/element/handlers.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/action.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/key_word.h"
#include "quon/runtime/runtime.h"

namespace quon::tooling::headless {
namespace deliver_test {

namespace act = runtime::input::act;
using Log = std::vector<std::string>;
using Pointer = ScriptInput::Pointer;

struct App {
  bool wheel_handler = false;
  Log log;
};

using runtime::testing::handler;

// "button" (0-100 × 0-40) logs presses; "pad" (0-200 × 40-80) logs wheel events when the state
// asks for a wheel handler.
El view(const App& a, runtime::Cx&) {
  El button = el::row().key("button").size(100, 40);
  button.handlers_mut().on_press =
      el::handler_set::Action(handler([](App& s, Tx&) { s.log.push_back("press"); }));
  El pad = el::row().key("pad").size(200, 40);
  if (a.wheel_handler) {
    using Wheel = decltype(el::handler_set::CanvasInput::on_wheel);
    pad.handlers_mut().canvas_input.make().on_wheel =
        Wheel(handler([](App& s, const element::WheelEvent& e, Tx&) {
          s.log.push_back("wheel " + std::to_string(int(e.dy)));
          return true;
        }));
  }
  return el::col().key("root").size(400, 300).child(std::move(button)).child(std::move(pad));
}

std::unique_ptr<text::TextSystem> text_system() {
  return std::make_unique<text::TextSystem>(std::span<const text::FontFile>{}, "Inter", "Inter",
                                            text::TextSystemOptions{.system_fallback = false});
}

ScriptInput pointer(uint8_t kind, script::Target target, float a = 0, float b = 0) {
  return {0, Pointer::of(kind, target, a, b)};
}
ScriptInput other(uint8_t kind, uint8_t button) {
  Pointer p = Pointer::of(kind, script::None{});
  p.button = button;
  return {0, p};
}
ScriptInput at(uint8_t kind, float x, float y) {
  return pointer(kind, script::At{x, y});
}

class Delivering : public ::testing::Test {
 public:
  Delivering() : rt(text_system(), App{}, view, true, 400, 300, 1) { frame(); }
  void frame() { runtime::frame::run(rt, 0, 1.0 / 60); }
  void send(const ScriptInput& in) {
    deliver(rt, in, target_point(rt, in, delivery), delivery, services);
  }
  const runtime::input::Queued* last_action() const {
    const auto& q = rt.input_state.actions.entries;
    return q.empty() ? nullptr : &q.back();
  }
  runtime::Runtime<App> rt;
  Delivery delivery;
  Services services;
};

// Each case sends its events after a frame and checks the runtime, the log after another frame,
// or both.
TEST_F(Delivering, EveryKindReachesItsEntry) {
  using Check = std::function<void(Delivering&)>;
  struct Case {
    const char* name;
    bool wheel_handler;
    std::vector<ScriptInput> events;
    Check check;
  };
  namespace kw = runtime::input::key_word;
  const element::Modifiers cmd{.cmd = true};
  const Case cases[] = {
      {"a drag's moves are offsets from the press it follows",
       false,
       {at(3, 50, 10), pointer(2, script::None{20, 5})},
       [](Delivering& t) {
         EXPECT_EQ(t.delivery.pointer, (Point{50, 10}));
         EXPECT_EQ(t.rt.input_state.pointer.x, 70);
         EXPECT_EQ(t.rt.input_state.pointer.y, 15);
       }},
      {"a press and release by key press the element's centre",
       false,
       {pointer(3, script::Keyed{"button"}), pointer(4, script::Keyed{"button"})},
       [](Delivering& t) {
         EXPECT_EQ(t.delivery.pointer, (Point{50, 20}));
         t.frame();
         EXPECT_EQ(t.rt.state.log, Log{"press"});
       }},
      {"an other-button up numbered 0 ends the primary press as a primary up",
       false,
       {at(3, 50, 10), other(16, 0)},
       [](Delivering& t) {
         EXPECT_FALSE(t.rt.input_state.pointer.press_key.has_value());
         t.frame();
         EXPECT_EQ(t.rt.state.log, Log{"press"});
       }},
      {"an other-button up of another button leaves the primary press held",
       false,
       {at(3, 50, 10), other(16, 3)},
       [](Delivering& t) {
         EXPECT_TRUE(t.rt.input_state.pointer.press_key.has_value());
         t.frame();
         EXPECT_TRUE(t.rt.state.log.empty());
       }},
      {"a physical chord stores its modifiers and queues its key word",
       false,
       {{0, script::Physical{{element::PhysicalInput::Transition{cmd, true, false, 40}}}}},
       [](Delivering& t) {
         EXPECT_TRUE(t.rt.input_state.modifiers.cmd);
         const auto* q = t.last_action();
         ASSERT_TRUE(q);
         const auto* k = std::get_if<act::KeyInput>(&q->action);
         ASSERT_TRUE(k);
         EXPECT_EQ(kw::code(k->state), 40);
         EXPECT_TRUE(kw::pressed(k->state));
         EXPECT_TRUE(kw::modifiers(k->state).cmd);
       }},
      {"a repeated key is queued with its repeat flag",
       false,
       {{0, ScriptInput::KeyDown{KeyEvent::text("a").key, {}, true, {}, {}, true}}},
       [](Delivering& t) {
         const auto* q = t.last_action();
         ASSERT_TRUE(q);
         const auto* k = std::get_if<act::KeyDown>(&q->action);
         ASSERT_TRUE(k);
         EXPECT_TRUE(k->repeat);
       }},
      {"a key without repeat is queued with it clear",
       false,
       {{0, ScriptInput::KeyDown{KeyEvent::text("a").key, {}, false, {}, {}, true}}},
       [](Delivering& t) {
         const auto* q = t.last_action();
         ASSERT_TRUE(q);
         const auto* k = std::get_if<act::KeyDown>(&q->action);
         ASSERT_TRUE(k);
         EXPECT_FALSE(k->repeat);
       }},
      {"a paste is queued as untrusted content for the window",
       false,
       {{0, script::Paste{{"hi", "<b>hi</b><script>x</script>", std::nullopt, nullptr}}}},
       [](Delivering& t) {
         const auto* q = t.last_action();
         ASSERT_TRUE(q);
         const auto* p = std::get_if<act::PasteContent>(&q->action);
         ASSERT_TRUE(p);
         EXPECT_EQ(std::string(p->content.text.begin(), p->content.text.end()), "hi");
         ASSERT_TRUE(p->content.html);
         EXPECT_EQ(p->content.html_view().find("script"), std::string_view::npos);
         EXPECT_FALSE(p->key.has_value());
       }},
      {"a scroll step without wheel handlers is a plain wheel step: nothing is queued",
       false,
       {at(7, 100, 60), pointer(7, script::None{}, 0, -30)},
       [](Delivering& t) {
         EXPECT_EQ(t.last_action(), nullptr);
         t.frame();
         EXPECT_TRUE(t.rt.state.log.empty());
       }},
      {"with a wheel handler a scroll step reaches it at the runtime's pointer",
       true,
       {at(2, 100, 60), pointer(7, script::None{}, 0, -30)},
       [](Delivering& t) {
         t.frame();
         EXPECT_EQ(t.rt.state.log, Log{"wheel -30"});
       }},
      {"with a wheel handler a (0, 0) step does nothing",
       true,
       {at(2, 100, 60), pointer(7, script::None{}, 0, 0)},
       [](Delivering& t) {
         EXPECT_TRUE(has_wheel_handlers(t.rt));
         t.frame();
         EXPECT_TRUE(t.rt.state.log.empty());
       }},
      {"a file-drag leave without a drag does nothing",
       false,
       {{0, ScriptInput::DragLeave{}}},
       [](Delivering& t) {
         EXPECT_FALSE(t.rt.host_state.file_drag.active);
         EXPECT_EQ(t.last_action(), nullptr);
       }},
      {"a drag over then a drop queue the drop where it lands",
       false,
       {{0, ScriptInput::DragOver{{"/tmp/a.txt"}, script::At{30, 20}}},
        {0, ScriptInput::Drop{{"/tmp/a.txt"}, script::At{30, 20}}}},
       [](Delivering& t) { EXPECT_FALSE(t.rt.host_state.file_drag.active); }},
      {"resize steps start from the size at the first step; (0, 0) takes a new base",
       false,
       {{0, ScriptInput::Resize{-50, 0}},
        {0, ScriptInput::Resize{0, 0}},
        {0, ScriptInput::Resize{100, -20}}},
       [](Delivering& t) {
         EXPECT_EQ(t.rt.viewport[0], 450);
         EXPECT_EQ(t.rt.viewport[1], 280);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Delivering& t = *this;
    t.rt.state = App{c.wheel_handler, {}};
    runtime::host::invalidate(t.rt);
    runtime::host::resize(t.rt, 400, 300, 1);
    quon::runtime::input::own(t.rt).actions.entries.clear();
    t.delivery = {};
    t.frame();
    t.frame();
    for (const ScriptInput& in : c.events)
      t.send(in);
    c.check(t);
    // Whatever the case left is served before the next.
    t.send(at(4, 390, 290));
    t.frame();
    quon::runtime::input::own(t.rt).actions.entries.clear();
  }
}

TEST_F(Delivering, RefusalsAndMissingKeysCarryTheirMessages) {
  services.menu = [](const std::string& item) -> std::expected<void, std::string> {
    return std::unexpected("no menu item " + item);
  };
  services.shortcut = [](const element::Shortcut&) -> std::expected<void, std::string> {
    return {};
  };
  const auto refused = [&](const ScriptInput& in) {
    auto r = try_deliver(rt, in, {}, delivery, services);
    return r ? std::string() : r.error();
  };
  EXPECT_EQ(refused({0, script::Menu{"Quit"}}), "script menu: no menu item Quit");
  EXPECT_EQ(refused({0, script::ShortcutPress{*element::Shortcut::from_str("cmd+k")}}), "");
  EXPECT_TRUE(refused({0, script::PopupAnswer{"a"}}).starts_with("script pop-up menu: "));
  EXPECT_TRUE(refused({0, script::FileDialogAnswer{"/tmp/x"}}).starts_with("script file dialog: "));

  const ScriptInput nope = pointer(3, script::Keyed{"no\"pe"});
  EXPECT_EQ(try_target_point(rt, nope, delivery), std::nullopt);
  EXPECT_EQ(no_element_message("no\"pe"), "script: no element with key \"no\\\"pe\"");
  EXPECT_EXIT(target_point(rt, nope, delivery), ::testing::ExitedWithCode(2),
              "^script: no element with key \"no\\\\\"pe\"\n$");
}

}  // namespace deliver_test
}  // namespace quon::tooling::headless
