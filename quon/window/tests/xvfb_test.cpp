// A real window under Xvfb through the SDL2 backend: a test view of rounded boxes and text
// opens, and a screenshot of the window taken with xwd equals, pixel for pixel, the frame the
// renderer draws offscreen from the same paint list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "os/sim/sim.h"
#include "quon/gpu/testing/golden.h"
#include "quon/render/testing/fixture.h"
#include "quon/runtime/paint/paint_helpers.h"
#include "quon/text/text_system.h"
#include "quon/window/host.h"
#include "quon/window/testing/host_record.h"
#include "quon/window/testing/xvfb.h"

namespace quon::window {
namespace {

using namespace std::chrono_literals;
using Instance = display::Instance;
using gpu::testing::Image;
using testing::find_program;
using testing::read_xwd;
using testing::run_program;
using testing::Xvfb;

Instance rounded(std::array<float, 4> rect, float radius, std::array<float, 4> colour) {
  Instance r;
  r.rect = rect;
  r.radii = {radius, radius, radius, radius};
  r.fill = colour;
  r.params = {0, 0, 1, 0};  // one pixel of edge softness
  r.clip = display::kNoClip;
  return r;
}

// The test view: three rounded boxes and a line of text in the built-in face.
class TestView : public testing::HostRecord {
 public:
  explicit TestView(std::shared_ptr<text::TextSystem> t) : text(std::move(t)) {
    root_fill = std::array<float, 4>{0.96f, 0.95f, 0.92f, 1};
  }
  void turn(std::optional<double>) override {
    paint.clear();
    paint.push_back(rounded({16, 16, 140, 90}, 18, {0.85f, 0.25f, 0.2f, 1}));
    paint.push_back(rounded({170, 16, 134, 90}, 45, {0.15f, 0.45f, 0.85f, 1}));
    paint.push_back(rounded({16, 120, 288, 64}, 10, {0.1f, 0.1f, 0.12f, 0.9f}));
    text::Font font;
    font.family = "Inter";
    font.size = 22;
    auto layout = text->layout_live("Vorlane windows", font, window_state.scale);
    std::vector<text::GlyphQuad> quads;
    text->glyphs_for_layout(*layout, 32, 136, quads);
    for (const auto& q : quads)
      if (auto g = runtime::paint::paint_helpers::glyph_or_image(q, nullptr, {1, 1, 1, 1},
                                                                 display::kNoClip, {}))
        paint.push_back(*g);
    last_paint = paint;
  }
  text::Atlas& glyphs() override { return text->atlas(); }
  media::ImagePages& images() override { return no_images; }

  std::shared_ptr<text::TextSystem> text;
  std::shared_ptr<std::vector<Instance>> kept = std::make_shared<std::vector<Instance>>();
  std::vector<Instance>& last_paint = *kept;
  media::ImagePages no_images;
};

// Draws the paint list offscreen with a renderer of its own and reads it back as RGBA.
Image render_offscreen(const std::vector<Instance>& paint, text::Atlas& atlas, uint32_t w,
                       uint32_t h, gpu::TextureFormat format, std::array<float, 4> clear) {
  render::testing::RenderContext context(format);
  atlas.invalidate();  // the window's renderer already took the pages
  Image out =
      context.render(paint, w, h, gpu::Color{clear[0], clear[1], clear[2], clear[3]}, &atlas);
  for (size_t at = 3; at < out.rgba.size(); at += 4)
    out.rgba[at] = 255;  // the screen has no alpha
  return out;
}

TEST(XvfbWindow, AScreenshotOfTheWindowEqualsTheOffscreenFrame) {
  auto xvfb = Xvfb::start();
  ASSERT_TRUE(xvfb) << xvfb.error();
  const auto xwd = find_program("xwd");
  ASSERT_TRUE(xwd) << "xwd is not installed (Debian package x11-apps)";
  os::sim::reset();
  ::setenv("DISPLAY", (*xvfb)->display().c_str(), 1);
  ::setenv("QUON_WINDOW_BACKEND", "sdl", 1);
  auto loop = os::window::EventLoop::create({});
  ::unsetenv("QUON_WINDOW_BACKEND");
  ASSERT_TRUE(loop) << loop.error().message();

  auto text =
      std::make_shared<text::TextSystem>(std::span<const text::FontFile>{}, "Inter", "Inter",
                                         text::TextSystemOptions{.system_fallback = false});
  const std::string shot = std::string(VORLANE_BINARY_DIR) + "/xvfb_window.xwd";
  std::filesystem::remove(shot);
  std::shared_ptr<std::vector<Instance>> painted;
  std::array<float, 4> clear{};
  gpu::TextureFormat format{};
  int captures = 0;
  WindowSettings settings;
  settings.key = "main";
  settings.requested_inner_size = {320, 200};
  settings.options.min_inner_size = window::Size2{320, 200};
  settings.options.position = {{40, 30}};
  settings.options.borderless = true;
  settings.keeps_running = false;
  WindowHost* host = nullptr;
  settings.frame_tap = [&](const FrameEvent& e) {
    if (e.kind != FrameEvent::Kind::Presented || captures++) return;
    clear = host->runtime().clear_color();
    format = host->win()->config.format;
    EXPECT_EQ(run_program({*xwd, "-root", "-silent", "-display", (*xvfb)->display(), "-out", shot}),
              0);
  };
  window::Setup setup = [&](os::window::ActiveLoop&, const std::vector<os::window::Monitor>&) {
    AnyWindowSpec any;
    any.key = "main";
    any.make = [&](const LoopContext& cx, bool, size_t slot) -> std::unique_ptr<AnyHost> {
      auto view = std::make_unique<TestView>(text);
      painted = view->kept;
      auto h = std::make_unique<WindowHost>(settings, std::move(view), cx, slot,
                                            std::make_shared<SharedState>(), WindowHandle("main"));
      host = h.get();
      return h;
    };
    return std::vector{any};
  };
  Windows windows(setup, std::nullopt, loop->proxy());
  loop->run(windows);
  ASSERT_GE(captures, 1);
  ASSERT_FALSE(painted->empty());

  auto screen = read_xwd(shot, 40, 30, 320, 200);
  ASSERT_TRUE(screen) << screen.error();
  const Image offscreen = render_offscreen(*painted, text->atlas(), 320, 200, format, clear);
  gpu::testing::expect_golden(
      offscreen, std::string(VORLANE_SOURCE_DIR) + "/quon/window/tests/goldens", "test_view");
  ASSERT_EQ(screen->rgba.size(), offscreen.rgba.size());
  size_t differing = 0;
  for (size_t i = 0; i < offscreen.rgba.size(); ++i)
    differing += screen->rgba[i] != offscreen.rgba[i];
  EXPECT_EQ(differing, 0u) << "bytes differ between the screenshot and the offscreen frame";
  if (differing)
    gpu::testing::write_png(std::string(VORLANE_BINARY_DIR) + "/xvfb_window.png", *screen);
}

}  // namespace
}  // namespace quon::window
