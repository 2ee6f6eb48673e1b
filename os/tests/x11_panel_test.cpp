// The overlay panel's window on a real X server (a private Xvfb without a window manager), made
// and fed through the window layer as the overlay host does it: without a compositor the window
// is cut to the drawn pixels of its frame; with one (this process owning _NET_WM_CM_S0) it has a
// 32-bit visual that keeps the frame's alpha; while it ignores the mouse, a click on it lands on
// the window below, and taking the pointer again it gets the click without the input focus.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/testing/scoped_env.h"
#include "os/tests/x11_desktop.h"
#include "os/window/sim.h"
#include "os/window/window.h"

namespace {

using namespace std::chrono_literals;
using os::testing::X11Desktop;
namespace win = os::window;

// The panel: 120 x 40 pixels at (100, 100) on the 640 x 480 screen.
constexpr uint32_t kWidth = 120, kHeight = 40;
constexpr int kLeft = 100, kTop = 100;

// A frame holding a pill `width` pixels wide at its left: a rectangle with half-circle ends,
// its edge antialiased by each pixel's distance to the outline, in premultiplied blue.
std::vector<uint8_t> pill(uint32_t width) {
  std::vector<uint8_t> rgba(size_t{kWidth} * kHeight * 4, 0);
  const double r = kHeight / 2.0;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      const double d = std::hypot(px - std::clamp(px, r, width - r), py - r);
      const double a = std::clamp(r - d + 0.5, 0.0, 1.0);
      uint8_t* p = &rgba[(size_t{y} * kWidth + x) * 4];
      p[0] = uint8_t(std::lround(40 * a));
      p[1] = uint8_t(std::lround(90 * a));
      p[2] = uint8_t(std::lround(220 * a));
      p[3] = uint8_t(std::lround(255 * a));
    }
  return rgba;
}

uint8_t alpha_at(const std::vector<uint8_t>& rgba, uint32_t x, uint32_t y) {
  return rgba[(size_t{y} * kWidth + x) * 4 + 3];
}

// The test's own connection to the server, as another client on the desktop.
class Client {
 public:
  explicit Client(const std::string& display) : d(XOpenDisplay(display.c_str())) {}
  ~Client() {
    if (d) XCloseDisplay(d);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // A window over the whole screen that hears presses, mapped before the panel and so below it.
  Window make_below() {
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 640, 480, 0, 0, 0);
    XSelectInput(d, w, ButtonPressMask);
    XMapWindow(d, w);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    return w;
  }
  // Becomes the screen's compositing manager, as far as the selection tells.
  void own_compositor_selection() {
    const Window owner = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, XInternAtom(d, "_NET_WM_CM_S0", False), owner, CurrentTime);
    XSync(d, False);
  }
  // The top-level window with this name; 0 when none.
  Window named(const char* name) const {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
      char* title = nullptr;
      if (XFetchName(d, children[i], &title) && title) {
        if (std::string(title) == name) found = children[i];
        XFree(title);
      }
    }
    if (children) XFree(children);
    return found;
  }
  std::vector<XRectangle> shape(Window w, int kind) const {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(d, w, kind, &count, &ordering);
    std::vector<XRectangle> out(rects, rects + count);
    if (rects) XFree(rects);
    return out;
  }
  int depth(Window w) const {
    XWindowAttributes a{};
    XGetWindowAttributes(d, w, &a);
    return a.depth;
  }
  void click(int x, int y) {
    XTestFakeMotionEvent(d, 0, x, y, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
  }
  // Whether a press reached the window. The server queues an event for this client before it
  // answers the round trip, so what was delivered is here after it.
  bool took_press(Window w) {
    XSync(d, False);
    XEvent e;
    bool took = false;
    while (XCheckTypedWindowEvent(d, w, ButtonPress, &e))
      took = true;
    return took;
  }
  // The ShapeNotify events of the window's bounding shape since the last count.
  int bounding_changes(Window w) {
    XSync(d, False);
    int event_base = 0, error_base = 0;
    XShapeQueryExtension(d, &event_base, &error_base);
    XEvent e;
    int n = 0;
    while (XCheckTypedWindowEvent(d, w, event_base + ShapeNotify, &e))
      n += reinterpret_cast<XShapeEvent&>(e).kind == ShapeBounding;
    return n;
  }
  Window focus() const {
    Window w = 0;
    int revert = 0;
    XGetInputFocus(d, &w, &revert);
    return w;
  }

  Display* d;
};

