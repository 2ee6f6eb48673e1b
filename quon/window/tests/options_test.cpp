// Window attributes from options, the surface configuration choice, and the geometry and
// title-bar helpers on the simulated desktop.
#include "quon/window/options.h"

#include <gtest/gtest.h>

#include "os/appkit/application.h"
#include "os/appkit/titlebar.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/gpu/builtin.h"
#include "quon/window/testing/sim_window.h"
#include "quon/window/titlebar.h"

namespace quon::window {
namespace {

using window::Size2;
using window::WindowOptions;
using Format = gpu::TextureFormat;
using Alpha = gpu::CompositeAlphaMode;

TEST(WindowAttributes, MinimumSizeFallsBackToDefaultThen420By400BoundedByTheMaximum) {
  struct Case {
    std::optional<Size2> min, max, default_size;
    Size2 want;
  };
  const Case cases[] = {
      {{}, {}, {}, {420, 400}},
      {{}, Size2{300, 300}, {}, {300, 300}},
      {{}, {}, Size2{800, 600}, {800, 600}},
      {Size2{200, 100}, {}, Size2{800, 600}, {200, 100}},
      {Size2{500, 500}, Size2{600, 300}, {}, {500, 300}},
  };
  for (const Case& c : cases) {
    WindowOptions o;
    o.min_inner_size = c.min;
    o.max_inner_size = c.max;
    const auto a = o.attributes("t", c.default_size, true, {640, 480});
    EXPECT_EQ(a.min_inner_size, (os::window::Size{c.want.first, c.want.second}));
  }
}

TEST(WindowAttributes, OptionsMapOntoTheLayersAttributes) {
  WindowOptions o;
  o.inner_size_pixels = {{1000, 700}};
  o.position = {{30, 40}};
  o.borderless = true;
  o.transparent = true;
  o.resizable = false;
  const auto a = o.attributes("Title", std::nullopt, false, {640, 480});
  EXPECT_EQ(a.title, "Title");
  EXPECT_FALSE(a.visible);
  EXPECT_EQ(a.inner_size, (os::window::Size{1000, 700, true}));
  EXPECT_EQ(a.position, (os::window::PhysicalPosition{30, 40}));
  EXPECT_FALSE(a.decorations);
  EXPECT_TRUE(a.transparent);
  EXPECT_FALSE(a.resizable);
  EXPECT_FALSE(a.max_inner_size.has_value());

  const std::pair<uint8_t, os::window::Level> levels[] = {{255, os::window::Level::AlwaysOnBottom},
                                                          {0, os::window::Level::Normal},
                                                          {1, os::window::Level::AlwaysOnTop}};
  for (auto [byte, want] : levels)
    EXPECT_EQ(window::level_of(WindowLevel(byte)), want) << int(byte);
}

TEST(SurfaceConfig, FormatViewFormatsAndAlpha) {
  struct Case {
    std::vector<Format> formats;
    std::vector<Alpha> alphas;
    bool linear;
    Format want;
    std::vector<Format> views;
    std::optional<Alpha> transparent;
  };
  const Case cases[] = {
      {{Format::Bgra8Unorm, Format::Bgra8UnormSrgb},
       {Alpha::Opaque},
       true,
       Format::Bgra8Unorm,
       {},
       {}},
      {{Format::Bgra8Unorm, Format::Bgra8UnormSrgb},
       {Alpha::Opaque},
       false,
       Format::Bgra8UnormSrgb,
       {},
       {}},
      {{Format::Bgra8UnormSrgb},
       {Alpha::Opaque, Alpha::Inherit},
       true,
       Format::Bgra8UnormSrgb,
       {Format::Bgra8Unorm},
       Alpha::Inherit},
      {{Format::Rgba16Float},
       {Alpha::PostMultiplied, Alpha::PreMultiplied},
       true,
       Format::Rgba16Float,
       {},
       Alpha::PreMultiplied},
      {{Format::Rgba16Float, Format::Rgba8UnormSrgb},
       {Alpha::PostMultiplied},
       false,
       Format::Rgba8UnormSrgb,
       {},
       Alpha::PostMultiplied},
  };
  for (const Case& c : cases) {
    gpu::SurfaceCapabilities caps{c.formats,
                                  {gpu::PresentMode::Fifo},
                                  c.alphas,
                                  gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc};
    auto got = surface_config_of(caps, 0, 30, c.linear);
    caps.usages = caps.usages | gpu::TextureUsage::CopyDst;
    auto copying = surface_config_of(caps, 0, 30, c.linear);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->config.format, c.want);
    EXPECT_EQ(got->config.view_formats, c.views);
    EXPECT_EQ(got->transparent_alpha, c.transparent);
    EXPECT_EQ(got->config.width, 1u);
    EXPECT_EQ(got->config.height, 30u);
    EXPECT_EQ(got->config.alpha_mode, c.alphas.front());
    EXPECT_TRUE(gpu::has(got->config.usage, gpu::TextureUsage::CopySrc));
    // Copies back in only where the surface offers them.
    EXPECT_FALSE(gpu::has(got->config.usage, gpu::TextureUsage::CopyDst));
    ASSERT_TRUE(copying);
    EXPECT_TRUE(gpu::has(copying->config.usage, gpu::TextureUsage::CopyDst));
    EXPECT_EQ(got->config.desired_maximum_frame_latency, 2u);
  }
  EXPECT_FALSE(surface_config_of({}, 10, 10, false).has_value());
}

TEST(SurfaceConfig, RefusedConfigurationsNameSizeFormatAndModes) {
  auto instance = gpu::builtin::create_instance({.threads = 1});
  auto surface = instance.create_surface({[](const gpu::Texture&) {}, {}});
  ASSERT_TRUE(surface);
  gpu::SurfaceConfiguration c;  // no device
  c.width = 4;
  c.height = 3;
  c.format = Format::Bgra8UnormSrgb;
  c.alpha_mode = Alpha::PreMultiplied;
  auto r = configure(*surface, c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "a surface configured without a device or with a zero size "
            "(4x3, Bgra8UnormSrgb, PreMultiplied, Fifo)");
}

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    os::window::sim::set_displays({os::window::sim::Display{.size = {2000, 1200}, .scale = 2}});
    loop = std::move(*os::window::EventLoop::create({}));
  }
  void TearDown() override { os::sim::reset(); }
  // Makes a window inside a run of the loop and keeps it.
  std::shared_ptr<os::window::Window> make(os::window::WindowAttributes attrs) {
    return window::testing::make_window(*loop, std::move(attrs));
  }
  std::optional<os::window::EventLoop> loop;
};

