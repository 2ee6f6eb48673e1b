// One composed 1440 x 900 desktop frame on the soft GPU (backdrop, two windows with their
// shadow masks blurred and drawn): a still frame; frames where the panel moves (the part it
// covers drawn anew) or the main window moves (the whole frame drawn anew), masks kept; and
// frames whose masks are made every frame; against its peer in the same run: the backdrop
// alone. Window contents are drawn once; the frames measure composition only.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "quon/gpu/builtin.h"
#include "quon/render/offscreen.h"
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

void compose(benchmark::State& state, bool windows, bool masks_kept = true,
             Moving moving = Moving::None) {
  // Rasterizer threads: 0 is one per core; 1 gives the work a frame takes on one core.
  const auto threads = static_cast<unsigned>(state.range(0));
  auto adapter = gpu::builtin::create_instance({threads}).request_adapter();
  auto [device, queue] = *adapter->request_device();
  const auto backdrop = std::filesystem::temp_directory_path() / "desktop_bench_backdrop.png";
  std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 4);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : (i * 7) % 251);
  if (!render::write_png(backdrop, kWidth, kHeight, pixels)) {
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
  StillWindow main{{60, 40, 480, 320}, {0.8f, 0.8f, 0.82f, 1}, 10, masks_kept};
  StillWindow hud{{400, 380, 240, 48}, {0.02f, 0.02f, 0.03f, 0.8f}, 24, masks_kept};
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

}  // namespace
}  // namespace quon::window::desktop
