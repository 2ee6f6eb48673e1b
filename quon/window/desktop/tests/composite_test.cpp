// Composed desktop frames: windows rendered by their own renderers into their targets, drawn
// over the backdrop with rounded corners and blurred shadows, read back through the ring.
#include "quon/window/desktop/composite.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "os/softgpu/render.h"
#include "os/softgpu/resources.h"
#include "quon/gpu/builtin.h"
#include "quon/gpu/testing/golden.h"
#include "quon/render/offscreen.h"
#include "quon/render/testing/per_fragment.h"
#include "quon/window/desktop/readback.h"
#include "quon/window/desktop/shaders.h"
#include "quon/window/desktop/tests/fake_window.h"

namespace quon::window::desktop {
namespace {

using gpu::testing::Image;
using testing::FakeWindow;

render::Instance box(float x, float y, float w, float h, float radius, std::array<float, 4> fill) {
  render::Instance r;
  r.params = {0, 0, 0, 1};
  r.clip = {-1000000, -1000000, 1000000, 1000000};
  r.rect = {x, y, w, h};
  r.radii = {radius, radius, radius, radius};
  r.fill = fill;
  return r;
}

std::filesystem::path temp_dir() {
  auto dir =
      std::filesystem::path(::testing::TempDir()) /
      ("desktop_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  std::filesystem::create_directories(dir);
  return dir;
}

// A gradient with diagonal bands, so that shadows and edges show against it.
std::filesystem::path write_backdrop(uint32_t w, uint32_t h) {
  std::vector<uint8_t> px(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t{y} * w + x) * 4];
      const bool band = ((x + y) / 16) % 2 == 0;
      p[0] = static_cast<uint8_t>(60 + x * 120 / w);
      p[1] = static_cast<uint8_t>(90 + y * 100 / h + (band ? 20 : 0));
      p[2] = static_cast<uint8_t>(200 - x * 60 / w);
      p[3] = 255;
    }
  }
  auto path = temp_dir() / "backdrop.png";
  EXPECT_TRUE(render::write_png(path, w, h, px));
  return path;
}

struct Gpu {
  gpu::Instance instance = gpu::builtin::create_instance({2});
  gpu::Device device;
  gpu::Queue queue;
  Gpu() {
    auto adapter = instance.request_adapter();
    EXPECT_TRUE(adapter);
    auto pair = adapter->request_device();
    EXPECT_TRUE(pair);
    device = pair->first;
    queue = pair->second;
  }
};

// One output frame, composed and read back the way the run does it.
struct Scene {
  Gpu gpu;
  float scale = 2;
  std::pair<float, float> origin{0, 0};
  uint32_t width = 0, height = 0;
  std::optional<Compositor> compositor;
  std::optional<render::Offscreen> output;
  std::optional<Readback> readback;

  Scene(float points_w, float points_h, const std::filesystem::path& backdrop) {
    width = static_cast<uint32_t>(points_w * scale);
    height = static_cast<uint32_t>(points_h * scale);
    auto c = Compositor::create(gpu.device, gpu.queue, width, height, backdrop);
    EXPECT_TRUE(c) << c.error();
    compositor.emplace(std::move(*c));
    auto o = render::Offscreen::with_format(gpu.device, width, height,
                                            gpu::TextureFormat::Rgba8UnormSrgb);
    EXPECT_TRUE(o);
    output.emplace(std::move(*o));
    readback.emplace(gpu.device, *output);
  }

  Image compose(const Desk& desk, const std::vector<FakeWindow*>& windows, uint64_t index = 0) {
    compositor->begin_frame();
    for (size_t i : desk.order) {
      if (!windows[i]->visible()) continue;
      const FrameInfo info{origin, scale, 0, 0, desk.key == i && desk.focused};
      auto r = compositor->prepare(*windows[i], i, info);
      EXPECT_TRUE(r) << r.error();
    }
    auto encoder = gpu.device.create_command_encoder({"desktop"});
    compositor->encode(*encoder, *output);
    EXPECT_TRUE(readback->make_room().empty());
    readback->copy(*encoder, {index, true, false, false});
    auto cb = encoder->finish();
    EXPECT_TRUE(cb) << cb.error().message();
    gpu::CommandBuffer buffers[] = {*cb};
    EXPECT_TRUE(gpu.queue.submit(buffers));
    readback->submitted();
    auto frames = readback->drain();
    EXPECT_EQ(frames.size(), 1u);
    return {width, height, frames.empty() ? std::vector<uint8_t>{} : frames[0].pixels};
  }
};

void expect_golden(const Image& image, const std::string& name) {
  gpu::testing::expect_golden(
      image, std::string(VORLANE_SOURCE_DIR) + "/quon/window/desktop/tests/goldens", name);
}