TEST_F(DesktopTest, ScreenOriginCountsFromThePrimaryScreensTopLeft) {
  auto w = make({.inner_size = os::window::Size{200, 100}, .position = {{100, 60}}});
  // Content 200 x 100 points at pixel (100, 60): (50, 30) points; a titled window's content
  // sits below its title bar.
  EXPECT_EQ(screen_origin(*w), (std::pair{50.0f, 30.0f + 28.0f}));
  EXPECT_EQ(backing_scale(*w), 2.0f);
}

TEST_F(DesktopTest, ChromeWidthOnlyForFullSizeContentOutsideFullScreen) {
  auto plain = make({});
  EXPECT_EQ(place_chrome(*plain, Size2{12, 14}), 0);
  for (int k = 0; k < 3; ++k) {
    const auto button = os::appkit::standard_window_button(*plain->ns_window(), k);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->frame.x, 12 + 20 * k);
    EXPECT_EQ(button->frame.y, 14);
  }
  auto full = make({.fullsize_content_view = true});
  EXPECT_EQ(place_chrome(*full, Size2{12, 14}), 12 + 40 + 14);
  full->ns_window()->style_mask |= os::appkit::kStyleFullScreen;
  EXPECT_EQ(place_chrome(*full, std::nullopt), 0);
}

TEST_F(DesktopTest, OwnWindowDraggingChangesTheViewClassOnceAndZeroesTheBand) {
  auto titled = make({});
  const auto before = titled->ns_window()->content_view->object_class();
  mac::own_window_dragging(*titled);
  EXPECT_EQ(titled->ns_window()->content_view->object_class(), before);
  EXPECT_EQ(mac::native_titlebar_band(*titled), 0);

  auto custom = make({.fullsize_content_view = true});
  EXPECT_EQ(mac::native_titlebar_band(*custom), 28);
  mac::own_window_dragging(*custom);
  const auto cls = custom->ns_window()->content_view->object_class();
  EXPECT_EQ(cls->name, "QuonDragRegions_QuonContentView");
  EXPECT_FALSE(
      std::any_cast<bool>(custom->ns_window()->content_view->send("mouseDownCanMoveWindow")));
  mac::own_window_dragging(*custom);
  EXPECT_EQ(custom->ns_window()->content_view->object_class(), cls);
  EXPECT_EQ(mac::native_titlebar_band(*custom), 0);
  // A second window reuses the registered class.
  auto other = make({.fullsize_content_view = true});
  mac::own_window_dragging(*other);
  EXPECT_EQ(other->ns_window()->content_view->object_class(), cls);
}

TEST_F(DesktopTest, TitlebarDoubleClickFollowsTheUsersChoice) {
  struct Case {
    std::optional<std::string> action;
    bool minimized, maximized;
  };
  const Case cases[] = {{"None", false, false},
                        {"Minimize", true, false},
                        {"Maximize", false, true},
                        {std::nullopt, false, true}};
  for (const Case& c : cases) {
    auto w = make({});
    os::appkit::set_user_default("AppleActionOnDoubleClick", c.action);
    titlebar_double_click(*w);
    EXPECT_EQ(w->is_minimized(), c.minimized) << c.action.value_or("unset");
    EXPECT_EQ(w->is_maximized(), c.maximized) << c.action.value_or("unset");
  }
}

}  // namespace
}  // namespace quon::window
