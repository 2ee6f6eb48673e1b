// The overlay panel over a window of the simulated desktop: how creation configures the panel and
// moves the view into it, every refusal leaving the view with its window, the bridge's forwards
// for the program's calls and the system's, the click-through hit test, putting back a view that
// left, a window that keeps its chrome, and the occlusion a prewarmed panel reports.
#include "quon/platform/panel.h"

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "os/appkit/event_monitor.h"
#include "os/appkit/sim.h"
#include "os/sim/sim.h"
#include "quon/platform/tests/one_window.h"

namespace quon::platform {
namespace panel_test {
namespace {

namespace ak = os::appkit;
using namespace std::chrono_literals;

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    base::set_log_sink([this](std::string_view line) { lines.emplace_back(line); });
  }
  void TearDown() override {
    base::set_log_sink({});
    os::sim::reset();
  }
  std::vector<std::string> lines;
};

PanelOptions overlay_options(PanelInput input = PanelInput::Regions) {
  PanelOptions o;
  o.input = input;
  o.level_offset = 2;
  return o;
}

template <typename T>
T answer(ak::Object& o, const char* selector, std::vector<std::any> args = {}) {
  return std::any_cast<T>(o.send(selector, std::move(args)));
}

TEST_F(PanelTest, CreationConfiguresAFloatingPanelAndMovesTheViewIntoIt) {
  test_window::with_window([&](os::window::Window& w) {
    const auto loop = w.ns_window();
    const auto view = loop->content_view;
    loop->delegate = std::make_shared<ak::Object>(ak::objc::ns_object());
    {
      auto p = Panel::adopt(w, 120, 48, false, overlay_options(PanelInput::Legacy), nullptr);
      ASSERT_TRUE(p);
      const ak::NSWindow& panel = *p->panel();
      EXPECT_EQ(panel.object_class()->name, "QuonOverlayPanel");
      EXPECT_EQ(panel.object_class()->superclass->name, "NSPanel");
      EXPECT_EQ(panel.style_mask, kStyleNonactivatingPanel);
      EXPECT_EQ(panel.frame, (ak::Rect{0, 0, 120, 48}));
      EXPECT_FALSE(panel.released_when_closed);
      EXPECT_TRUE(panel.floating_panel);
      EXPECT_TRUE(panel.becomes_key_only_if_needed) << "takes no keys";
      EXPECT_FALSE(panel.hides_on_deactivate);
      EXPECT_TRUE(panel.clear_background);
      EXPECT_EQ(panel.collection_behavior, 262481u);
      EXPECT_FALSE(panel.has_shadow);
      EXPECT_EQ(panel.level, 27) << "status level plus the offset";
      EXPECT_FALSE(panel.opaque);
      EXPECT_TRUE(panel.ignores_mouse_events) << "a non-interactive legacy overlay takes none";
      EXPECT_TRUE(panel.accepts_mouse_moved_events);
      EXPECT_EQ(panel.delegate, loop->delegate);
      EXPECT_FALSE(panel.visible);
      EXPECT_EQ(p->pointer().input(), PanelInput::None);

      EXPECT_EQ(panel.content_view, view);
      EXPECT_EQ(view->window(), &panel);
      EXPECT_EQ(loop->content_view, nullptr) << "the event-loop window stays empty";
      EXPECT_FALSE(answer<bool>(*p->panel(), "canBecomeKeyWindow"));
      EXPECT_FALSE(answer<bool>(*p->panel(), "canBecomeMainWindow"));
      p->request_keys();
      EXPECT_FALSE(p->is_key());
    }
    EXPECT_EQ(loop->content_view, view) << "destruction gives the view back";
    EXPECT_EQ(view->window(), loop.get());
  });
}

// Every refusal gives none and leaves the view where it was.
TEST_F(PanelTest, EveryRefusalLeavesTheViewWithItsWindow) {
  struct Case {
    const char* name;
    std::function<void(ak::NSWindow& loop)> arrange;
    bool off_main = false;
  };
  const Case cases[] = {
      {"off the main thread", [](ak::NSWindow&) {}, true},
      {"no window number", [](ak::NSWindow&) { ak::sim::force_next_window_number(0); }},
      {"the window's class implements a forwarded message itself",
       [](ak::NSWindow& loop) {
         auto own = ak::objc::get_class("PanelTestOwnFrame");
         if (!own) {
           own = ak::objc::allocate_class_pair(ak::window_class(), "PanelTestOwnFrame");
           ak::objc::class_add_method(*own, "frame", [](ak::Object&, std::vector<std::any>) {
             return std::any(ak::Rect{});
           });
           ak::objc::register_class_pair(own);
         }
         loop.set_class(own);
       }},
      {"the window is a plain NSWindow",
       [](ak::NSWindow& loop) { loop.set_class(ak::window_class()); }},
      {"the view is a plain NSView",
       [](ak::NSWindow& loop) { loop.content_view->set_class(ak::view_class()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    test_window::with_window([&](os::window::Window& w) {
      const auto loop = w.ns_window();
      const auto view = loop->content_view;
      c.arrange(*loop);
      std::unique_ptr<Panel> p;
      if (c.off_main)
        std::thread([&] { p = Panel::adopt(w, 100, 40, true, overlay_options(), nullptr); }).join();
      else
        p = Panel::adopt(w, 100, 40, true, overlay_options(), nullptr);
      EXPECT_FALSE(p);
      EXPECT_EQ(loop->content_view, view);
      EXPECT_EQ(view->window(), loop.get());
    });
  }
}

// Which window a message sent to the event-loop window reaches: the panel for the kinds the
// bridge forwards (chrome only for a panel that keeps it; trusted only from the program).
TEST_F(PanelTest, TheWindowsMessagesReachThePanelAsTheBridgeForwardsThem) {
  struct Case {
    const char* name;
    bool keep_chrome;
    ak::Caller caller;
    bool content_view, visible, frame, level, title_both;
  };
  const Case cases[] = {
      {"overlay, program", false, ak::Caller::Program, true, true, false, false, false},
      {"overlay, system", false, ak::Caller::System, false, true, false, false, false},
      {"chrome, program", true, ak::Caller::Program, true, true, true, true, true},
      {"chrome, system", true, ak::Caller::System, false, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    test_window::with_window([&](os::window::Window& w) {
      const auto loop = w.ns_window();
      const auto view = loop->content_view;
      auto p = c.keep_chrome ? Panel::adopt_window(w, {}, false, 300, 200)
                             : Panel::adopt(w, 100, 40, true, overlay_options(), nullptr);
      ASSERT_TRUE(p);
      ak::NSWindow& panel = *p->panel();
      panel.frame = {500, 300, 100, 40};
      panel.order_front_regardless();
      loop->visible = false;
      const int64_t panel_level = panel.level, loop_level = loop->level;
      ak::objc::CallerScope scope(c.caller);
      EXPECT_EQ(answer<std::shared_ptr<ak::NSView>>(*loop, "contentView"),
                c.content_view ? view : nullptr);
      EXPECT_EQ(answer<bool>(*loop, "isVisible"), c.visible);
      EXPECT_EQ(answer<ak::Rect>(*loop, "frame") == panel.frame, c.frame);
      loop->send("setLevel:", {int64_t{9}});
      EXPECT_EQ(panel.level, c.level ? 9 : panel_level);
      EXPECT_EQ(loop->level, c.level ? loop_level : 9);
      loop->send("setTitle:", {std::string("Notes")});
      EXPECT_EQ(loop->title, "Notes") << "a title reaches the window either way";
      EXPECT_EQ(panel.title == "Notes", c.title_both);
    });
  }
}

// The view's hit test: regions are half-open; outside them the view takes nothing, so the
// click reaches the window below; a view no panel holds answers as any view.
TEST_F(PanelTest, TheViewsHitTestTakesOnlyThePanelsRegions) {
  test_window::with_window([&](os::window::Window& w) {
    const auto view = w.ns_window()->content_view;
    std::shared_ptr<ak::NSView> kept = view;
    auto p = Panel::adopt(w, 100, 40, true, overlay_options(), nullptr);
    ASSERT_TRUE(p);
    p->set_regions({{10, 10, 30, 30}});
    // Points of the view's superview: AppKit's y grows upwards from the bottom (height 40).
    const auto hit = [&](double x, double y_top) {
      return answer<ak::NSView*>(*view, "hitTest:", {ak::Point{x, 40 - y_top}});
    };
    struct Probe {
      double x, y;
      bool takes;
    } probes[] = {{10, 10, true},  {29.5, 29.5, true}, {30, 20, false},
                  {20, 30, false}, {5, 20, false},     {60, 20, false}};
    for (const Probe& pr : probes) {
      SCOPED_TRACE(testing::Message() << pr.x << ", " << pr.y);
      EXPECT_EQ(hit(pr.x, pr.y), pr.takes ? view.get() : nullptr);
    }
    p->set_input(PanelInput::All);
    EXPECT_EQ(hit(60, 20), view.get());
    p.reset();
    // A titled window of content height 40.
    w.ns_window()->frame = {0, 0, 100, 68};
    EXPECT_EQ(hit(60, 20), view.get()) << "a view without a panel hit-tests as usual";
  });
}

// A view that left its panel is put back at the next show, observation or event, with a line
// that tells which; a press in progress is released where the pointer was last seen.
TEST_F(PanelTest, AViewThatLeftItsPanelIsPutBack) {
  struct Case {
    const char* name;
    const char* line;
  };
  for (const Case& c : {Case{"show", "quon: panel lost its view; reattached\n"},
                        Case{"observation", "quon: panel lost its view; reattached\n"},
                        Case{"event", "quon: panel lost its view; reattached on input\n"}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    test_window::with_window([&](os::window::Window& w) {
      const auto view = w.ns_window()->content_view;
      auto p = Panel::adopt(w, 100, 40, true, overlay_options(), nullptr);
      ASSERT_TRUE(p);
      p->set_regions({{0, 0, 100, 40}});
      const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
      p->set_clock([t0] { return t0; });
      p->panel()->frame = {0, 0, 100, 40};
      p->show(0ns);
      // A press on the panel, seen by the local monitor, with the pointer at (20, 15).
      ak::sim::set_mouse_location({20, 25});
      ak::sim::set_pressed_mouse_buttons(1);
      ak::NSEvent down;
      down.type = ak::EventType::LeftMouseDown;
      down.window_number = uint32_t(p->window_number());
      down.location_x = 20;
      down.location_y = 25;
      ak::sim::receive_event(down);
      p->observe_pointer(t0, true);
      (void)p->take_pending();
      ASSERT_TRUE(p->pointer().captured());

      ak::NSWindow elsewhere;
      elsewhere.set_content_view(view);
      ASSERT_EQ(p->panel()->content_view, nullptr);
      lines.clear();
      if (std::string(c.name) == "show")
        p->show(0ns);
      else if (std::string(c.name) == "observation")
        p->observe_pointer(t0, true);
      else
        p->panel()->send("sendEvent:", {down});
      EXPECT_EQ(p->panel()->content_view, view);
      EXPECT_EQ(view->window(), p->panel().get());
      EXPECT_EQ(elsewhere.content_view, nullptr);
      EXPECT_EQ(lines, std::vector<std::string>{c.line});
      if (std::string(c.name) == "event") p->observe_pointer(t0, true);
      EXPECT_FALSE(p->pointer().captured());
      EXPECT_EQ(p->take_released(), (std::pair<float, float>{20, 15}));
    });
  }
}

// A framework window that asks to be a panel keeps its chrome, takes keys, is constrained to
// its screen as usual, and then gets the options' level, shadow, behaviour and exclusion.
TEST_F(PanelTest, AWindowAdoptedAsAPanelKeepsItsChromeAndTakesItsOptions) {
  test_window::with_window([&](os::window::Window& w) {
    const auto loop = w.ns_window();
    loop->title = "Scratch";
    loop->content_min_size = ak::Size{200, 100};
    const uint64_t style = loop->style_mask;
    const ak::Rect frame = loop->frame;
    macos::WindowConfig config;
    config.level = 5;
    config.shadow = false;
    config.collection_behavior = 1;
    config.capture_exclusion = true;
    auto p = Panel::adopt_window(w, config, true, 300, 200);
    ASSERT_TRUE(p);
    const ak::NSWindow& panel = *p->panel();
    EXPECT_EQ(panel.style_mask, style | kStyleNonactivatingPanel);
    EXPECT_EQ(panel.title, "Scratch");
    EXPECT_EQ(panel.content_min_size, loop->content_min_size);
    EXPECT_EQ(panel.frame, frame);
    EXPECT_EQ(panel.level, 5);
    EXPECT_FALSE(panel.has_shadow);
    EXPECT_EQ(panel.collection_behavior, 1u);
    EXPECT_TRUE(p->presence().exclude);
    EXPECT_EQ(panel.alpha, 0) << "created invisible";
    EXPECT_FALSE(panel.becomes_key_only_if_needed);
    EXPECT_TRUE(answer<bool>(*p->panel(), "canBecomeKeyWindow"));
    p->request_keys();
    EXPECT_TRUE(p->is_key());
    EXPECT_EQ(panel.first_responder, p->content_view());

    // Above the menu bar: the panel with chrome is moved down, an overlay is not.
    const ak::Rect high{100, 880, 300, 200};
    const auto screen = std::optional(ak::screens().front());
    EXPECT_EQ(answer<ak::Rect>(*p->panel(), "constrainFrameRect:toScreen:", {high, screen}).y, 700);
  });
  TearDown();
  SetUp();
  test_window::with_window([&](os::window::Window& w) {
    auto p = Panel::adopt(w, 100, 40, true, overlay_options(), nullptr);
    ASSERT_TRUE(p);
    const ak::Rect high{100, 880, 300, 200};
    const auto screen = std::optional(ak::screens().front());
    EXPECT_EQ(answer<ak::Rect>(*p->panel(), "constrainFrameRect:toScreen:", {high, screen}), high);
  });
}

// Placing gives the frame to the window layer's window without display, so that the desktop
// moves the window with the panel, and to the panel with display; an unchanged frame sets none.
TEST_F(PanelTest, PlacingMovesTheWindowWithThePanelOnce) {
  os::window::sim::set_displays({os::window::sim::Display{.size = {2880, 1800}, .scale = 2}});
  test_window::with_window([&](os::window::Window& w) {
    auto p = Panel::adopt(w, 120, 48, true, overlay_options(), nullptr);
    ASSERT_TRUE(p);
    const macos::PlacementLayout layout{
        .width = 120, .height = 48, .margin_y = 20, .horizontal = 1, .vertical = 0};
    // Centred on the 1440 x 900 pt screen, 20 pt below its top: AppKit's y from the bottom.
    const ak::Rect want{660, 900 - 20 - 48, 120, 48};
    EXPECT_EQ(p->rect(layout, {}), want);
    const uint32_t window_sets = p->window()->frame_sets;
    p->place(layout, {});
    EXPECT_EQ(p->panel()->frame, want);
    EXPECT_EQ(p->panel()->frame_sets, 1u);
    EXPECT_TRUE(p->panel()->last_frame_display);
    EXPECT_EQ(p->window()->frame_sets, window_sets + 1);
    EXPECT_FALSE(p->window()->last_frame_display);
    EXPECT_EQ(os::window::sim::window(w.id())->position,
              (os::window::PhysicalPosition{660 * 2, 20 * 2}));
    p->place(layout, {});
    EXPECT_EQ(p->panel()->frame_sets, 1u) << "an unchanged frame sets nothing";
    EXPECT_EQ(p->window()->frame_sets, window_sets + 1);
  });
}

// A prewarmed or fading panel reports itself visible although the system calls it occluded.
TEST_F(PanelTest, APrewarmedOrFadingPanelIsNeverOccluded) {
  test_window::with_window([&](os::window::Window& w) {
    auto p = Panel::adopt(w, 100, 40, true, overlay_options(), nullptr);
    ASSERT_TRUE(p);
    p->panel()->occlusion_state = 0;
    EXPECT_TRUE(p->occluded());
    {
      Panel::Prewarm token = p->prewarm();
      EXPECT_TRUE(p->panel()->visible);
      EXPECT_EQ(p->panel()->alpha, 0);
      EXPECT_EQ(answer<uint32_t>(*p->panel(), "occlusionState"), 2u);
      EXPECT_FALSE(p->occluded());
    }
    EXPECT_FALSE(p->panel()->visible) << "the token's drop orders a panel not shown out";
    EXPECT_TRUE(p->occluded());
    p->show(200ms);
    p->hide(200ms);
    EXPECT_FALSE(p->occluded()) << "fading out";
    EXPECT_EQ(ak::sim::finish_animations(), 2u);
    EXPECT_FALSE(p->panel()->visible);
    EXPECT_TRUE(p->occluded());
  });
}

}  // namespace
}  // namespace panel_test
}  // namespace quon::platform
