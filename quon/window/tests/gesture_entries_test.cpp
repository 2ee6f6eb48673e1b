// Wheel gestures, touches and files dragged over the simulated window reach a runtime record:
// the axis lock of a gesture, its momentum part, a canvas that owns a gesture, taps, pans with
// their rubber band and fling, and drops split by an element's filter.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "os/window/sim.h"
#include "quon/element/drop.h"
#include "quon/element/events.h"
#include "quon/element/handlers.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/runtime/testing/handler.h"
#include "quon/window/testing/sim_window.h"
#include "quon/window/tests/sim_drops.h"

namespace quon::window {
namespace gesture_entries_test {
namespace {

using namespace std::chrono_literals;
namespace sim = os::window::sim;
namespace ev = os::window::event;
using os::window::TouchPhase;
using Log = std::vector<std::string>;

struct App {
  Log log;
  int wheel_calls = 0;
};

using runtime::testing::handler;

// A 200 x 100 list of ten 40-point rows at the top of the window (its end at 300); its first
// row "strip" scrolls horizontally over three 200-point cells (its end at 400), its second row
// "pad" takes the first wheel event it sees and declines the others, and its third row
// ("button", 80-120) logs presses.
El scrolling_view(const App&, runtime::Cx&) {
  El strip = el::row().key("strip").size(200, 40).scroll(element::ScrollAxes::Horizontal);
  for (int i = 0; i < 3; ++i)
    strip = std::move(strip).child(el::row().key("cell" + std::to_string(i)).size(200, 40));
  El pad = el::row().key("pad").size(200, 40);
  using Wheel = decltype(el::handler_set::CanvasInput::on_wheel);
  pad.handlers_mut().canvas_input.make().on_wheel =
      Wheel(handler([](App& a, const element::WheelEvent& e, Tx&) {
        const bool take = a.wheel_calls++ == 0;
        a.log.push_back("wheel " + std::to_string(int(e.x)) + "," + std::to_string(int(e.y)) +
                        (take ? " taken" : ""));
        return take;
      }));
  El button = el::row().key("button").size(200, 40);
  button.handlers_mut().on_press =
      el::handler_set::Action(handler([](App& a, Tx&) { a.log.push_back("press"); }));
  El list = el::col().key("list").size(200, 100).scroll();
  list = std::move(list).child(std::move(strip)).child(std::move(pad)).child(std::move(button));
  for (int i = 3; i < 10; ++i)
    list = std::move(list).child(el::row().key("row" + std::to_string(i)).size(200, 40));
  return el::col().key("root").size(200, 150).child(std::move(list));
}

class GestureEntries : public testing::SimWindow {
 public:
  // A wheel event of pixel deltas in points.
  void swipe(ms when, float dx, float dy, TouchPhase phase) {
    send(when, ev::MouseWheel{dx * 2.0, dy * 2.0, true, phase});
  }
  // A line wheel (no phases) of whole lines.
  void lines(ms when, float dx, float dy) { send(when, ev::MouseWheel{dx, dy, false}); }
  void touch(ms when, TouchPhase phase, float x, float y) {
    send(when, ev::Touch{7, phase, x * 2.0, y * 2.0});
  }

