// One composed 1440 x 900 desktop frame on the soft GPU (backdrop, two windows with their
// shadow masks blurred and drawn): a still frame; frames where the panel moves (the part it
// covers drawn anew) or the main window moves (the whole frame drawn anew), masks kept; and
// frames whose masks are made every frame; against its peers in the same run: the backdrop
// alone, and the floor of a frame drawn whole: the same copies and the pixels the frame
// shades (each window and the part of its shadow it does not hide) blended by the soft GPU
// with the simplest shader, a flat colour. Window contents are drawn once; the frames measure
// composition only.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <mutex>

#include "os/softgpu/shader.h"
#include "quon/gpu/builtin.h"
#include "quon/render/offscreen.h"
#include "quon/render/span_port.h"
#include "quon/window/desktop/composite.h"

namespace quon::window::desktop {
namespace {

constexpr uint32_t kWidth = 1440, kHeight = 900;
constexpr float kScale = 2;

// A window whose texture is cleared to one colour on its first render and kept after that.
class StillWindow : public DeskWindow {
 public:
  // `says_kept` false: the window does not report its kept frames, so its masks are made
  // every frame, as for a window that draws anew each time.
  StillWindow(Frame frame, gpu::Color colour, float radius, bool says_kept)
      : frame_(frame), colour_(colour), radius_(radius), says_kept_(says_kept) {}
  std::string key() const override { return "still"; }
  Frame frame() const override { return frame_; }
  void move_by(float dx) { frame_.x += dx; }
  bool visible() const override { return true; }
  bool passes_pointer() const override { return false; }
  bool floating() const override { return false; }
  float corner_radius() const override { return radius_; }
  bool has_shadow() const override { return true; }
  void open_on(const VirtualDesktop&) override {}
  Front step(const VirtualDesktop&, double) override { return {}; }
  bool has_requests() const override { return false; }
  bool needs_frame() const override { return false; }
  void advance(double) override {}
  void set_focused(bool) override {}
  void deliver(const ScriptEvent&, Point) override {}
  void pointer_left() override {}
  std::optional<Point> point_of_key(const std::string&) const override { return std::nullopt; }
  std::optional<Point> pointer() const override { return std::nullopt; }
  std::expected<void, std::string> press_shortcut(const std::string&) override { return {}; }
  HostStatus reopen_status() const override { return {}; }
  bool reopen(bool) override { return false; }
  Front show_for_reopen() override { return {}; }
  std::expected<void, std::string> activate_menu_item(const std::string&) override { return {}; }
  bool has_popup_menu() const override { return false; }
  std::expected<void, std::string> answer_popup_menu(std::optional<std::string>) override {
    return {};
  }
  bool has_file_dialog() const override { return false; }
  std::expected<void, std::string> answer_file_dialog(std::optional<std::string>) override {
    return {};
  }
  void render(const gpu::Device& device, const gpu::Queue& queue, const WindowTarget& target,
              uint32_t, uint32_t, double, double) override {
    kept_ = drawn_ == target.texture;
    if (kept_) return;
    drawn_ = target.texture;
    auto encoder = device.create_command_encoder();
    encoder->begin_render_pass(
        {"window", {{target.view, {}, gpu::LoadOp::Clear, gpu::StoreOp::Store, colour_}}});
    auto commands = encoder->finish();
    gpu::CommandBuffer buffers[] = {*commands};
    (void)queue.submit(buffers);
  }
  bool kept_frame() const override { return says_kept_ && kept_; }
  std::optional<bool> root_fill() const override { return std::nullopt; }

 private:
  Frame frame_;
  gpu::Color colour_;
  float radius_;
  bool says_kept_;
  gpu::Texture drawn_{};
  bool kept_ = false;
};

enum class Moving { None, Panel, Main };

constexpr Frame kMain{60, 40, 480, 320}, kPanel{400, 380, 240, 48};

std::filesystem::path write_backdrop() {
  const auto path = std::filesystem::temp_directory_path() / "desktop_bench_backdrop.png";
  std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 4);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : (i * 7) % 251);
  return render::write_png(path, kWidth, kHeight, pixels) ? path : std::filesystem::path{};
}

