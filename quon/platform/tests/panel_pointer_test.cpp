// The overlay panel's pointer logic against the simulated AppKit: the half-open regions, the
// click-through flips, the capture and its end when the release never comes, the queued
// clicks, the wanted cursor, following the pointer across screens, the monitors it needs and
// the input trace's line.
#include "quon/platform/panel_pointer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/log.h"
#include "os/appkit/sim.h"
#include "os/sim/sim.h"

namespace quon::platform {
namespace panel_pointer_test {
namespace {

// The trace switch is read once per process: on for this binary, except in the child processes
// that the switch's own test starts with an environment of its choosing.
const bool trace_on = std::getenv("OVERLAY_TRACE_EXPECT") == nullptr &&
                      setenv("QUON_OVERLAY_TRACE_INPUT", "", 1) == 0;

using namespace std::chrono_literals;
using Instant = PanelPointer::Instant;
using os::appkit::EventType;

// The panel's frame in AppKit's coordinates: 200 x 100 points at (100, 500), so the panel-local
// point (x, y) is the mouse location (100 + x, 600 - y).
constexpr os::appkit::Rect kFrame{100, 500, 200, 100};
constexpr int64_t kWindowNumber = 7;

void mouse_at_local(double x, double y) {
  os::appkit::sim::set_mouse_location({kFrame.x + x, kFrame.y + kFrame.height - y});
}

class PanelPointerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    base::set_log_sink([this](std::string_view line) { lines.emplace_back(line); });
  }
  void TearDown() override {
    base::set_log_sink({});
    os::sim::reset();
  }