 protected:
  const runtime::scroll::ScrollState& scroll_of(const runtime::Core& core, const char* key) {
    for (const runtime::Node& n : core.nodes)
      if (n.key_path == key) return core.scroll_stage.scrolls.at(n.id);
    ADD_FAILURE() << "no " << key;
    static const runtime::scroll::ScrollState none;
    return none;
  }
};

// Offsets of the list (vertical) and of the strip (horizontal).
struct Offsets {
  double y = 0, x = 0;
  friend bool operator==(const Offsets&, const Offsets&) = default;
};

TEST_F(GestureEntries, AGestureLocksOneAxisAndADiscreteWheelDecidesAgain) {
  struct Case {
    const char* name;
    std::function<void(GestureEntries&)> events;
    Offsets want;
  };
  const Case cases[] = {
      {"a diagonal swipe over the strip locks it; its dx = 0 events scroll nothing",
       [](GestureEntries& t) {
         t.swipe(120ms, -15, -5, TouchPhase::Started);
         t.swipe(140ms, 0, -20, TouchPhase::Moved);
         t.swipe(160ms, -10, -3, TouchPhase::Moved);
         t.swipe(180ms, 0, -20, TouchPhase::Ended);
       },
       {0, 25}},
      {"equal magnitudes decide vertical",
       [](GestureEntries& t) {
         t.swipe(120ms, -12, -12, TouchPhase::Started);
         t.swipe(140ms, -30, 0, TouchPhase::Moved);
       },
       {12, 0}},
      {"a mouse wheel that scrolled sideways decides again when it has no dx",
       [](GestureEntries& t) {
         t.lines(120ms, -1, 0);
         t.lines(140ms, 0, -1);
       },
       {40, 40}},
      {"the strip's edges hold the offset",
       [](GestureEntries& t) {
         t.lines(120ms, 1, 0);
         t.lines(300ms, -20, 0);
       },
       {0, 400}},
  };
  for (const Case& c : cases) {
    SetUp();
    runtime::Runtime<App> core(runtime::testing::shared_text(), App{}, scrolling_view, false, 200,
                               150, 2);
    move(100ms, 100, 20);
    c.events(*this);
    run(core, 400ms);
    EXPECT_EQ((Offsets{scroll_of(core, "root/list").offset_y,
                       scroll_of(core, "root/list/strip").offset_x}),
              c.want)
        << c.name;
    TearDown();
  }
}

TEST_F(GestureEntries, AStartSoonAfterAnEndIsTheGesturesMomentum) {
  struct Case {
    ms gap;
    bool momentum;
    double list_y;  // the momentum's dx = 0 event scrolls only a new gesture
  };
  const Case cases[] = {{50ms, true, 0}, {60ms, false, 20}};
  for (const Case& c : cases) {
    SetUp();
    runtime::Runtime<App> core(runtime::testing::shared_text(), App{}, scrolling_view, false, 200,
                               150, 2);
    move(100ms, 100, 20);
    swipe(110ms, -15, 0, TouchPhase::Started);
    swipe(120ms, 0, 0, TouchPhase::Ended);
    swipe(120ms + c.gap, 0, 0, TouchPhase::Started);
    std::optional<bool> momentum;
    at(120ms + c.gap + 1ms, [&] { momentum = core.scroll_stage.wheel.momentum; });
    swipe(120ms + c.gap + 2ms, 0, -20, TouchPhase::Moved);
    run(core, 400ms);
    EXPECT_EQ(momentum, c.momentum) << c.gap.count();
    EXPECT_EQ(scroll_of(core, "root/list").offset_y, c.list_y) << c.gap.count();
    TearDown();
  }
}

TEST_F(GestureEntries, ACanvasTakingTheFirstEventOwnsTheGesture) {
  runtime::Runtime<App> core(runtime::testing::shared_text(), App{}, scrolling_view, false, 200,
                             150, 2);
  move(100ms, 30, 50);  // over the pad, 10 points into it
  swipe(120ms, 0, -10, TouchPhase::Started);
  swipe(140ms, 0, -10, TouchPhase::Moved);  // declined, still not scrolled
  swipe(160ms, 0, 0, TouchPhase::Ended);
  double during = -1;
  at(200ms, [&] { during = scroll_of(core, "root/list").offset_y; });
  // A gesture of its own: offered again, declined, scrolled.
  swipe(300ms, 0, -10, TouchPhase::Started);
  run(core, 400ms);
  EXPECT_EQ(during, 0) << "the owner keeps the gesture";
  EXPECT_EQ(core.state.log, (Log{"wheel 30,10 taken", "wheel 30,10", "wheel 30,10", "wheel 30,10"}))
      << "the owner hears the move and the end; the next gesture's start is offered again";
  EXPECT_EQ(scroll_of(core, "root/list").offset_y, 10);
}

TEST_F(GestureEntries, ATouchTapsOrPansWithARubberBandAndFlings) {
  struct Case {
    const char* name;
    std::vector<std::pair<float, ms>> path;  // the finger's y positions, with times
    ms lift;
    Log presses;
    double offset;   // right after the lift
    float velocity;  // of the list's momentum, right after the lift
  };
  // Closed forms: 100 points past the top edge shows 100 * 0.55 / (100 * 0.55 / 300 + 1);
  // the finger's last step gives the velocity (10 points up in 5 ms: -2000 pt/s), negated.
  const double rubber = 100 * 0.55 / (100 * 0.55 / 300 + 1);
  const Case cases[] = {
      {"5 points is a tap", {{85, 110ms}}, 120ms, {"press"}, 0, 0},
      {"20 points up pans; a lift 5 ms after the last move flings",
       {{85, 105ms}, {80, 110ms}, {70, 115ms}},
       120ms,
       {},
       20,
       2000},
      {"the fling is limited to 8000 pt/s", {{80, 105ms}, {20, 110ms}}, 115ms, {}, 70, 8000},
      {"a lift more than 0.1 s after the last move does not fling",
       {{70, 110ms}},
       215ms,
       {},
       20,
       0},
      {"100 points past the top edge", {{140, 110ms}, {190, 115ms}}, 125ms, {}, -rubber, -8000},
  };
  for (const Case& c : cases) {
    SetUp();
    runtime::Runtime<App> core(runtime::testing::shared_text(), App{}, scrolling_view, false, 200,
                               150, 2);
    touch(100ms, TouchPhase::Started, 50, 90);
    for (const auto& [y, when] : c.path)
      touch(when, TouchPhase::Moved, 50, y);
    const float last = c.path.back().first;
    touch(c.lift, TouchPhase::Ended, 50, last);
    std::optional<Offsets> after;
    float velocity = -1;
    at(c.lift + 1ms, [&] {
      const auto& s = scroll_of(core, "root/list");
      after = Offsets{s.offset_y, 0};
      velocity = s.velocity_y;
    });
    run(core, 300ms);
    ASSERT_TRUE(after) << c.name;
    // The offset is stored in doubles from float positions: a float's rounding of the pan.
    EXPECT_NEAR(after->y, c.offset, 1e-4) << c.name;
    EXPECT_NEAR(velocity, c.velocity, std::fabs(c.velocity) * 1e-5f) << c.name;
    EXPECT_EQ(core.state.log, c.presses) << c.name;
    TearDown();
  }
}

// A card (0-100) holding a 20-point strip and a 100 x 50 canvas (20-70); both take pinches,
// the canvas declining them, and both take double taps, the canvas declining those too. Under
// the card a tab (100-150) takes middle-button presses; its label (the left half) has a press
// handler but no button mask.
El canvas_view(const App&, runtime::Cx&) {
  using element::MagnifyEvent;
  using Canvas = el::handler_set::CanvasInput;
  const auto pinch = [](const char* who, bool take) {
    return decltype(Canvas::on_magnify)(handler([who, take](App& a, const MagnifyEvent& e, Tx&) {
      a.log.push_back(std::string(who) + " pinch " + std::to_string(e.value) + " at " +
                      std::to_string(int(e.x)) + "," + std::to_string(int(e.y)) + " phase " +
                      std::to_string(int(e.phase)));
      return take;
    }));
  };
  const auto tap = [](const char* who, bool take) {
    return decltype(Canvas::on_smart_magnify)(handler([who, take](App& a, float x, float y, Tx&) {
      a.log.push_back(std::string(who) + " double tap at " + std::to_string(int(x)) + "," +
                      std::to_string(int(y)));
      return take;
    }));
  };
  const auto press = [](const char* who) {
    return el::handler_set::Action(
        handler([who](App& a, Tx&) { a.log.push_back(std::string(who) + " pressed"); }));
  };
  El canvas = el::row().key("canvas").size(100, 50);
  Canvas& c = canvas.handlers_mut().canvas_input.make();
  c.on_magnify = pinch("canvas", false);
  c.on_smart_magnify = tap("canvas", false);
  El card = el::col().key("card").size(200, 100);
  Canvas& k = card.handlers_mut().canvas_input.make();
  k.on_magnify = pinch("card", true);
  k.on_smart_magnify = tap("card", true);
  card = std::move(card).child(el::row().key("strip").size(200, 20)).child(std::move(canvas));
  El label = el::row().key("label").size(100, 50);
  label.handlers_mut().on_press = press("label");
  El tab = el::row().key("tab").size(200, 50);
  tab.handlers_mut().on_press = press("tab");
  tab.handlers_mut().canvas_input.make().gesture_buttons = 1;
  tab = std::move(tab).child(std::move(label));
  return el::col().key("root").size(200, 150).child(std::move(card)).child(std::move(tab));
}

TEST_F(GestureEntries, PinchesAndDoubleTapsReachCanvasesInnermostFirst) {
  runtime::Runtime<App> core(runtime::testing::shared_text(), App{}, canvas_view, false, 200, 150,
                             2);
  move(100ms, 30, 40);
  send(110ms, ev::PinchGesture{0.25, TouchPhase::Started});
  send(120ms, ev::RotationGesture{5, TouchPhase::Moved});  // nothing takes rotations
  send(130ms, ev::DoubleTapGesture{});
  move(140ms, 30, 10);  // over the strip: the card alone
  send(150ms, ev::PinchGesture{-0.5, TouchPhase::Ended});
  run(core, 300ms);
  EXPECT_EQ(core.state.log,
            (Log{"canvas pinch 0.250000 at 30,20 phase 0", "card pinch 0.250000 at 30,40 phase 0",
                 "canvas double tap at 30,20", "card double tap at 30,40",
                 "card pinch -0.500000 at 30,10 phase 2"}));
}

TEST_F(GestureEntries, AnAuxiliaryButtonPressesTheNearestElementWhoseMaskAsksForIt) {
  using os::window::MouseButton;
  struct Case {
    const char* name;
    MouseButton button;
    float x;
    Log log;
  };
  const Case cases[] = {
      {"a middle press over the label goes to the tab", MouseButton::Middle, 30, {"tab pressed"}},
      {"a middle press beside the label", MouseButton::Middle, 150, {"tab pressed"}},
      {"nothing asks for the back button: its release changes nothing", MouseButton::Back, 30, {}},
  };
  for (const Case& c : cases) {
    SetUp();
    runtime::Runtime<App> core(runtime::testing::shared_text(), App{}, canvas_view, false, 200, 150,
                               2);
    move(100ms, c.x, 120);
    button(110ms, true, c.button);
    button(130ms, false, c.button);
    run(core, 300ms);
    EXPECT_EQ(core.state.log, c.log) << c.name;
    TearDown();
  }
}

// "images" takes PNG files and refuses others, "docs" below it takes everything.
struct Drops {
  Log log;
};

El drops_view(const Drops&, runtime::Cx&) {
  using el::drop::Paths;
  auto logged = [](const char* what) {
    return handler([what](Drops& d, Paths paths, Tx&) {
      for (const std::string& p : paths)
        d.log.push_back(std::string(what) + " " + p);
    });
  };
  auto hovered = [](const char* who) {
    return handler([who](Drops& d, bool on, Tx&) {
      d.log.push_back(std::string(who) + (on ? " entered" : " left"));
    });
  };
  El images = el::row().key("images").size(200, 50);
  using Spec = el::drop::DropSpec;
  Spec& spec = images.handlers_mut().file_drop.make();
  spec.on_drop = decltype(Spec::on_drop)(logged("drop"));
  spec.on_reject = decltype(Spec::on_reject)(logged("reject"));
  spec.filter = decltype(Spec::filter)([](std::string_view p) { return p.ends_with(".png"); });
  spec.on_drop_hover = decltype(Spec::on_drop_hover)(hovered("images"));
  El docs = el::row().key("docs").size(200, 50);
  Spec& all = docs.handlers_mut().file_drop.make();
  all.on_drop = decltype(Spec::on_drop)(logged("docs got"));
  all.on_drop_hover = decltype(Spec::on_drop_hover)(hovered("docs"));
  return el::col().key("root").size(200, 150).child(std::move(images)).child(std::move(docs));
}

class FileDrops : public GestureEntries {
 protected:
  // Another application drags the files to (x, y) points of the window's content.
  void drag_pointer(ms when, float x, float y) {
    at(when, [this, x, y] {
      at_ = {x, y};
      test_rig::drag_over(info());
    });
  }
  void hover(ms when, std::vector<std::string> paths) {
    at(when, [this, paths] {
      paths_ = paths;
      test_rig::drag_over(info());
    });
  }
  void drop(ms when, std::vector<std::string>) {
    at(when, [this] { test_rig::drop_on(info()); });
  }