void compose(benchmark::State& state, bool windows, bool masks_kept = true,
             Moving moving = Moving::None) {
  // Rasterizer threads: 0 is one per core; 1 gives the work a frame takes on one core.
  const auto threads = static_cast<unsigned>(state.range(0));
  auto adapter = gpu::builtin::create_instance({threads}).request_adapter();
  auto [device, queue] = *adapter->request_device();
  const auto backdrop = write_backdrop();
  if (backdrop.empty()) {
    state.SkipWithError("backdrop");
    return;
  }
  auto compositor = Compositor::create(device, queue, kWidth, kHeight, backdrop);
  auto output =
      render::Offscreen::with_format(device, kWidth, kHeight, gpu::TextureFormat::Rgba8UnormSrgb);
  if (!compositor || !output) {
    state.SkipWithError("set-up");
    return;
  }
  StillWindow main{kMain, {0.8f, 0.8f, 0.82f, 1}, 10, masks_kept};
  StillWindow hud{kPanel, {0.02f, 0.02f, 0.03f, 0.8f}, 24, masks_kept};
  float step = 1;
  for (auto _ : state) {
    if (moving != Moving::None) {
      (moving == Moving::Panel ? hud : main).move_by(step);
      step = -step;
    }
    compositor->begin_frame();
    if (windows) {
      (void)compositor->prepare(main, 0, {{0, 0}, kScale, 0, 0, true});
      (void)compositor->prepare(hud, 1, {{0, 0}, kScale, 0, 0, false});
    }
    auto encoder = device.create_command_encoder();
    compositor->encode(*encoder, *output);
    auto commands = encoder->finish();
    gpu::CommandBuffer buffers[] = {*commands};
    (void)queue.submit(buffers);
    device.poll(true);
  }
  state.SetItemsProcessed(state.iterations());
}

// The floor's module: a full-output triangle, drawn within scissor rectangles, and flat
// colours for a shadow, an opaque window and a translucent one.
constexpr const char* kFlatWgsl = R"(@vertex
fn vs_full(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
  var v = array<vec2<f32>, 3>(vec2<f32>(-1.0, -1.0), vec2<f32>(3.0, -1.0), vec2<f32>(-1.0, 3.0));
  return vec4<f32>(v[i], 0.0, 1.0);
}

@fragment
fn fs_shadow() -> @location(0) vec4<f32> {
  return vec4<f32>(0.0, 0.0, 0.0, 0.3);
}

@fragment
fn fs_opaque() -> @location(0) vec4<f32> {
  return vec4<f32>(0.6, 0.6, 0.62, 1.0);
}

@fragment
fn fs_translucent() -> @location(0) vec4<f32> {
  return vec4<f32>(0.016, 0.016, 0.024, 0.8);
}
)";

template <int kColour>
struct Flat {
  static constexpr os::softgpu::Vec4 kColours[] = {
      {0, 0, 0, 0.3f}, {0.6f, 0.6f, 0.62f, 1}, {0.016f, 0.016f, 0.024f, 0.8f}};
  explicit Flat(const os::softgpu::Bindings&) {}
  bool shade(os::softgpu::Vec4, const float*, os::softgpu::Vec4& out) const {
    out = kColours[kColour];
    return true;
  }
  void run(const os::softgpu::FragmentSpan& span, os::softgpu::FragmentOutput* out,
           bool* keep) const {
    for (uint32_t j = 0; j < span.count; ++j) {
      out[j].color[0] = kColours[kColour];
      keep[j] = true;
    }
  }
};

void register_flat() {
  static std::once_flag once;
  std::call_once(once, [] {
    namespace sg = os::softgpu;
    sg::register_entry(
        kFlatWgsl, "vs_full",
        sg::VertexEntry{[](const sg::Bindings&, const sg::VertexInput& in, sg::VertexOutput& out) {
                          constexpr float v[3][2] = {{-1, -1}, {3, -1}, {-1, 3}};
                          const auto& c = v[in.vertex_index % 3];
                          out.position = {c[0], c[1], 0, 1};
                        },
                        0, 0});
    sg::register_entry(kFlatWgsl, "fs_shadow", render::fragment_entry<Flat<0>>());
    sg::register_entry(kFlatWgsl, "fs_opaque", render::fragment_entry<Flat<1>>());
    sg::register_entry(kFlatWgsl, "fs_translucent", render::fragment_entry<Flat<2>>());
  });
}

