// The host of one overlay: its runtime, native window and panel, GPU surface, renderer and
// display link, driven by the window registry through the host interface exactly like the main
// window. The runtime is the main window's kind; the host keeps only what the panel adds: the
// pointer it follows, the press and the pointer regions. OverlayHostCore holds everything that
// does not depend on the overlay's state type; OverlayHost<S> adds the typed requests and the
// setup hook.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quon/platform/fn_key.h"
#include "quon/platform/materials.h"
#include "quon/platform/panel.h"
#include "quon/platform/panel_pointer.h"
#include "quon/platform/secure_input.h"
#include "quon/render/device_choice.h"
#include "quon/render/display_link.h"
#include "quon/render/pacing.h"
#include "quon/render/present_worker.h"
#include "quon/render/renderer.h"
#include "quon/render/surface_alpha.h"
#include "quon/render/surface_stats.h"
#include "quon/runtime/runtime.h"
#include "quon/window/a11y.h"
#include "quon/window/any_host.h"
#include "quon/window/event_loop.h"
#include "quon/window/host_runtime.h"
#include "quon/window/overlay/placement.h"
#include "quon/window/overlay/requests.h"
#include "quon/window/overlay/spec.h"
#include "quon/window/pacing.h"
#include "quon/window/present.h"

namespace quon::window::overlay {

using Instant = os::window::Instant;
// left, top, right, bottom in window points.
using Region = platform::Region;

// How the main window's runtime over a record serves an overlay: the record paints its own
// help, a due wake runs its turn, a poll hook keeps every frame's turn, and the host keeps
// secure entry from the record's focused input.
inline CoreRuntime::Options overlay_options(bool polls) {
  return {
      .native_help = false, .turn_on_wake = true, .polls = polls, .reports_concealed_input = true};
}

// The panel's input mode for the overlay's resolved one.
inline platform::PanelInput panel_input(InputMode mode) {
  switch (mode) {
    case InputMode::Regions:
      return platform::PanelInput::Regions;
    case InputMode::WholeSurface:
      return platform::PanelInput::All;
    default:
      return platform::PanelInput::None;
  }
}

// A press or release at a point of the overlay, in window points.
struct Click {
  float x = 0, y = 0;
};

// The presenting state: the worker that runs present jobs, spawned on first use.
struct Live {
  std::optional<render::PresentWorker> worker;
  // Waits for the job in flight.
  void settle() {
    if (worker) worker->wait();
  }
};

// The overlay declaration's fields the host keeps, without the state type.
struct OverlayConfig {
  std::optional<int64_t> level;
  Placement placement;
  std::optional<OverlayRect> rect;
  bool follow_pointer = false;
  bool capture_excluded = false;
  bool accepts_keys = false;
  bool eager = false;
  uint8_t flag_a = 0, flag_b = 0;
  InputMode input_mode = InputMode::Default;
  std::optional<std::chrono::nanoseconds> release_delay;
  std::string key;
  SizePoints requested;
  OverlayFrame frame;
  bool interactive = false;
  bool keep_view_on_show = false;
  bool linear_blend = false;
  std::function<void(const OverlayStatus&)> on_status;
  std::shared_ptr<RenderHook> render_hook;
};

template <class S>
OverlayConfig config_of(const OverlaySpec<S>& spec) {
  OverlayConfig c;
  c.level = spec.level;
  c.placement = spec.placement;
  c.rect = spec.rect;
  c.follow_pointer = spec.follow_pointer;
  c.capture_excluded = spec.capture_excluded;
  c.accepts_keys = spec.accepts_keys;
  c.eager = spec.eager;
  c.flag_a = spec.flag_a;
  c.flag_b = spec.flag_b;
  c.input_mode = spec.input_mode;
  c.release_delay = spec.release_delay;
  c.key = std::string(spec.key);
  c.requested = spec.size;
  c.frame = spec.frame();
  c.interactive = spec.interactive;
  c.keep_view_on_show = spec.keep_view_on_show;
  c.linear_blend = spec.linear_blend;
  c.on_status = spec.on_status;
  c.render_hook = spec.render_hook;
  return c;
}

class OverlayHostCore : public AnyHost {
 public:
  ~OverlayHostCore() override;

  // AnyHost.
  void begin_turn(os::window::ActiveLoop& loop, os::window::StartCause cause) override;
  std::optional<Instant> next_deadline() override;
  void resume(os::window::ActiveLoop& loop) override;
  void wake(os::window::ActiveLoop& loop, const WakeEvent& event) override;
  bool owns_window(os::window::WindowId id) const override;
  void handle_window_event(os::window::ActiveLoop& loop, os::window::WindowId id,
                           const os::window::WindowEvent& event) override;
  bool step(os::window::ActiveLoop& loop) override;
  bool is_closed() const override { return false; }
  void shut_down() override {}
  void stop() override {}
  bool keeps_running() const override { return false; }
  HostStatus status() const override { return {}; }
  bool offer_reopen(os::window::ActiveLoop&, bool) override { return false; }
  void reopen_pending(os::window::ActiveLoop&) override {}
  void bring_to_front(os::window::ActiveLoop&) override {}