 private:
  os::appkit::DraggingInfo info() const {
    std::vector<os::appkit::DraggingItem> items;
    for (const std::string& p : paths_)
      items.push_back(test_rig::file_item("/" + p));
    return test_rig::drag_at(at_[0], at_[1], std::move(items));
  }
  std::array<float, 2> at_{};
  std::vector<std::string> paths_;
};

TEST_F(FileDrops, APngFilterSplitsOneDropAndLeavingComesBeforeEntering) {
  runtime::Runtime<Drops> core(runtime::testing::shared_text(), Drops{}, drops_view, false, 200,
                               150, 2);
  quon::runtime::frame::own(core).interaction_log = true;
  drag_pointer(100ms, 20, 70);
  hover(110ms, {"a.txt", "b.png"});
  drag_pointer(150ms, 20, 20);
  drop(200ms, {"a.txt", "b.png"});
  run(core, 300ms);
  EXPECT_EQ(core.state.log, (Log{"docs entered", "docs left", "images entered", "images left",
                                 "drop /b.png", "reject /a.txt"}));
  std::vector<std::string> lines;
  for (const std::string& l : core.log)
    if (l.starts_with("drop")) lines.push_back(l);
  EXPECT_EQ(lines, (Log{"drop-hover:true:root/docs", "drop-hover:false:root/docs",
                        "drop-hover:true:root/images", "drop-hover:false:root/images",
                        "drop-files:1:root/images", "drop-rejected:1:root/images"}));
}

TEST_F(FileDrops, ADragOutsideTheWindowHasNoTarget) {
  runtime::Runtime<Drops> core(runtime::testing::shared_text(), Drops{}, drops_view, false, 200,
                               150, 2);
  drag_pointer(100ms, 20, 70);
  hover(110ms, {"a.png"});
  drag_pointer(150ms, -20, 70);
  std::optional<bool> target = true;
  at(180ms, [&] { target = core.host_state.file_drag.target.has_value(); });
  drop(200ms, {"a.png"});
  run(core, 300ms);
  EXPECT_EQ(target, false);
  EXPECT_EQ(core.state.log, (Log{"docs entered", "docs left"})) << "nothing is dropped";
}

}  // namespace
}  // namespace gesture_entries_test
}  // namespace quon::window