std::array<uint8_t, 4> at(const Image& image, uint32_t x, uint32_t y) {
  const uint8_t* p = &image.rgba[(size_t{y} * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// A main window with a title band and a button, and a floating translucent panel placed at
// the bottom right of the display, as the heads-up display places itself.
struct TwoWindows {
  FakeWindow main{"main", {20, 12, 90, 60}};
  FakeWindow hud{"hud", {0, 0, 60, 24}};
  VirtualDesktop desktop{std::nullopt, {{0, 0, 160, 100, 2, 1, true}}};
  std::string placed_line;

  TwoWindows() {
    main.radius_ = 10;
    main.fill_ = {0.86f, 0.87f, 0.9f, 1};
    main.paint_ = {box(0, 0, 180, 26, 0, {0.55f, 0.57f, 0.62f, 1}),
                   box(20, 50, 80, 28, 8, {0.05f, 0.3f, 0.85f, 1}),
                   box(20, 90, 140, 10, 5, {0.4f, 0.42f, 0.46f, 1})};
    hud.floating_ = true;
    hud.radius_ = 12;
    const float a = 0.8f;
    hud.fill_ = {0.02f * a, 0.02f * a, 0.03f * a, a};
    hud.paint_ = {box(14, 16, 16, 16, 8, {0.1f, 0.75f, 0.3f, 1}),
                  box(40, 20, 70, 8, 4, {0.8f, 0.8f, 0.82f, 1})};
    PlacedWindow p{"hud", hud.frame_, std::nullopt, std::nullopt};
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
    const overlay::OverlayRect rect{overlay::OverlayRect::Kind::Aligned, overlay::HAlign::End, true,
                                    8, 10};
    place_window(p, desktop, {overlay::Placement::primary(), rect}, 0, out.get());
    hud.frame_ = p.frame;
    std::rewind(out.get());
    char buf[256] = {};
    placed_line = std::fgets(buf, sizeof buf, out.get()) ? buf : "";
  }
  std::vector<FakeWindow*> list() { return {&main, &hud}; }
  std::vector<DeskWindow*> desk_list() { return {&main, &hud}; }
};

TEST(Composite, TwoWindowsWithTheKeyWindowsLargerShadow) {
  TwoWindows w;
  EXPECT_EQ(w.placed_line,
            "quon-placed {\"display\":1,\"frame\":[90.0,68.0,60.0,24.0],\"t\":0.0,"
            "\"window\":\"hud\"}\n");
  Scene scene(160, 100, write_backdrop(320, 200));
  Desk desk(w.desk_list(), scene.origin, scene.scale, 0);
  // The floating panel starts as key, being top-most; the main window takes it, as on a click.
  desk.front(0, {false, true});
  const Image image = scene.compose(desk, w.list());
  expect_golden(image, "two_windows_key_main");
  EXPECT_EQ(scene.compositor->draw_list().size(), 2u);
  EXPECT_EQ(scene.compositor->draw_list()[0].index, 0u);  // the main window under the panel
}

TEST(Composite, UnfocusedDeskGivesEveryWindowTheSmallShadowAndClipsAtTheEdges) {
  TwoWindows w;
  w.hud.frame_.x = 120;   // half off the right edge
  w.main.frame_.y = -20;  // above the top edge
  Scene scene(160, 100, write_backdrop(320, 200));
  Desk desk(w.desk_list(), scene.origin, scene.scale, 0);
  ASSERT_TRUE(desk.route({ScriptEvent::Kind::Focus, {}, {}, 0, false}, w.desktop, 0, false));
  expect_golden(scene.compose(desk, w.list()), "two_windows_unfocused");
}

TEST(Composite, WindowsSitExactlyAtTheirPlacedFrames) {
  TwoWindows w;
  w.hud.fill_ = {1, 0, 0, 1};
  w.hud.paint_.clear();
  w.hud.radius_ = 0;
  w.hud.shadow_ = false;
  w.main.visible_ = false;
  Scene scene(160, 100, write_backdrop(320, 200));
  Desk desk(w.desk_list(), scene.origin, scene.scale, 0);
  const Image image = scene.compose(desk, w.list());
  const Frame f = w.hud.frame_;  // from the quon-placed line: 90, 68, 60 x 24
  const auto x0 = static_cast<uint32_t>(f.x * scene.scale), y0 = static_cast<uint32_t>(f.y * 2);
  const auto x1 = x0 + static_cast<uint32_t>(f.width * 2),
             y1 = y0 + static_cast<uint32_t>(f.height * 2);
  const std::array<uint8_t, 4> red{255, 0, 0, 255};
  const uint32_t mid_y = (y0 + y1) / 2, mid_x = (x0 + x1) / 2;
  EXPECT_EQ(at(image, x0, mid_y), red);
  EXPECT_EQ(at(image, x1 - 1, mid_y), red);
  EXPECT_EQ(at(image, mid_x, y0), red);
  EXPECT_EQ(at(image, mid_x, y1 - 1), red);
  EXPECT_NE(at(image, x0 - 1, mid_y), red);
  EXPECT_NE(at(image, x1, mid_y), red);
  EXPECT_NE(at(image, mid_x, y0 - 1), red);
  EXPECT_NE(at(image, mid_x, y1), red);
}

TEST(Composite, ClearWindowCastsNoShadowAndHiddenWindowIsNotDrawn) {
  const auto backdrop = write_backdrop(320, 200);
  Scene plain(160, 100, backdrop);
  FakeWindow none{"none", {0, 0, 1, 1}};
  none.visible_ = false;
  Desk empty({&none}, plain.origin, plain.scale, 0);
  const Image bare = plain.compose(empty, {&none});
  EXPECT_TRUE(plain.compositor->draw_list().empty());

  Scene scene(160, 100, backdrop);
  FakeWindow clear{"clear", {30, 20, 80, 50}};
  clear.radius_ = 8;
  clear.fill_ = {0, 0, 0, 0};
  Desk desk({&clear}, scene.origin, scene.scale, 0);
  EXPECT_EQ(scene.compose(desk, {&clear}).rgba, bare.rgba);
}

TEST(Composite, TargetsAreKeptWhileHiddenAndRemadeOnResize) {
  Scene scene(160, 100, write_backdrop(320, 200));
  FakeWindow w{"main", {10, 10, 50, 40}};
  w.fill_ = {0.5f, 0.5f, 0.5f, 1};
  Desk desk({&w}, scene.origin, scene.scale, 0);
  scene.compose(desk, {&w}, 0);
  const gpu::Texture first = scene.compositor->target(0)->texture;
  EXPECT_EQ(scene.compositor->target(0)->width, 100u);
  w.visible_ = false;
  scene.compose(desk, {&w}, 1);
  EXPECT_TRUE(scene.compositor->target(0));
  EXPECT_EQ(w.renders_, 1);
  w.visible_ = true;
  scene.compose(desk, {&w}, 2);
  EXPECT_EQ(scene.compositor->target(0)->texture, first);
  w.frame_.width = 51;
  scene.compose(desk, {&w}, 3);
  EXPECT_NE(scene.compositor->target(0)->texture, first);
  EXPECT_EQ(scene.compositor->target(0)->width, 102u);
}

TEST(Composite, WindowOverTheGpuLimitIsRefusedWithItsSize) {
  Scene scene(16, 10, write_backdrop(32, 20));
  FakeWindow w{"wide", {0, 0, 9000, 10}};
  scene.compositor->begin_frame();
  auto r = scene.compositor->prepare(w, 0, {scene.origin, 2, 0, 0, false});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "--desktop: window wide is 18000x20 pixels, over the GPU's 16384 a side");
}

// The two windows' desk as a test builds it: the main window key, the panel over it.
struct TwoWindowDesk {
  TwoWindows w;
  Scene scene;
  Desk desk{w.desk_list(), scene.origin, scene.scale, 0};
  // An output of `width` x `height` points over the same windows.
  explicit TwoWindowDesk(float width = 160, float height = 100)
      : scene(width, height, write_backdrop(uint32_t(width * 2), uint32_t(height * 2))) {
    desk.front(0, {false, true});
  }
  Image compose(uint64_t index = 0) { return scene.compose(desk, w.list(), index); }
};

// A frame after a change, from a compositor that kept its masks where it could, against the
// frame of a new compositor that makes every mask.
TEST(Composite, KeptShadowMasksGiveTheImageOfMasksMadeAnew) {
  struct Case {
    const char* change;
    std::function<void(TwoWindowDesk&)> apply;
  } cases[] = {
      {"nothing", [](TwoWindowDesk&) {}},
      {"the desk loses focus (the smaller shadow)",
       [](TwoWindowDesk& d) {
         ASSERT_TRUE(
             d.desk.route({ScriptEvent::Kind::Focus, {}, {}, 0, false}, d.w.desktop, 0, false));
       }},
      {"a corner radius", [](TwoWindowDesk& d) { d.w.main.radius_ = 3; }},
      {"the panel draws a fainter frame",
       [](TwoWindowDesk& d) {
         d.w.hud.keep_frame_ = false;
         d.w.hud.fill_ = {0.01f, 0.01f, 0.01f, 0.3f};
         d.w.hud.paint_.clear();
       }},
      {"the panel moves", [](TwoWindowDesk& d) { d.w.hud.frame_.x -= 30; }},
  };
  for (const Case& c : cases) {
    TwoWindowDesk kept;
    kept.compose(0);
    kept.w.main.keep_frame_ = kept.w.hud.keep_frame_ = true;
    c.apply(kept);
    const Image after = kept.compose(1);
    TwoWindowDesk fresh;
    c.apply(fresh);
    EXPECT_TRUE(after.rgba == fresh.compose().rgba) << c.change;
  }
}

// On an output large enough that a window's change covers a part of it, that part drawn
// anew over the last frame gives the frame of a new compositor.
TEST(Composite, FrameWhereSomeWindowsChangedIsTheFrameDrawnWhole) {
  struct Case {
    const char* change;
    std::function<void(TwoWindowDesk&)> apply;
  } cases[] = {
      {"the panel moves", [](TwoWindowDesk& d) { d.w.hud.frame_.x -= 7.5f; }},
      {"the panel moves across the right edge", [](TwoWindowDesk& d) { d.w.hud.frame_.x = 370; }},
      {"the panel moves off the output", [](TwoWindowDesk& d) { d.w.hud.frame_.y = 400; }},
      {"the main window moves under the panel", [](TwoWindowDesk& d) { d.w.main.frame_.x += 30; }},
      {"the main window draws something else",
       [](TwoWindowDesk& d) {
         d.w.main.keep_frame_ = false;
         d.w.main.paint_.push_back(box(60, 40, 50, 20, 4, {0.8f, 0.1f, 0.1f, 1}));
       }},
      {"the panel grows and draws at its new size",
       [](TwoWindowDesk& d) {
         d.w.hud.keep_frame_ = false;
         d.w.hud.frame_.width += 6;
       }},
  };
  for (const Case& c : cases) {
    TwoWindowDesk kept(400, 300);
    kept.compose(0);
    kept.w.main.keep_frame_ = kept.w.hud.keep_frame_ = true;
    kept.compose(1);
    // Twice: the second change is drawn over a frame that was itself drawn in part.
    c.apply(kept);
    kept.compose(2);
    c.apply(kept);
    TwoWindowDesk fresh(400, 300);
    c.apply(fresh);
    c.apply(fresh);
    EXPECT_TRUE(kept.compose(3).rgba == fresh.compose().rgba) << c.change;
  }
}

TEST(Composite, ShadowMasksAreRemadeOnlyWhenOutOfDate) {
  TwoWindowDesk d;
  const Image first = d.compose(0);
  // Blank masks show in a frame composed anew only where they are kept.
  const auto blank = [&] {
    const WindowTarget& t = *d.scene.compositor->target(0);
    os::softgpu::Texture* mask = gpu::builtin::soft_texture(t.a.texture);
    for (uint32_t y = 0; y < t.mask_height; ++y)
      for (uint32_t x = 0; x < t.mask_width; ++x)
        mask->store(0, x, y, 0, {});
  };
  d.w.main.keep_frame_ = d.w.hud.keep_frame_ = true;
  blank();
  // Nothing changed: the frame is the last one again, whatever the masks now hold.
  EXPECT_TRUE(d.compose(1).rgba == first.rgba);
  // The panel moves: the main window's kept masks are drawn, blank.
  d.w.hud.frame_.x -= 10;
  TwoWindowDesk moved;
  moved.w.hud.frame_.x -= 10;
  const Image fresh = moved.compose();
  EXPECT_FALSE(d.compose(2).rgba == fresh.rgba);
  d.w.main.keep_frame_ = false;
  EXPECT_TRUE(d.compose(3).rgba == fresh.rgba);
}

// A frame whose windows, records and textures are the last frame's is that frame copied; any
// of them changing composes it anew.
TEST(Composite, StillFrameIsTheLastFrameUntilAWindowChanges) {
  TwoWindowDesk d;
  d.compose(0);
  d.w.main.keep_frame_ = d.w.hud.keep_frame_ = true;
  const Image still = d.compose(1);
  // Drawn over by something else meanwhile, the output gets the last frame back.
  os::softgpu::Texture* out = gpu::builtin::soft_texture(d.scene.output->texture);
  for (uint32_t y = 0; y < d.scene.height; ++y)
    for (uint32_t x = 0; x < d.scene.width; ++x)
      out->store(0, x, y, 0, {1, 0, 0, 1});
  EXPECT_TRUE(d.compose(2).rgba == still.rgba);
  struct Case {
    const char* change;
    std::function<void(TwoWindowDesk&)> apply;
  } cases[] = {
      {"the panel draws something else",
       [](TwoWindowDesk& t) {
         t.w.hud.keep_frame_ = false;
         t.w.hud.fill_ = {0.3f, 0.1f, 0.1f, 1};
       }},
      {"the panel is hidden", [](TwoWindowDesk& t) { t.w.hud.visible_ = false; }},
      {"the main window's corners", [](TwoWindowDesk& t) { t.w.main.radius_ = 4; }},
      {"the panel loses its shadow", [](TwoWindowDesk& t) { t.w.hud.shadow_ = false; }},
  };
  for (const Case& c : cases) {
    TwoWindowDesk kept;
    kept.compose(0);
    kept.w.main.keep_frame_ = kept.w.hud.keep_frame_ = true;
    kept.compose(1);
    c.apply(kept);
    TwoWindowDesk fresh;
    c.apply(fresh);
    EXPECT_TRUE(kept.compose(2).rgba == fresh.compose().rgba) << c.change;
  }
}

// The composed frame and, since its 8-bit texels may hide a mask's small differences, the
// half-float bytes of both windows' masks after each blur pass.
TEST(Composite, SpanPortsDrawTheBytesOfTheFragmentPorts) {
  register_ports();
  struct Case {
    const char* change;
    std::function<void(TwoWindowDesk&)> apply;
  } cases[] = {
      {"none", [](TwoWindowDesk&) {}},
      {"the desk loses focus",
       [](TwoWindowDesk& d) {
         EXPECT_TRUE(
             d.desk.route({ScriptEvent::Kind::Focus, {}, {}, 0, false}, d.w.desktop, 0, false));
       }},
      {"the main window moves by a point and a quarter",
       [](TwoWindowDesk& d) {
         d.w.main.frame_.x += 1.25f;
         d.w.main.frame_.y -= 1;
       }},
      {"the panel moves past the right edge", [](TwoWindowDesk& d) { d.w.hud.frame_.x = 130; }},
      {"the main window grows", [](TwoWindowDesk& d) { d.w.main.frame_.width += 7.5f; }},
      {"the panel is hidden", [](TwoWindowDesk& d) { d.w.hud.visible_ = false; }},
      {"the main window draws narrow bands of greys and colours",
       [](TwoWindowDesk& d) {
         for (int i = 0; i < 24; ++i) {
           const float v = float(i) / 23;
           d.w.main.paint_.push_back(
               box(float(3 * i + 5), 30, 3, 40, 0,
                   i % 2 ? std::array{v, v, v, 1.0f} : std::array{v, 1 - v, 0.5f * v, 1.0f}));
         }
       }},
  };
  const auto frames = [](const Case& c) {
    TwoWindowDesk d;
    c.apply(d);
    std::vector<uint8_t> bytes = d.compose().rgba;
    for (size_t i : {0, 1}) {
      if (!d.scene.compositor->target(i)) continue;
      const WindowTarget& t = *d.scene.compositor->target(i);
      for (const gpu::Texture& mask : {t.a.texture, t.b.texture}) {
        const auto* texels =
            reinterpret_cast<const uint8_t*>(gpu::builtin::soft_texture(mask)->texel(0, 0, 0, 0));
        bytes.insert(bytes.end(), texels, texels + size_t{t.mask_width} * t.mask_height * 2);
      }
    }
    return bytes;
  };
  for (const Case& c : cases) {
    const auto spans = frames(c);
    render::testing::PerFragmentOnly only(kDesktopWgsl, {"fs_backdrop", "fs_window", "fs_mask",
                                                         "fs_blur_x", "fs_blur_y", "fs_shadow"});
    ASSERT_EQ(only.spans(), 6u);
    EXPECT_TRUE(frames(c) == spans) << c.change;
  }
}

namespace sg = os::softgpu;

// One draw of `vertices` vertices of the module's `vertex` and `fragment` entries with the
// record `w`, `tex` bound with the shadow sampler, into an rgba32float target of the record's
// output size, unblended: the fragments' colours as they leave the port.
std::vector<uint8_t> draw_port(const char* vertex, const char* fragment, const W& w,
                               const sg::View& tex, uint32_t vertices = 6) {
  const auto port = [&](const char* name) {
    return *sg::find_entry(sg::module_identity(kDesktopWgsl), name);
  };
  const auto width = static_cast<uint32_t>(w.out_size[0]),
             height = static_cast<uint32_t>(w.out_size[1]);
  auto pipeline = std::make_shared<sg::RenderPipelineState>();
  pipeline->vertex = std::get<sg::VertexEntry>(port(vertex));
  pipeline->fragment = std::get<sg::FragmentEntry>(port(fragment));
  pipeline->targets = {{sg::Format::Rgba32Float, std::nullopt, sg::kWriteAll}};
  auto uniform = std::make_shared<sg::Buffer>(sizeof w);
  std::memcpy(uniform->bytes().data(), &w, sizeof w);
  auto state = std::make_shared<sg::DrawState>();
  state->pipeline = pipeline;
  state->bindings.set(0, 0, sg::BufferBinding{uniform, 0, sizeof w});
  state->bindings.set(0, 1, tex);
  sg::SamplerState sampler;
  sampler.mag_filter = sampler.min_filter = sg::Filter::Linear;
  state->bindings.set(0, 2, sampler);
  state->viewport = {0, 0, float(width), float(height), 0, 1};
  state->scissor = {0, 0, width, height};
  auto target =
      std::make_shared<sg::Texture>(sg::Format::Rgba32Float, sg::Extent3d{width, height, 1}, 1);
  sg::RenderPass pass;
  pass.attachments = {
      {sg::View{target, sg::Format::Rgba32Float}, sg::LoadOp::Clear, sg::StoreOp::Store, {}}};
  pass.draws = {{state, false, vertices}};
  sg::WorkerPool pool(1);
  sg::run_render_pass(pass, pool);
  const auto* texels = reinterpret_cast<const uint8_t*>(target->texel(0, 0, 0, 0));
  return std::vector<uint8_t>(texels, texels + size_t{width} * height * 16);
}

// The window's span port over texels of every kind (flat runs, neutral runs, mixed runs,
// alphas below 1) gives the colours of its fragment port, through either view and wherever
// the record puts the window: on the pixel grid or off it, partly outside the target, with
// corners of every size.
TEST(SpanPorts, WindowColoursAreTheFragmentPortsColours) {
  register_ports();
  constexpr uint32_t kW = 61, kH = 23;
  auto texture =
      std::make_shared<sg::Texture>(sg::Format::Rgba8UnormSrgb, sg::Extent3d{kW, kH, 1}, 1);
  uint32_t seed = 9;
  for (uint32_t y = 0; y < kH; ++y) {
    for (uint32_t x = 0; x < kW; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const auto random = static_cast<uint8_t>(seed >> 24);
      uint8_t t[4];
      switch ((x / 11 + y) % 4) {
        case 0:  // a flat run
          t[0] = 40, t[1] = 200, t[2] = 90, t[3] = 255;
          break;
        case 1:  // neutral
          t[0] = t[1] = t[2] = random, t[3] = 255;
          break;
        case 2:  // red and green alike, blue apart, alpha below 1
          t[0] = t[1] = random, t[2] = static_cast<uint8_t>(random ^ 0x5a), t[3] = 200;
          break;
        default:
          t[0] = random, t[1] = static_cast<uint8_t>(seed >> 16),
          t[2] = static_cast<uint8_t>(seed >> 8), t[3] = static_cast<uint8_t>(seed);
      }
      std::memcpy(texture->texel(0, x, y, 0), t, 4);
    }
  }
  struct Case {
    const char* what;
    float x, y, radius;
  } cases[] = {
      {"on the grid", 10, 5, 6},         {"off the grid", 10.5f, 5.25f, 6},
      {"past the top left", -13, -4, 6}, {"past the bottom right", 50, 20, 3},
      {"square corners", 7, 9, 0},       {"a radius over half the height", 12, 3, 40},
  };
  for (const Case& c : cases) {
    for (sg::Format view : {sg::Format::Rgba8UnormSrgb, sg::Format::Rgba8Unorm}) {
      W w;
      w.origin = {c.x, c.y};
      w.size = {float(kW), float(kH)};
      w.out_size = {96, 40};
      w.radius = c.radius;
      const sg::View tex{texture, view};
      const auto spans = draw_port("vs_window", "fs_window", w, tex);
      render::testing::PerFragmentOnly only(kDesktopWgsl, {"fs_window"});
      ASSERT_EQ(only.spans(), 1u);
      EXPECT_TRUE(draw_port("vs_window", "fs_window", w, tex) == spans)
          << c.what << (view == sg::Format::Rgba8Unorm ? " (plain view)" : "");
    }
  }
}

// The mask's span port gives the sums of its fragment port over a window whose alphas are
// opaque in places, zero in others and anything between elsewhere, for records of the usual
// kind (with corners of any size) and others: a size that is not the texture's, a pad off
// the pixel grid.
TEST(SpanPorts, MaskSumsAreTheFragmentPortsSums) {
  register_ports();
  constexpr uint32_t kW = 150, kH = 61;
  auto texture =
      std::make_shared<sg::Texture>(sg::Format::Rgba8UnormSrgb, sg::Extent3d{kW, kH, 1}, 1);
  uint32_t seed = 11;
  for (uint32_t y = 0; y < kH; ++y) {
    for (uint32_t x = 0; x < kW; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const uint32_t band = (x / 37 + y / 13) % 3;
      const auto alpha = static_cast<uint8_t>(band == 0 ? 255 : band == 1 ? 0 : seed >> 24);
      const uint8_t t[4] = {static_cast<uint8_t>(seed >> 8), static_cast<uint8_t>(seed >> 16), 90,
                            alpha};
      std::memcpy(texture->texel(0, x, y, 0), t, 4);
    }
  }
  struct Case {
    const char* what;
    float radius, pad, width;
  } cases[] = {
      {"the usual record", 10, 24, kW},
      {"square corners", 0, 24, kW},
      {"corners over half the height", 40, 24, kW},
      {"a size that is not the texture's", 10, 24, kW - 3},
      {"a pad between pixels", 10, 24.5f, kW},
  };
  for (const Case& c : cases) {
    W w;
    w.size = {c.width, float(kH)};
    w.radius = c.radius;
    w.pad = c.pad;
    w.out_size = {std::ceil(kW / kDown) + 2 * std::ceil(c.pad / kDown),
                  std::ceil(kH / kDown) + 2 * std::ceil(c.pad / kDown)};
    const sg::View tex{texture, sg::Format::Rgba8UnormSrgb};
    const auto spans = draw_port("vs_full", "fs_mask", w, tex, 3);
    render::testing::PerFragmentOnly only(kDesktopWgsl, {"fs_mask"});
    ASSERT_EQ(only.spans(), 1u);
    EXPECT_TRUE(draw_port("vs_full", "fs_mask", w, tex, 3) == spans) << c.what;
  }
}

// The shadow's span port gives the alphas of its fragment port over a mask of ordinary halves
// and over one that also holds special halves (NaNs, infinities, subnormals, signed zeros),
// for shadows whose offset is whole or half a pixel and whose quad reaches past the target.
TEST(SpanPorts, ShadowAlphasAreTheFragmentPortsAlphas) {
  register_ports();
  constexpr uint32_t kW = 37, kH = 19;
  const uint16_t specials[] = {0x7e01, 0xfd55, 0x7c01, 0x7c00, 0xfc00, 0x0001,
                               0x83ff, 0x7bff, 0x8000, 0x0000, 0x3c00, 0x3555};
  struct Case {
    const char* what;
    bool special;
    float x, y, offset;
  } cases[] = {
      {"ordinary halves", false, 20, 12, 7},
      {"special halves", true, 20, 12, 7},
      {"half a pixel's offset", false, 20, 12, 17.5f},
      {"past the target's edges", false, -30, -20, 7},
  };
  for (const Case& c : cases) {
    auto mask = std::make_shared<sg::Texture>(sg::Format::R16Float, sg::Extent3d{kW, kH, 1}, 1);
    uint32_t seed = 3;
    for (uint32_t y = 0; y < kH; ++y) {
      for (uint32_t x = 0; x < kW; ++x) {
        seed = seed * 1664525u + 1013904223u;
        uint16_t h = static_cast<uint16_t>(0x2000 + (seed >> 16) % 0x1c00);
        if (c.special && (seed >> 8) % 40 == 0) h = specials[(seed >> 4) % std::size(specials)];
        std::memcpy(mask->texel(0, x, y, 0), &h, 2);
      }
    }
    W w;
    w.origin = {c.x, c.y};
    w.pad = 16;
    w.size = {kW * kDown - 2 * w.pad, kH * kDown - 2 * w.pad};
    w.out_size = {150, 90};
    w.shadow_offset = {0, c.offset};
    w.mask_size = {float(kW), float(kH)};
    w.opacity = 0.5f;
    const sg::View tex{mask, sg::Format::R16Float};
    const auto spans = draw_port("vs_shadow", "fs_shadow", w, tex);
    render::testing::PerFragmentOnly only(kDesktopWgsl, {"fs_shadow"});
    ASSERT_EQ(only.spans(), 1u);
    EXPECT_TRUE(draw_port("vs_shadow", "fs_shadow", w, tex) == spans) << c.what;
  }
}

// The blur passes over a half-float mask that holds every kind of half (NaN with payloads of
// both signs, infinities, subnormals, the largest half, signed zeros) draw the bytes of their
// fragment ports, for a sigma whose taps reach past the mask's edges and one whose taps stay
// inside a row; eight pixels share a lane block wherever their taps lie inside.
TEST(Composite, BlurSpansTakeEveryHalfAsTheFragmentPortsDo) {
  namespace sg = os::softgpu;
  register_ports();
  constexpr uint32_t kW = 61, kH = 23;
  const uint16_t specials[] = {0x7e01, 0xfd55, 0x7c01, 0x7c00, 0xfc00, 0x0001,
                               0x83ff, 0x7bff, 0x8000, 0x0000, 0x3c00, 0x3555};
  auto source = std::make_shared<sg::Texture>(sg::Format::R16Float, sg::Extent3d{kW, kH, 1}, 1);
  uint32_t seed = 5;
  for (uint32_t y = 0; y < kH; ++y) {
    for (uint32_t x = 0; x < kW; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // Mostly values in [0, 1]; one texel in 40 special, at places that move along the rows.
      uint16_t h = static_cast<uint16_t>(0x2000 + (seed >> 16) % 0x1c00);
      if ((seed >> 8) % 40 == 0) h = specials[(seed >> 4) % std::size(specials)];
      std::memcpy(source->texel(0, x, y, 0), &h, 2);
    }
  }
  const auto run = [&](const char* entry, float sigma) {
    const auto port = [&](const char* name) {
      return *sg::find_entry(sg::module_identity(kDesktopWgsl), name);
    };
    auto pipeline = std::make_shared<sg::RenderPipelineState>();
    pipeline->vertex = std::get<sg::VertexEntry>(port("vs_full"));
    pipeline->fragment = std::get<sg::FragmentEntry>(port(entry));
    pipeline->targets = {{sg::Format::R16Float, std::nullopt, sg::kWriteAll}};
    W w;
    w.sigma = sigma;
    auto uniform = std::make_shared<sg::Buffer>(sizeof w);
    std::memcpy(uniform->bytes().data(), &w, sizeof w);
    auto state = std::make_shared<sg::DrawState>();
    state->pipeline = pipeline;
    state->bindings.set(0, 0, sg::BufferBinding{uniform, 0, sizeof w});
    state->bindings.set(0, 1, sg::View{source, sg::Format::R16Float});
    state->viewport = {0, 0, float(kW), float(kH), 0, 1};
    state->scissor = {0, 0, kW, kH};
    auto target = std::make_shared<sg::Texture>(sg::Format::R16Float, sg::Extent3d{kW, kH, 1}, 1);
    sg::RenderPass pass;
    pass.attachments = {
        {sg::View{target, sg::Format::R16Float}, sg::LoadOp::Clear, sg::StoreOp::Store, {}}};
    pass.draws = {{state, false, 3}};
    sg::WorkerPool pool(1);
    sg::run_render_pass(pass, pool);
    const auto* texels = reinterpret_cast<const uint8_t*>(target->texel(0, 0, 0, 0));
    return std::vector<uint8_t>(texels, texels + size_t{kW} * kH * 2);
  };
  for (const char* entry : {"fs_blur_x", "fs_blur_y"}) {
    for (float sigma : {1.0f, 7.0f}) {
      const auto spans = run(entry, sigma);
      render::testing::PerFragmentOnly only(kDesktopWgsl, {entry});
      ASSERT_EQ(only.spans(), 1u);
      EXPECT_TRUE(run(entry, sigma) == spans) << entry << " sigma " << sigma;
    }
  }
}

// fs_window registered without its opaque claim while this lives.
class WithoutWindowClaim {
 public:
  WithoutWindowClaim() {
    namespace sg = os::softgpu;
    register_ports();
    kept_ = std::get<sg::FragmentEntry>(
        *sg::find_entry(sg::module_identity(kDesktopWgsl), "fs_window"));
    sg::FragmentEntry bare = kept_;
    bare.opaque = nullptr;
    sg::register_entry(kDesktopWgsl, "fs_window", bare);
  }
  ~WithoutWindowClaim() { os::softgpu::register_entry(kDesktopWgsl, "fs_window", kept_); }
  WithoutWindowClaim(const WithoutWindowClaim&) = delete;
  WithoutWindowClaim& operator=(const WithoutWindowClaim&) = delete;

 private:
  os::softgpu::FragmentEntry kept_;
};

// The claim of a window of 40 x 30 texels at (100, 50), corner radius 6, fully opaque but for
// the texel a case makes translucent.
TEST(WindowClaim, ClaimsTheCrossInsideTheCornersWhereEveryTexelIsOpaque) {
  namespace sg = os::softgpu;
  using Rect = sg::PixelRect;
  struct Case {
    const char* what;
    std::optional<std::pair<uint32_t, uint32_t>> translucent;
    float origin_x, radius;
    std::vector<Rect> claim;
  } cases[] = {
      {"all opaque", {}, 100, 6, {{108, 52, 131, 77}, {102, 58, 137, 71}}},
      {"a corner texel", {{0, 0}}, 100, 6, {{108, 52, 131, 77}, {102, 58, 137, 71}}},
      {"an edge texel", {{1, 15}}, 100, 6, {{108, 52, 131, 77}, {102, 58, 137, 71}}},
      {"the middle", {{20, 15}}, 100, 6, {}},
      {"the cross's top band", {{8, 2}}, 100, 6, {}},
      {"the cross's side", {{37, 20}}, 100, 6, {}},
      {"beside the top band", {{7, 2}}, 100, 6, {{108, 52, 131, 77}, {102, 58, 137, 71}}},
      {"a radius over half the height", {}, 100, 100, {{117, 52, 122, 77}}},
      {"an origin between pixels", {}, 100.5f, 6, {}},
      {"no radius", {}, 100, 0, {{102, 52, 137, 77}, {102, 52, 137, 77}}},
  };
  for (const Case& c : cases) {
    W w;
    w.origin = {c.origin_x, 50};
    w.size = {40, 30};
    w.out_size = {400, 300};
    w.radius = c.radius;
    auto uniform = std::make_shared<sg::Buffer>(sizeof w);
    std::memcpy(uniform->bytes().data(), &w, sizeof w);
    auto texture =
        std::make_shared<sg::Texture>(sg::Format::Rgba8UnormSrgb, sg::Extent3d{40, 30, 1}, 1);
    for (uint32_t y = 0; y < 30; ++y)
      for (uint32_t x = 0; x < 40; ++x)
        texture->store(0, x, y, 0, {0.5f, 0.5f, 0.5f, 1});
    if (c.translucent)
      texture->store(0, c.translucent->first, c.translucent->second, 0, {0.5f, 0.5f, 0.5f, 0.99f});
    sg::Bindings b;
    b.set(0, 0, sg::BufferBinding{uniform, 0, sizeof w});
    b.set(0, 1, sg::View{texture, sg::Format::Rgba8UnormSrgb});
    register_ports();
    auto entry = std::get<sg::FragmentEntry>(
        *sg::find_entry(sg::module_identity(kDesktopWgsl), "fs_window"));
    ASSERT_TRUE(entry.opaque);
    sg::OpaqueClaim claim;
    entry.opaque(b, {nullptr, 0, 0, 400, 300}, claim);
    ASSERT_EQ(size_t(claim.count), c.claim.size()) << c.what;
    EXPECT_FALSE(claim.solid) << c.what;
    for (size_t i = 0; i < c.claim.size(); ++i) {
      const Rect &got = claim.rects[i], &want = c.claim[i];
      EXPECT_TRUE(got.x0 == want.x0 && got.y0 == want.y0 && got.x1 == want.x1 && got.y1 == want.y1)
          << c.what << " rect " << i << ": " << got.x0 << "," << got.y0 << " " << got.x1 << ","
          << got.y1;
    }
  }
}

// The windows' claims hide the shadows and backdrop below them without changing a byte.
TEST(WindowClaim, FramesAreTheFramesDrawnWithoutIt) {
  struct Case {
    const char* what;
    std::function<void(TwoWindowDesk&)> apply;
  } cases[] = {
      {"the two windows", [](TwoWindowDesk&) {}},
      {"the main window above the top edge and the panel past the right",
       [](TwoWindowDesk& d) {
         d.w.main.frame_.y = -20;
         d.w.hud.frame_.x = 120;
       }},
      {"a translucent box inside the main window",
       [](TwoWindowDesk& d) {
         d.w.main.paint_.push_back(box(60, 40, 20, 20, 0, {0, 0, 0.2f, 0.2f}));
       }},
      {"square corners", [](TwoWindowDesk& d) { d.w.main.radius_ = 0; }},
  };
  for (const Case& c : cases) {
    TwoWindowDesk claimed;
    c.apply(claimed);
    const Image with = claimed.compose();
    WithoutWindowClaim bare;
    TwoWindowDesk plain;
    c.apply(plain);
    EXPECT_TRUE(with.rgba == plain.compose().rgba) << c.what;
  }
}

TEST(MaskGeometry, CoversThreeDeviationsOfTheLargestShadow) {
  struct Case {
    float scale;
    uint32_t w, h;
    MaskGeometry g;
  } cases[] = {
      {2, 180, 120, {21, 84, 45 + 42, 30 + 42}},
      {1, 181, 1, {11, 44, 46 + 22, 1 + 22}},
      {1.5f, 4, 5, {16, 64, 1 + 32, 2 + 32}},
  };
  for (const auto& c : cases) {
    const MaskGeometry g = mask_geometry(c.scale, c.w, c.h);
    EXPECT_EQ(g.margin, c.g.margin) << c.scale;
    EXPECT_EQ(g.pad, c.g.pad) << c.scale;
    EXPECT_EQ(g.width, c.g.width) << c.scale;
    EXPECT_EQ(g.height, c.g.height) << c.scale;
  }
}

}  // namespace
}  // namespace quon::window::desktop