  // The registry's links: the display waker, the request waker and the loop's GPU slot. The
  // registry makes the host for its slot; the first resume attaches it.
  void bind(const LoopContext& cx, size_t slot);

  void show(std::chrono::nanoseconds fade);
  void hide(std::chrono::nanoseconds fade);
  void release_surface();
  void ensure_window(bool forced);
  SizePoints resolve_size();
  void place();
  void resize();
  // Draws when due; true when a frame was presented.
  bool draw(bool forced);
  void prewarm();
  void set_occluded(bool occluded);
  void apply_input_mode();

  // Waits for the present in flight.
  void settle() {
    if (ws_) ws_->live.settle();
  }

  // What tests and tooling read.
  HostRuntime& runtime() { return *rt_; }
  // Where the panel takes the pointer in regions mode.
  void set_regions(std::vector<Region> regions) { regions_ = std::move(regions); }
  const OverlayConfig& config() const { return cfg_; }
  bool shown() const { return shown_; }
  bool idle() const { return idle_; }
  bool needs_redraw() const { return needs_redraw_; }
  bool occluded() const { return occluded_; }
  std::optional<Instant> hide_deadline() const { return hide_at_; }
  std::optional<Instant> not_before() const { return not_before_; }
  os::window::Window* window() const { return ws_ ? ws_->window.get() : nullptr; }
  platform::Panel* panel() const { return panel_.get(); }
  const a11y::Adapter* a11y_adapter() const { return ws_ ? ws_->a11y.get() : nullptr; }
  const render::Renderer* renderer() const { return renderer_ ? &renderer_->renderer : nullptr; }
  const std::shared_ptr<render::Gpu>& gpu() const { return gpu_; }
  const render::DisplayLink* display_link() const {
    return ws_ && ws_->link ? &*ws_->link : nullptr;
  }
  const render::SurfaceMeter& meter() const { return meter_; }
  // Presents run on the worker thread, and how many were handed to it.
  bool presents_on_worker() const { return ws_ && ws_->live.worker.has_value(); }
  uint64_t worker_presents() const { return worker_presents_; }
  uint64_t inline_presents() const { return inline_presents_; }
  // Frames drawn from the last paint list with only the motion clock advanced.
  uint64_t motion_frames() const { return motion_frames_; }
  InputMode input_mode() const { return mode_; }
  std::optional<InputMode> pending_input_mode() const { return pending_mode_; }
  bool dark() const { return dark_; }
  // The time the render hook's last frame took, in milliseconds.
  double hook_ms() const { return hook_ms_; }
  const platform::Materials* materials() const { return ws_ ? &ws_->materials : nullptr; }
  // Frames go through the straight-alpha stage.
  bool straight_alpha() const { return ws_ && ws_->alpha.has_value(); }
  std::optional<gpu::SurfaceConfiguration> surface_config() const {
    return ws_ ? std::optional(ws_->config) : std::nullopt;
  }

 protected:
  // `record`, when given, is the runtime record `rt` works on, kept until the host is gone.
  OverlayHostCore(OverlayConfig cfg, std::shared_ptr<runtime::Core> record,
                  std::unique_ptr<HostRuntime> rt, std::shared_ptr<SharedCore> shared);

  // The typed parts.
  virtual void apply_requests() = 0;
  virtual void run_setup() = 0;

  // The request steps that do not touch the state type.
  void request_input_mode(std::optional<InputMode> mode);
  void request_capture_excluded(std::optional<bool> on);
  void request_flag_a(std::optional<bool> on);
  void request_follow_pointer(std::optional<bool> on);
  void request_rect(RectRequest rect);
  void request_placement(std::optional<Placement> placement);
  void after_updates(bool redraw, bool asked);
  void request_frame(const FrameRequest& r);
  void request_eager();
  void request_level(std::optional<int64_t> level);
  void request_visible(std::optional<bool> visible, std::optional<std::chrono::nanoseconds> fade);
  void publish_pointer(bool request_keys);
  // Runs one overlay frame at once when hidden without a pending hide or occluded.
  void frame_now();
  void overlay_frame();

  OverlayConfig cfg_;
  std::shared_ptr<runtime::Core> record_;
  std::unique_ptr<HostRuntime> rt_;
  std::shared_ptr<SharedCore> shared_;
  os::window::ActiveLoop* loop_ = nullptr;
  bool needs_redraw_ = false;

