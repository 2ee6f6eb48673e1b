// Showing, hiding and resizing a native window, its transactional presents and its shadow.
#include "quon/window/win.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "os/appkit/notification_center.h"
#include "os/appkit/ns_window.h"
#include "os/metal/metal.h"
#include "os/softgpu/device.h"
#include "quon/gpu/builtin.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quon::window {

#if defined(__x86_64__)
namespace {

// swap_red_blue's eight texels at a time; returns the texels done.
[[gnu::target("avx2")]] uint32_t swap_red_blue_avx2(const std::byte* row, uint8_t* out,
                                                    uint32_t width) {
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1,
                                         0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  uint32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + size_t{x} * 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t{x} * 4),
                        _mm256_shuffle_epi8(v, order));
  }
  return x;
}

}  // namespace
#endif

namespace {

// One row of 32-bit texels with blue and red trading places.
void swap_red_blue(const std::byte* row, uint8_t* out, uint32_t width) {
  uint32_t x = 0;
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2") != 0;
  if (avx2) x = swap_red_blue_avx2(row, out, width);
#endif
  for (; x < width; ++x) {
    uint32_t v;
    std::memcpy(&v, row + size_t{x} * 4, 4);
    v = (v & 0xff00ff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16);
    std::memcpy(out + size_t{x} * 4, &v, 4);
  }
}

}  // namespace

DrawableSink drawable_sink(std::weak_ptr<os::window::Window> window) {
  return [weak = std::move(window)](const gpu::Texture& texture,
                                    std::optional<std::array<uint32_t, 4>> changed) {
    auto w = weak.lock();
    const std::span<const std::byte> texels = gpu::builtin::texels(texture);
    if (!w || texels.empty()) return;
    const uint32_t width = texture.width(), height = texture.height();
    const size_t pitch = texels.size() / height;
    const bool bgra = texture.format() == gpu::TextureFormat::Bgra8Unorm ||
                      texture.format() == gpu::TextureFormat::Bgra8UnormSrgb;
    // The changed pixels, kept inside the texture.
    std::array<uint32_t, 4> box{0, 0, width, height};
    if (changed) {
      const uint32_t x0 = std::min((*changed)[0], width), y0 = std::min((*changed)[1], height);
      box = {x0, y0, std::min((*changed)[2], width - x0), std::min((*changed)[3], height - y0)};
    }
    w->show_frame_changed(width, height, [&](std::span<uint8_t> rgba, bool whole) {
      const auto [x0, y0, w_px, h_px] = whole ? std::array<uint32_t, 4>{0, 0, width, height} : box;
      for (uint32_t y = y0; y < y0 + h_px; ++y) {
        const std::byte* row = texels.data() + y * pitch + size_t{x0} * 4;
        uint8_t* out = rgba.data() + (size_t{y} * width + x0) * 4;
        if (bgra) {
          swap_red_blue(row, out, w_px);
        } else {
          std::memcpy(out, row, size_t{w_px} * 4);
        }
      }
    });
  };
}

namespace window_shape {

void apply_corners(const os::window::Window& window, std::optional<float> radius, bool circular,
                   bool transparent, bool undecorated) {
  if (!transparent || !undecorated || !radius) return;
  const std::shared_ptr<os::appkit::NSWindow> ns = window.ns_window();
  const std::shared_ptr<os::appkit::NSView> view = ns ? ns->content_view : nullptr;
  if (!view || !view->layer) return;
  view->layer->corner_radius = double(*radius);
  view->layer->corner_curve =
      circular ? os::appkit::kCornerCurveCircular : os::appkit::kCornerCurveContinuous;
  view->layer->masks_to_bounds = true;
}

bool resamples(const os::window::Window& window, bool transparent) {
  const std::shared_ptr<os::appkit::NSWindow> ns = window.ns_window();
  return transparent && ns && ns->has_shadow;
}

std::optional<Shadow> Shadow::create(const std::shared_ptr<os::window::Window>& window,
                                     std::shared_ptr<render::present_time::Log> log, bool stale,
                                     std::function<void()> wake_main) {
  if (!window || !window->ns_window() || !log) return std::nullopt;
  Shadow s;
  s.window_ = window;
  s.log_ = std::move(log);
  s.wake_main_ = std::move(wake_main);
  if (stale) s.redraw();
  return s;
}

void Shadow::redraw() {
  state_ = State::Pending;
  log_->wake_on_present.store(true);
}

void Shadow::presented() {
  const uint64_t issued = log_->acquired_count.load();
  const State before = state_;
  if (state_ == State::Pending) {
    state_ = State::Presented;
    target_ = issued;
  }
  log_->wake_on_present.store(before != State::Idle);
  // Displayed already: the next turn should come without waiting for other input.
  if (before != State::Idle && log_->max_presented.load() >= target_ && wake_main_) wake_main_();
}

void Shadow::turn() {
  if (state_ == State::Idle) return;
  if (state_ == State::Presented && log_->max_presented.load() >= target_) {
    if (auto w = window_.lock())
      if (auto ns = w->ns_window()) ns->invalidate_shadow();
    state_ = State::Idle;
    target_ = 0;
  }
  log_->wake_on_present.store(state_ != State::Idle);
}

}  // namespace window_shape