  PanelPointer make(PanelInput input, bool follow = false) {
    return PanelPointer(PanelWindow{.frame = [] { return kFrame; },
                                    .ignores_mouse = [this] { return ignores; },
                                    .set_ignores_mouse = [this](bool on) { ignores = on; },
                                    .window_number = [] { return kWindowNumber; }},
                        input, follow);
  }
  // A left press or release as the local monitor sees it on the panel, at a panel-local point.
  static os::appkit::NSEvent button(bool pressed, double x, double y) {
    os::appkit::NSEvent e;
    e.type = pressed ? EventType::LeftMouseDown : EventType::LeftMouseUp;
    e.window_number = uint32_t(kWindowNumber);
    e.location_x = x;
    e.location_y = kFrame.height - y;
    return e;
  }
  bool ignores = true;
  std::vector<std::string> lines;
  Instant t0 = Instant{} + 1000s;
};

TEST(PanelRegions, AreHalfOpenOnTheRightAndBottom) {
  const std::vector<Region> one{{10, 10, 20, 20}};
  struct Case {
    float x, y;
    bool inside;
  } cases[] = {
      {10, 10, true},  {19.99f, 19.99f, true}, {20, 15, false},
      {15, 20, false}, {9.99f, 15, false},     {15, 9.99f, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(inside_regions(one, c.x, c.y), c.inside) << c.x << ", " << c.y;
  EXPECT_FALSE(inside_regions({}, 15, 15)) << "no regions hold no point";
  const std::vector<Region> two{{0, 0, 5, 5}, {10, 10, 20, 20}};
  EXPECT_TRUE(inside_regions(two, 12, 12));
}

// The evaluation lets clicks through exactly where the panel does not take the pointer, and
// traces each flip; a regions panel without regions lets everything through.
TEST_F(PanelPointerTest, TheEvaluationFlipsClickThroughByMode) {
  struct Case {
    const char* name;
    PanelInput input;
    std::vector<Region> regions;
    float x, y;
    bool ignore;
  } cases[] = {
      {"regions, inside", PanelInput::Regions, {{0, 0, 50, 50}}, 10, 10, false},
      {"regions, outside", PanelInput::Regions, {{0, 0, 50, 50}}, 60, 10, true},
      {"regions, none", PanelInput::Regions, {}, 10, 10, true},
      {"all", PanelInput::All, {}, 150, 90, false},
      {"none", PanelInput::None, {{0, 0, 50, 50}}, 10, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool start : {true, false}) {
      ignores = start;
      PanelPointer p = make(c.input);
      p.set_regions(c.regions, t0);
      mouse_at_local(c.x, c.y);
      lines.clear();
      p.set_shown(true, t0);
      EXPECT_EQ(ignores, c.ignore);
      const bool flipped = !lines.empty() && lines.back().starts_with("overlay-input source=flip");
      EXPECT_EQ(flipped, start != c.ignore);
    }
  }
}

TEST_F(PanelPointerTest, TheTraceLineCarriesEveryFieldAndEqualRegionsWriteNone) {
  PanelPointer p = make(PanelInput::Regions);
  mouse_at_local(10, 10.5);
  os::appkit::sim::set_pressed_mouse_buttons(1);
  p.set_regions({{0, 0, 50, 50}}, t0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(
      lines[0],
      "overlay-input source=regions window=7 kind=0 event=CGPoint { x: 0.0, y: 0.0 } "
      "cursor=CGPoint { x: 110.0, y: 589.5 } local=(10.0, 10.5) frame=CGRect { origin: "
      "CGPoint { x: 100.0, y: 500.0 }, size: CGSize { width: 200.0, height: 100.0 } } "
      "input=Regions buttons=1 captured=false ignore=true regions=[[0.0, 0.0, 50.0, 50.0]]\n");
  p.set_regions({{0, 0, 50, 50}}, t0);
  EXPECT_EQ(lines.size(), 1u) << "an equal list is no change";
  const os::appkit::NSEvent e = button(true, 3, 4);
  EXPECT_TRUE(p.trace_line("local", &e, 3, 96)
                  .starts_with("overlay-input source=local window=7 kind=1 event=CGPoint { x: "
                               "3.0, y: 96.0 } "));
}

// The local monitor queues the panel's clicks where it takes the pointer; a click is taken
// only by its own press state, oldest first.
TEST_F(PanelPointerTest, ClicksAreTakenOldestFirstByPressState) {
  PanelPointer p = make(PanelInput::Regions);
  p.set_regions({{0, 0, 50, 50}}, t0);
  p.set_shown(true, t0);
  ASSERT_TRUE(p.monitors_installed());
  os::appkit::sim::receive_event(button(true, 80, 10));  // outside every region: not recorded
  EXPECT_FALSE(p.captured());
  os::appkit::sim::receive_event(button(true, 10, 20));
  EXPECT_TRUE(p.captured());
  os::appkit::sim::receive_event(button(false, 90, 30));  // captured: recorded anywhere
  EXPECT_EQ(p.take_click(false), std::nullopt) << "the oldest click is a press";
  EXPECT_EQ(p.take_click(true), (std::pair{10.0f, 20.0f}));
  EXPECT_EQ(p.take_click(false), (std::pair{90.0f, 30.0f}));
  EXPECT_EQ(p.take_click(false), std::nullopt);
  os::appkit::NSEvent elsewhere = button(true, 10, 20);
  elsewhere.window_number = 99;
  os::appkit::sim::receive_event(elsewhere);
  EXPECT_EQ(p.take_click(true), std::nullopt) << "another window's press is not the panel's";
}

// A capture whose button is up ends by itself: 100 ms after the button was first seen up, or
// 2 s while a release is still queued for the host; the host then releases where it was seen.
TEST_F(PanelPointerTest, ACaptureWithTheButtonUpEndsAfterItsGrace) {
  struct Case {
    const char* name;
    bool release_queued;
    std::chrono::nanoseconds grace;
  } cases[] = {{"no release queued", false, 100ms}, {"release queued", true, 2s}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelPointer p = make(PanelInput::Regions);
    p.set_regions({{0, 0, 50, 50}}, t0);
    mouse_at_local(10, 10);
    p.set_shown(true, t0);
    os::appkit::sim::set_pressed_mouse_buttons(1);
    os::appkit::sim::receive_event(button(true, 10, 10));
    if (c.release_queued) os::appkit::sim::receive_event(button(false, 10, 10));
    mouse_at_local(150, 120);  // dragged out of the panel, still captured
    p.observe(t0 + 5ms, true);
    EXPECT_FALSE(ignores);
    os::appkit::sim::set_pressed_mouse_buttons(0);
    const Instant up = t0 + 10ms;
    p.observe(up, true);
    EXPECT_EQ(p.capture_check_at(), up + c.grace);
    mouse_at_local(30, 30);  // moves after it was first seen up
    p.observe(up + c.grace - 1ns, true);
    EXPECT_TRUE(p.captured());
    EXPECT_EQ(p.take_released(), std::nullopt);
    p.observe(up + c.grace, true);
    EXPECT_FALSE(p.captured());
    EXPECT_EQ(p.take_released(), (std::pair{150.0f, 120.0f}));
    EXPECT_EQ(p.take_click(true), std::nullopt) << "the ended capture empties the queue";
  }
}

TEST_F(PanelPointerTest, TheHostsReleaseEndsTheCaptureUnlessAnotherPressIsQueued) {
  PanelPointer p = make(PanelInput::All);
  p.set_shown(true, t0);
  p.set_cursor(cursor::Cursor(cursor::Kind::Pointer), t0);  // the monitors are needed now
  os::appkit::sim::receive_event(button(true, 10, 10));
  os::appkit::sim::receive_event(button(false, 10, 10));
  os::appkit::sim::receive_event(button(true, 12, 10));
  ASSERT_TRUE(p.take_click(true));
  ASSERT_TRUE(p.take_click(false));
  p.pointer_released(t0);
  EXPECT_TRUE(p.captured()) << "a second press is still queued";
  ASSERT_TRUE(p.take_click(true));
  p.pointer_released(t0);
  EXPECT_FALSE(p.captured());
}

// A wanted cursor is dropped as soon as a mouse event finds the pointer where clicks fall
// through or outside the panel.
TEST_F(PanelPointerTest, TheWantedCursorIsDroppedWhereThePanelLetsClicksThrough) {
  struct Case {
    const char* name;
    float x, y;
    bool kept;
  } cases[] = {{"over a region", 10, 10, true},
               {"outside every region", 80, 10, false},
               {"outside the panel", 250, 10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelPointer p = make(PanelInput::Regions);
    p.set_regions({{0, 0, 50, 50}}, t0);
    p.set_shown(true, t0);
    p.set_cursor(cursor::Cursor(cursor::Kind::Pointer), t0);
    mouse_at_local(c.x, c.y);
    os::appkit::NSEvent moved;
    moved.type = EventType::MouseMoved;
    os::appkit::sim::send_global_event(moved);
    EXPECT_EQ(p.cursor().has_value(), c.kept);
  }
}

// Following the pointer: a move to another screen is reported although the pointer is outside
// the panel; a move outside on the same screen is not.
TEST_F(PanelPointerTest, FollowingThePointerReportsAScreenChangeOutsideThePanel) {
  os::appkit::sim::set_screens({{{0, 0, 1440, 900}, 2, 11}, {{1440, 0, 1920, 1080}, 1, 22}});
  PanelPointer p = make(PanelInput::None, true);
  os::appkit::sim::set_mouse_location({700, 100});
  p.set_shown(true, t0);
  EXPECT_EQ(p.screen(), 11u);
  (void)p.take_pending();
  os::appkit::sim::set_mouse_location({720, 110});
  p.observe(t0 + 1ms, true);
  EXPECT_EQ(p.take_pending(), std::nullopt) << "outside the panel on the same screen";
  os::appkit::sim::set_mouse_location({2000, 300});
  p.observe(t0 + 2ms, true);
  EXPECT_EQ(p.screen(), 22u);
  EXPECT_EQ(p.take_pending(), (std::pair{1900.0f, 300.0f}));
}

TEST_F(PanelPointerTest, MonitorsComeOnlyWhenNeededAndAMissingOneReportsFour) {
  struct Case {
    const char* name;
    PanelInput input;
    bool follow;
    int failures;
    bool installed;
    uint8_t code;
  } cases[] = {
      {"none, not following", PanelInput::None, false, 0, false, 1},
      {"all, not following", PanelInput::All, false, 0, false, 1},
      {"regions", PanelInput::Regions, false, 0, true, 1},
      {"following", PanelInput::None, true, 0, true, 1},
      {"regions, one monitor refused", PanelInput::Regions, false, 1, true, 4},
      {"regions, both refused", PanelInput::Regions, false, 2, false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os::sim::reset();
    os::appkit::sim::fail_next_monitors(c.failures);
    PanelPointer p = make(c.input, c.follow);
    EXPECT_FALSE(p.monitors_installed()) << "a hidden panel has none";
    p.set_shown(true, t0);
    EXPECT_EQ(p.monitors_installed(), c.installed);
    EXPECT_EQ(p.global_pointer(), c.code);
    EXPECT_EQ(p.poll_deadline().has_value(), c.input == PanelInput::Regions);
    p.reset_at_hide();
    EXPECT_EQ(os::appkit::sim::local_monitor_count() + os::appkit::sim::global_monitor_count(), 0u);
  }
}

TEST_F(PanelPointerTest, ObservationPollsEveryHundredAndTwentiethOfASecond) {
  PanelPointer p = make(PanelInput::Regions);
  p.set_shown(true, t0);
  lines.clear();
  p.observe(t0, true);
  p.observe(t0 + 8'333'332ns, true);
  EXPECT_EQ(p.poll_deadline(), t0 + 8'333'333ns);
  p.observe(t0 + 8'333'333ns, false);  // not allowed while occluded
  p.observe(t0 + 8'333'333ns, true);
  size_t polls = 0;
  for (const auto& l : lines)
    polls += l.starts_with("overlay-input source=poll ");
  EXPECT_EQ(polls, 2u);
  EXPECT_EQ(p.poll_deadline(), t0 + 2 * 8'333'333ns);
}

}  // namespace
}  // namespace panel_pointer_test
}  // namespace quon::platform