 private:
  struct WindowState {
    Live live;
    std::optional<render::DisplayLink> link;
    platform::Materials materials;
    // The layer whose presents the materials make transactional: the overlay's surface draws
    // into the window's drawable sink, so this stand-in only carries the flag.
    std::shared_ptr<os::quartzcore::MetalLayer> layer = os::quartzcore::MetalLayer::create();
    // Present when the request waker existed at creation.
    std::unique_ptr<a11y::Adapter> a11y;
    gpu::Surface surface;
    gpu::SurfaceConfiguration config;
    float scale = 0;  // 0: forgotten, the next resize reconfigures
    std::shared_ptr<os::window::Window> window;
    // The straight-alpha stage of a post-multiplied surface.
    std::optional<render::surface_alpha::AlphaSurface> alpha;
    // The window's fn key; none where it cannot be watched.
    std::optional<platform::FnKey> fn_key;
  };
  struct RendererRecord {
    render::Renderer renderer;
    bool blend = false;
  };

  Instant now() const;
  void attach();
  void complete_hide();
  bool hide_due() const;
  void hide_if_due();
  std::optional<WindowState> create_surface(std::shared_ptr<os::window::Window> window,
                                            float scale);
  bool resize_surface(float scale);
  bool switch_blend();
  void teardown();
  void fail_show(const std::string& message);
  void surface_lost(const std::string& message);
  void make_link();
  render::DisplayLink::CurrentDisplay current_display() const;
  bool frame_unchanged() const;
  // The panel's surface as the frame signature takes it.
  FrameSurface frame_surface() const;
  void missed(std::optional<render::pacing::Failure> kind, bool paced, bool inline_frame);
  void skip_idle();
  void prepare_hidden();
  // The frame drawn into `view`: the runtime's paint inputs, the hook and the alpha stage.
  PresentFrame frame_of(const gpu::TextureView& view, gpu::TextureFormat format);
  void report_pacing();
  double seconds(Instant at) const;
  // The window is on screen and uncovered, or not; a hidden window counts its frames afresh.
  void set_runtime_visible(bool visible);
  // The pointer the panel follows, handed to the runtime's pointer entries: a move answers
  // whether the overlay draws again (overlay_pointer_moved, or work queued for the turn).
  bool pointer_move(float x, float y);
  void pointer_leave();
  void press(float x, float y, uint64_t modifiers);
  void release(float x, float y);
  void pointer_button(bool pressed, std::optional<Click> click);
  // Starts the drag-out a pointer move left in the runtime, if any.
  void start_drag_out();
  // Finished drag-outs wait in the runtime's outcome list: a turn hands them to their elements
  // without waiting for more input.
  void deliver_drag_outcomes();
  // The panel for the desktop's window server: the window is on screen while its panel is
  // ordered in, and a press lands on a shown panel where its view's hit test takes it.
  void route_panel();
  void unroute_panel();
  void place_panel();
  void observe_pointer();
  void moved();
  void update_cursor();
  bool pointer_over() const;
  void window_event(const os::window::WindowEvent& event);
  // The fn transitions the window's watcher noted, as key input of the physical key Fn.
  void feed_fn_key();
  // Secure entry on while the shown overlay is the key window and its focused input is
  // concealed; off otherwise.
  void sync_secure_input();
  bool serve_accessibility();
  // Re-reads the system accent and scroll-bar style into the runtime; true when either changed.
  bool reread_appearance();

  // The last pointer position, none after the pointer left; whether a press or a drag is in
  // progress; the regions mode's regions.
  std::optional<std::pair<float, float>> pointer_;
  bool pressed_ = false;
  std::vector<Region> regions_;

  size_t slot_ = 0;
  std::optional<os::window::Proxy> proxy_;
  std::function<void()> display_waker_;
  std::function<void()> request_waker_;
  GpuSlot gpu_slot_ = std::make_shared<std::weak_ptr<render::Gpu>>();
  bool attached_ = false;

  std::shared_ptr<LoopClock> clock_ = std::make_shared<LoopClock>(nullptr);
  std::shared_ptr<render::surface_stats::Shared> stats_;
  render::SurfaceMeter meter_;
  render::pacing::FrameClock frame_clock_;
  render::pacing::HiddenPace hidden_pace_;
  std::optional<Instant> hide_at_;
  std::optional<Instant> not_before_;
  std::chrono::nanoseconds interval_ = std::chrono::milliseconds(250);
  Instant clock_origin_{};

  std::unique_ptr<platform::Panel> panel_;
  uint64_t panel_routing_ = 0;
  std::optional<WindowState> ws_;
  std::optional<RendererRecord> renderer_;
  std::shared_ptr<render::Gpu> gpu_;
  // The last idle frame's signature.
  std::optional<FrameSignature> signature_;
  std::optional<os::window::PhysicalPosition> last_outer_;