bool covers(const std::vector<XRectangle>& rects, int x, int y) {
  return std::any_of(rects.begin(), rects.end(), [&](const XRectangle& r) {
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
  });
}

// Pixels of the frame whose place in the bounding shape disagrees with its alpha (alpha >= 128
// is drawn).
int shape_mismatches(const std::vector<XRectangle>& rects, const std::vector<uint8_t>& frame) {
  int wrong = 0;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x)
      wrong += covers(rects, int(x), int(y)) != (alpha_at(frame, x, y) >= 128);
  return wrong;
}

// Runs the window layer's loop on the SDL backend with one panel window made as the overlay host
// makes it, showing the full pill. One step runs per turn of the loop, so that what a step
// changed reaches the X server, as the loop's wait sends it, before the next step looks; a step
// that answers false runs again on the next turn.
class PanelScript : public win::Handler {
 public:
  std::deque<std::function<bool()>> steps;
  std::shared_ptr<win::Window> panel;
  int panel_presses = 0;
  bool timed_out = false;

  void resumed(win::ActiveLoop& loop) override {
    win::WindowAttributes a;
    a.title = "panel";
    a.visible = false;
    a.inner_size = win::Size{kWidth, kHeight};
    a.position = win::PhysicalPosition{kLeft, kTop};
    a.resizable = false;
    a.transparent = true;
    a.decorations = false;
    a.level = win::Level::AlwaysOnTop;
    auto made = loop.create_window(a);
    ASSERT_TRUE(made) << made.error().message();
    panel = *made;
    // Shown, then drawn, as the overlay host orders its panel in and draws the next frame.
    panel->set_visible(true);
    panel->show_frame(kWidth, kHeight, pill(kWidth));
    deadline_ = loop.now() + 20s;
  }
  void window_event(win::ActiveLoop&, win::WindowId id, win::WindowEvent event) override {
    const auto* m = std::get_if<win::event::MouseInput>(&event);
    if (m && m->pressed && panel && id == panel->id()) ++panel_presses;
  }
  void about_to_wait(win::ActiveLoop& loop) override {
    if (!steps.empty() && steps.front()()) steps.pop_front();
    if (steps.empty() || loop.now() > deadline_) {
      timed_out = !steps.empty();
      loop.exit();
      return;
    }
    loop.set_control_flow(win::ControlFlow::wait_until(loop.now() + 2ms));
  }
  void exiting(win::ActiveLoop&) override { panel.reset(); }

  void set_ignores_mouse(bool on) { panel->ns_window()->send("setIgnoresMouseEvents:", {on}); }

 private:
  win::Instant deadline_;
};

void run_loop(PanelScript& script) {
  base::testing::ScopedEnv backend("QUON_WINDOW_BACKEND", "sdl");
  base::testing::ScopedEnv desktop_script("VORLANE_SIM_SCRIPT", std::nullopt);
  {
    auto loop = win::EventLoop::create({});
    ASSERT_TRUE(loop) << loop.error().message();
    loop->run(script);
  }
  win::sim::release_event_loop();
  EXPECT_FALSE(script.timed_out) << script.steps.size() << " steps left";
}

TEST_F(X11Desktop, APanelWithoutACompositorIsCutToTheDrawnPixelsOfItsFrame) {
  Client x(display_);
  ASSERT_TRUE(x.d);
  PanelScript script;
  Window panel = 0;
  const std::vector<uint8_t> full = pill(kWidth), narrow = pill(80);
  script.steps = {
      [&] {
        panel = x.named("panel");
        EXPECT_NE(panel, 0u);
        if (!panel) return true;
        EXPECT_EQ(x.depth(panel), 24);
        const std::vector<XRectangle> rects = x.shape(panel, ShapeBounding);
        EXPECT_EQ(shape_mismatches(rects, full), 0);
        const int right = int(kWidth) - 1, bottom = int(kHeight) - 1;
        for (const auto& [px, py] : {std::pair{0, 0}, {right, 0}, {0, bottom}, {right, bottom}})
          EXPECT_FALSE(covers(rects, px, py)) << "corner " << px << "," << py;
        EXPECT_TRUE(covers(rects, int(kWidth) / 2, int(kHeight) / 2));
        XShapeSelectInput(x.d, panel, ShapeNotifyMask);
        XSync(x.d, False);
        return true;
      },
      [&] {
        // The same pixels again leave the shape alone; a new outline replaces it once.
        script.panel->show_frame(kWidth, kHeight, full);
        script.panel->show_frame(kWidth, kHeight, full);
        EXPECT_EQ(x.bounding_changes(panel), 0);
        script.panel->show_frame(kWidth, kHeight, narrow);
        script.panel->show_frame(kWidth, kHeight, narrow);
        EXPECT_EQ(x.bounding_changes(panel), 1);
        EXPECT_EQ(shape_mismatches(x.shape(panel, ShapeBounding), narrow), 0);
        return true;
      },
  };
  run_loop(script);
}