namespace {

// The window's view as its layer's delegate: it answers with the window's occlusion state.
class WindowView final : public os::quartzcore::LayerDelegate {
 public:
  explicit WindowView(std::weak_ptr<os::window::Window> window) : window_(std::move(window)) {}
  std::optional<uint32_t> window_occlusion_state() const override {
    auto w = window_.lock();
    auto ns = w ? w->ns_window() : nullptr;
    if (!ns) return std::nullopt;
    return ns->occlusion_state;
  }

 private:
  std::weak_ptr<os::window::Window> window_;
};

// The layers' drawables hold no pixels anyone reads: one small device serves every window.
const std::shared_ptr<os::metal::Device>& layer_device() {
  static const auto device =
      os::metal::Device::create({}, std::make_shared<os::softgpu::Device>(1));
  return device;
}

}  // namespace

FullScreenWatch::FullScreenWatch(const os::window::Window& window) {
  const auto ns = window.ns_window();
  if (!ns || !ns->content_view) return;
  flag_ = std::make_shared<bool>(false);
  const auto mark = [flag = flag_, view = std::weak_ptr(ns->content_view)] {
    *flag = true;
    if (auto v = view.lock()) v->send("setNeedsDisplay:", {true});
  };
  namespace nc = os::appkit::notification_center;
  for (const char* name : {os::appkit::kWindowDidEnterFullScreenNotification,
                           os::appkit::kWindowDidExitFullScreenNotification})
    tokens_.push_back(nc::add_observer(name, ns.get(), mark));
}

FullScreenWatch::FullScreenWatch(FullScreenWatch&& other) noexcept
    : flag_(std::move(other.flag_)), tokens_(std::exchange(other.tokens_, {})) {}

FullScreenWatch& FullScreenWatch::operator=(FullScreenWatch&& other) noexcept {
  if (this == &other) return *this;
  remove();
  flag_ = std::move(other.flag_);
  tokens_ = std::exchange(other.tokens_, {});
  return *this;
}

FullScreenWatch::~FullScreenWatch() {
  remove();
}

void FullScreenWatch::remove() {
  for (uint64_t token : std::exchange(tokens_, {}))
    os::appkit::notification_center::remove_observer(token);
}

void Win::make_layer(std::function<double()> media_clock) {
  layer = os::quartzcore::MetalLayer::create();
  layer->delegate = std::make_shared<WindowView>(window);
  layer->device = layer_device();
  layer->drawable_size = {double(std::max(config.width, 1u)), double(std::max(config.height, 1u))};
  layer->set_clock(std::move(media_clock));
}

void Win::acquire_layer_drawable() {
  if (layer && !frame_drawable) frame_drawable = layer->next_drawable();
}

void Win::present_layer_drawable() {
  if (auto d = std::exchange(frame_drawable, nullptr)) d->present();
}

void Win::show(bool activate) {
  presume_shown = kPresumedFrames;
  if (adopted) {
    // Ordered in without activating the application; the window follows the panel.
    adopted->show(std::chrono::nanoseconds(0));
    if (activate) window->focus_window();
  } else if (activate) {
    window->set_visible(true);
    window->focus_window();
  } else {
    // orderFrontRegardless: shown without activating the application.
    window->set_visible(true);
  }
}

void Win::hide() {
  if (adopted) adopted->hide(std::chrono::nanoseconds(0));
  window->set_visible(false);
}

void Win::focus() {
  window->focus_window();
}

bool Win::resize_surface(const gpu::Device& device, uint32_t width, uint32_t height) {
  if (width < 2) width = 1;
  if (height < 2) height = 1;
  if (width == config.width && height == config.height) return false;
  config.width = width;
  config.height = height;
  config.device = device;
  (void)surface.configure(config);
  if (layer) layer->drawable_size = {double(width), double(height)};
  return true;
}

void Win::stop_pacing() {
  if (link) link->stop();
  present_with_transaction(false);
}

render::Instant Win::next_tick(render::Instant start) const {
  if (link && link->running()) return start + link->period();
  return start + std::chrono::nanoseconds(16'666'667);
}

render::surface_stats::Pacing Win::pacing_state(bool active) const {
  return render::display_link::pacing(link ? &*link : nullptr, active);
}

void Win::present_with_transaction(bool requested) {
  platform::PresentFlag& flag = *materials.present_flag();
  flag.requested = requested;
  platform::apply_present_flag(flag, layer.get());
}

void Win::set_live_resize(bool on) {
  if (!window) {
    materials.present_flag()->live_resize = on;
    platform::apply_present_flag(*materials.present_flag(), layer.get());
    return;
  }
  materials.observe_live_resize(*window, layer, on);
}

bool Win::natively_occluded() const {
  auto ns = window ? window->ns_window() : nullptr;
  if (!ns) return false;
  return (ns->occlusion_state & os::quartzcore::kWindowOcclusionStateVisible) == 0;
}

}  // namespace quon::window