// Pixels x0 .. x1 - 1, y0 .. y1 - 1 of the output.
struct Box {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The window's rectangle and its shadow's, in output pixels, as the compositor draws them.
std::pair<Box, Box> window_boxes(const Frame& f, const ShadowParams& shadow) {
  const auto px = [](float points) { return static_cast<int64_t>(std::round(points * kScale)); };
  const Box window{px(f.x), px(f.y), px(f.x) + px(f.width), px(f.y) + px(f.height)};
  const auto pad = static_cast<int64_t>(
      mask_geometry(kScale, uint32_t(window.x1 - window.x0), uint32_t(window.y1 - window.y0)).pad);
  const int64_t dy = px(shadow.offset);
  return {window, {window.x0 - pad, window.y0 + dy - pad, window.x1 + pad, window.y1 + dy + pad}};
}

// The frame drawn whole with flat colours: the backdrop copied in, for the main window the
// four bands of its shadow around it and the window (its opaque pixels hide the shadow
// there), for the translucent panel its whole shadow and the panel, and the frame kept.
void BM_ComposeFloorFlatColours(benchmark::State& state) {
  const auto threads = static_cast<unsigned>(state.range(0));
  register_flat();
  auto adapter = gpu::builtin::create_instance({threads}).request_adapter();
  auto [device, queue] = *adapter->request_device();
  const auto backdrop_path = write_backdrop();
  auto pixels = backdrop_path.empty() ? std::unexpected(std::string("backdrop"))
                                      : prepare_backdrop(backdrop_path, kWidth, kHeight);
  auto output =
      render::Offscreen::with_format(device, kWidth, kHeight, gpu::TextureFormat::Rgba8UnormSrgb);
  const gpu::Extent3d size{kWidth, kHeight, 1};
  const auto texture = [&](const char* label) {
    return device.create_texture({label, size, 1, 1, gpu::TextureFormat::Rgba8UnormSrgb,
                                  gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc});
  };
  auto backdrop = texture("floor backdrop");
  auto last = texture("floor last frame");
  auto module = device.create_shader_module({"floor", kFlatWgsl});
  auto layout = device.create_pipeline_layout({"floor", {}});
  if (!pixels || !output || !backdrop || !last || !module || !layout) {
    state.SkipWithError("set-up");
    return;
  }
  queue.write_texture({*backdrop, 0, {}}, std::as_bytes(std::span(*pixels)),
                      {0, kWidth * 4, kHeight}, size);
  const auto pipeline = [&](const char* fs) {
    gpu::RenderPipelineDescriptor d;
    d.label = "floor";
    d.layout = *layout;
    d.vertex = {*module, "vs_full", {}, {}};
    d.primitive = {gpu::PrimitiveTopology::TriangleList, gpu::FrontFace::Ccw, gpu::CullMode::None};
    const gpu::BlendComponent over{gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha,
                                   gpu::BlendOperation::Add};
    d.fragment = gpu::FragmentState{
        *module, fs, {}, {{gpu::TextureFormat::Rgba8UnormSrgb, gpu::BlendState{over, over}}}};
    return device.create_render_pipeline(d);
  };
  auto shadow = pipeline("fs_shadow"), opaque = pipeline("fs_opaque"),
       translucent = pipeline("fs_translucent");
  if (!shadow || !opaque || !translucent) {
    state.SkipWithError("pipelines");
    return;
  }
  const auto [main, main_shadow] = window_boxes(kMain, kKeyShadow);
  const auto [panel, panel_shadow] = window_boxes(kPanel, kPlainShadow);
  const std::pair<const gpu::RenderPipeline*, Box> draws[] = {
      {&*shadow, {main_shadow.x0, main_shadow.y0, main_shadow.x1, main.y0}},
      {&*shadow, {main_shadow.x0, main.y1, main_shadow.x1, main_shadow.y1}},
      {&*shadow, {main_shadow.x0, main.y0, main.x0, main.y1}},
      {&*shadow, {main.x1, main.y0, main_shadow.x1, main.y1}},
      {&*opaque, main},
      {&*shadow, panel_shadow},
      {&*translucent, panel},
  };
  for (auto _ : state) {
    auto encoder = device.create_command_encoder();
    encoder->copy_texture_to_texture({*backdrop, 0, {}}, {output->texture, 0, {}}, size);
    auto pass = encoder->begin_render_pass(
        {"floor", {{output->view, {}, gpu::LoadOp::Load, gpu::StoreOp::Store, {}}}});
    for (const auto& [drawn, box] : draws) {
      const auto within = [](int64_t v, uint32_t side) {
        return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, side));
      };
      const uint32_t x0 = within(box.x0, kWidth), y0 = within(box.y0, kHeight);
      const uint32_t x1 = within(box.x1, kWidth), y1 = within(box.y1, kHeight);
      if (x0 >= x1 || y0 >= y1) continue;
      pass.set_pipeline(*drawn);
      pass.set_scissor_rect(x0, y0, x1 - x0, y1 - y0);
      pass.draw(3);
    }
    pass.end();
    encoder->copy_texture_to_texture({output->texture, 0, {}}, {*last, 0, {}}, size);
    auto commands = encoder->finish();
    gpu::CommandBuffer buffers[] = {*commands};
    (void)queue.submit(buffers);
    device.poll(true);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ComposeTwoWindows(benchmark::State& state) {
  compose(state, true);
}
void BM_ComposeTwoWindowsPanelMoving(benchmark::State& state) {
  compose(state, true, true, Moving::Panel);
}
void BM_ComposeTwoWindowsMainMoving(benchmark::State& state) {
  compose(state, true, true, Moving::Main);
}
void BM_ComposeTwoWindowsMasksMade(benchmark::State& state) {
  compose(state, true, false);
}
void BM_ComposeBackdropOnly(benchmark::State& state) {
  compose(state, false);
}
BENCHMARK(BM_ComposeTwoWindows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComposeTwoWindowsPanelMoving)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ComposeTwoWindowsMainMoving)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ComposeTwoWindowsMasksMade)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ComposeBackdropOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComposeFloorFlatColours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quon::window::desktop