TEST_F(X11Desktop, WithACompositorThePanelHasA32BitVisualHoldingTheFramesAlpha) {
  Client x(display_);
  ASSERT_TRUE(x.d);
  x.own_compositor_selection();
  PanelScript script;
  const std::vector<uint8_t> full = pill(kWidth);
  script.steps = {[&] {
    const Window panel = x.named("panel");
    EXPECT_NE(panel, 0u);
    if (!panel) return true;
    EXPECT_EQ(x.depth(panel), 32);
    Bool bounding = True, clip = False;
    int bx, by, cx, cy;
    unsigned bw, bh, cw, ch;
    XShapeQueryExtents(x.d, panel, &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy, &cw, &ch);
    EXPECT_FALSE(bounding) << "the compositor, not a shape, hides the transparent pixels";
    // The window's own pixels, as a compositor reads them: the frame's, alpha in the top byte.
    XImage* image = XGetImage(x.d, panel, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    EXPECT_TRUE(image);
    if (!image) return true;
    int wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t px = 0; px < kWidth; ++px) {
        const unsigned long v = XGetPixel(image, int(px), int(y));
        const uint8_t* f = &full[(size_t{y} * kWidth + px) * 4];
        const uint32_t want =
            uint32_t(f[3]) << 24 | uint32_t(f[0]) << 16 | uint32_t(f[1]) << 8 | f[2];
        wrong += uint32_t(v) != want;
      }
    XDestroyImage(image);
    EXPECT_EQ(wrong, 0);
    return true;
  }};
  run_loop(script);
}

// Where a click at the panel lands: on the window below while the panel ignores the mouse,
// else on the panel, which never takes the input focus. A shaped panel has no pixels at its
// transparent corners; a composited one takes the click there too.
TEST_F(X11Desktop, AClickOnAPanelLandsBelowItWhileItIgnoresTheMouse) {
  struct Click {
    const char* name;
    bool ignores;
    int x, y;  // in the panel
    bool shaped_lands_on_panel, composited_lands_on_panel;
  };
  const Click clicks[] = {
      {"ignoring, over the pill", true, 60, 20, false, false},
      {"taking, over the pill", false, 60, 20, true, true},
      {"taking, at a transparent corner", false, 1, 1, false, true},
      {"ignoring again", true, 60, 20, false, false},
  };
  for (const bool composited : {false, true}) {
    SCOPED_TRACE(composited ? "composited" : "shaped");
    if (composited) {
      TearDown();
      SetUp();
    }
    Client x(display_);
    ASSERT_TRUE(x.d);
    if (composited) x.own_compositor_selection();
    const Window below = x.make_below();
    PanelScript script;
    for (const Click& c : clicks) {
      const bool on_panel = composited ? c.composited_lands_on_panel : c.shaped_lands_on_panel;
      auto presses = std::make_shared<int>(0);
      script.steps.push_back([&script, &c] {
        script.set_ignores_mouse(c.ignores);
        return true;
      });
      script.steps.push_back([&script, &x, &c, presses] {
        *presses = script.panel_presses;
        x.click(kLeft + c.x, kTop + c.y);
        return true;
      });
      script.steps.push_back([&script, &x, &c, below, presses, on_panel] {
        if (on_panel && script.panel_presses == *presses) return false;
        EXPECT_EQ(x.took_press(below), !on_panel) << c.name;
        return true;
      });
      if (on_panel)
        script.steps.push_back([&x, &c, below] {
          EXPECT_EQ(x.focus(), below) << c.name << ": the panel took the input focus";
          return true;
        });
    }
    run_loop(script);
  }
}

}  // namespace