  InputMode mode_ = InputMode::PassThrough;
  std::optional<InputMode> pending_mode_;
  bool on_status_ran_ = false;
  bool shown_ = false;
  bool occlusion_checked_ = false;
  bool occluded_ = false;
  bool dark_ = false;
  bool idle_ = true;
  bool interactive_frame_ = false;
  bool redraw_after_present_ = false;
  bool keys_told_released_ = true;
  uint32_t modifiers_ = 0;
  double hook_ms_ = 0;
  uint64_t worker_presents_ = 0;
  uint64_t inline_presents_ = 0;
  uint64_t motion_frames_ = 0;
  platform::SecureInput secure_input_;
};

template <class S>
class OverlayHost final : public OverlayHostCore {
 public:
  // Over a runtime record of the overlay's state, driven as the main window's record is.
  OverlayHost(OverlaySpec<S> spec, std::unique_ptr<runtime::Runtime<S>> record)
      : OverlayHost(std::move(spec), over(std::move(record))) {}
  // Over another runtime (a test's stand-in) and the state it works on, which it owns.
  OverlayHost(OverlaySpec<S> spec, std::unique_ptr<HostRuntime> rt, S& state)
      : OverlayHost(std::move(spec), Parts{nullptr, std::move(rt), &state}) {}

  ~OverlayHost() override { shared_s_->close(); }

  OverlayHandle<S> handle() const { return OverlayHandle<S>(shared_s_); }

 private:
  struct Parts {
    std::shared_ptr<runtime::Core> record;
    std::unique_ptr<HostRuntime> rt;
    S* state;
  };
  static Parts over(std::unique_ptr<runtime::Runtime<S>> record) {
    S* state = &record->state;
    auto rt = std::make_unique<CoreRuntime>(*record, overlay_options(record->poll != nullptr));
    return {std::move(record), std::move(rt), state};
  }
  OverlayHost(OverlaySpec<S> spec, Parts parts)
      : OverlayHost(std::move(spec), std::move(parts), std::make_shared<Shared<S>>()) {}
  OverlayHost(OverlaySpec<S> spec, Parts parts, std::shared_ptr<Shared<S>> shared)
      : OverlayHostCore(config_of(spec), std::move(parts.record), std::move(parts.rt), shared),
        shared_s_(std::move(shared)),
        state_(parts.state),
        setup_(std::move(spec.setup)) {}

  // Runtime::update: one request on the state with a fresh record; true when it asks for a
  // frame.
  bool update(Update<S>& f) {
    el::tx::Tx tx;
    const bool asked = f(*state_, tx);
    if (asked) rt_->invalidate();
    return asked;
  }

  struct Steps {
    OverlayHost& h;
    bool asked = false;
    void input_mode(std::optional<InputMode> m) { h.request_input_mode(m); }
    void capture_excluded(std::optional<bool> on) { h.request_capture_excluded(on); }
    void flag_a(std::optional<bool> on) { h.request_flag_a(on); }
    void follow_pointer(std::optional<bool> on) { h.request_follow_pointer(on); }
    void rect(RectRequest r) { h.request_rect(std::move(r)); }
    void placement(std::optional<Placement> p) { h.request_placement(std::move(p)); }
    void updates(std::vector<Update<S>> list) {
      for (auto& u : list)
        asked |= h.update(u);
    }
    void redraw(bool on) { h.after_updates(on, asked); }
    void frame_options(const FrameRequest& r) { h.request_frame(r); }
    void eager() { h.request_eager(); }
    void level(std::optional<int64_t> l) { h.request_level(l); }
    void visible(std::optional<bool> v, std::optional<std::chrono::nanoseconds> fade) {
      h.request_visible(v, fade);
    }
    void reapply_input_mode() { h.apply_input_mode(); }
    void publish_pointer(bool keys) { h.publish_pointer(keys); }
  };

  void apply_requests() override {
    Steps steps{*this};
    apply_block<S>(shared_s_->take_requests(), steps);
  }
  void run_setup() override {
    if (auto hook = std::exchange(setup_, nullptr)) hook(*state_, Redraw<S>(shared_s_));
  }

  std::shared_ptr<Shared<S>> shared_s_;
  S* state_;
  std::function<void(S&, Redraw<S>)> setup_;
};

// The registry entry of an overlay built ahead of the loop: the host is handed over when the
// registry makes its slot.
template <class S>
AnyWindowSpec pending_overlay(std::unique_ptr<OverlayHost<S>> host) {
  AnyWindowSpec spec;
  spec.key = host->config().key;
  auto held = std::make_shared<std::unique_ptr<OverlayHost<S>>>(std::move(host));
  spec.make = [held](const LoopContext& cx, bool, size_t slot) -> std::unique_ptr<AnyHost> {
    auto h = std::move(*held);
    if (h) h->bind(cx, slot);
    return h;
  };
  return spec;
}

}  // namespace quon::window::overlay
