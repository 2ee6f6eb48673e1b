// The main-window host: one application window with its runtime, native window, surface and
// renderer, answering the host interface for the registry. Reveal and resize here; drawing,
// event handling and the per-turn work in their own files.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quon/platform/native_help.h"
#include "quon/platform/secure_input.h"
#include "quon/render/device_choice.h"
#include "quon/render/pacing.h"
#include "quon/render/present_time.h"
#include "quon/render/renderer.h"
#include "quon/window/any_host.h"
#include "quon/window/drag_out.h"
#include "quon/window/event_loop.h"
#include "quon/window/frame.h"
#include "quon/window/handle.h"
#include "quon/window/host_runtime.h"
#include "quon/window/options.h"
#include "quon/window/pacing.h"
#include "quon/window/render_hook.h"
#include "quon/window/trace.h"
#include "quon/window/win.h"

namespace quon::window {

// What the application shares with a window's host, guarded by its mutex; the visible flag
// is read from any thread.
struct SharedState {
  std::mutex mutex;
  std::vector<std::function<void(HostRuntime&)>> updates;
  std::optional<std::string> last_error;
  std::atomic<bool> window_visible{false};
};

// A frame event for the host's optional observer.
struct FrameEvent {
  using Kind = trace::FrameKind;
  Kind kind = Kind::Presented;
  Instant time{};
  std::shared_ptr<const std::string> window;  // the window's key
  uint64_t sequence = 0;
  std::optional<Instant> target;
  Instant start{};
  // Presented frames: submit time minus frame start, in milliseconds, never below 0.
  std::optional<double> latency_ms;
};

// The settings a host is made from.
struct WindowSettings {
  std::string key;
  window::WindowOptions options;
  bool panel = false;
  bool hidden_until_first_frame = false;
  bool hide_on_close = false;
  bool keeps_running = true;
  bool opens_at_start = true;
  bool continuous_wake = false;
  std::optional<window::Size2> explicit_inner_size;
  window::Size2 requested_inner_size{800, 600};
  std::optional<window::Size2> default_inner_size;
  // Draws the window's frames in place of the renderer when set.
  std::shared_ptr<RenderHook> render_hook;
  std::function<void(HostRuntime&)> close_hook;
  std::function<bool(bool any_visible)> reopen;
  std::function<void(const WindowHandle&)> on_created;
  std::function<void(const WindowHandle&)> on_window;
  std::function<void(const WindowHandle&)> on_ready;
  std::function<void(const FrameEvent&)> frame_tap;
  // The tap's second operation: the runtime after each presented frame.
  std::function<void(HostRuntime&)> frame_tap_runtime;
  // `--trace`: the trace the host opens on its first drawn frame, and the frame events it
  // keeps meanwhile.
  std::optional<TraceSettings> trace;
  std::shared_ptr<trace::Buffer> trace_buffer;
};

// How long a closing trace waits for its frames' present times.
inline constexpr std::chrono::milliseconds kSettlePresents{150};

// quon::platform::reopen::HIDES: the process-wide hide counter.
std::atomic<uint64_t>& hides();

class WindowHost final : public AnyHost {
 public:
  WindowHost(WindowSettings settings, std::unique_ptr<HostRuntime> runtime, LoopContext cx,
             size_t slot, std::shared_ptr<SharedState> shared, WindowHandle handle);
  ~WindowHost() override;

  // AnyHost.
  void begin_turn(os::window::ActiveLoop& loop, os::window::StartCause cause) override;
  std::optional<Instant> next_deadline() override;
  void resume(os::window::ActiveLoop& loop) override;
  void wake(os::window::ActiveLoop& loop, const WakeEvent& event) override;
  bool owns_window(os::window::WindowId id) const override;
  void handle_window_event(os::window::ActiveLoop& loop, os::window::WindowId id,
                           const os::window::WindowEvent& event) override;
  bool step(os::window::ActiveLoop& loop) override;
  bool is_closed() const override { return closed_; }
  void shut_down() override;
  void stop() override;
  bool keeps_running() const override { return settings_.keeps_running; }
  HostStatus status() const override;
  bool offer_reopen(os::window::ActiveLoop& loop, bool any_visible) override;
  void reopen_pending(os::window::ActiveLoop& loop) override;
  void bring_to_front(os::window::ActiveLoop& loop) override;

  void create(os::window::ActiveLoop& loop, std::optional<std::string> token, bool activate);
  void reveal(os::window::ActiveLoop& loop, std::optional<std::string> token);
  bool resize();
  // Draws one frame; true when it was presented.
  bool draw(bool forced);
  void apply_requests(os::window::ActiveLoop& loop);
  // The first frame is due: the host's callback, then the process's ready signal for a main
  // window; once.
  void give_ready();
  void apply_frame_request(bool animate, double t);
  // Hides the window and counts the hide for the reopen choice; the window and its runtime stay.
  void hide();

  // What tests and tooling read.
  HostRuntime& runtime() { return *rt_; }
  Win* win() { return win_ ? &*win_ : nullptr; }
  const render::Renderer* renderer() const { return renderer_ ? &*renderer_ : nullptr; }
  bool idle() const { return idle_; }
  const WindowHandle& handle() const { return handle_; }
  const std::optional<Instant>& retry_deadline() const { return retry_; }
  const render::SurfaceMeter& meter() const { return meter_; }
  const trace::Trace* frame_trace() const { return trace_.get(); }
  // The last frame the host tried to draw was skipped (occluded and not presumed shown); the
  // next presented frame clears it.
  bool stale() const { return stale_; }
  const std::shared_ptr<render::present_time::Log>& present_log() const { return present_log_; }
  const render::DisplayLink* display_link() const {
    return win_ && win_->link ? &*win_->link : nullptr;
  }

  // The loop's clock, or the real one before the loop runs.
  Instant now() const;

 private:
  void store_visible();
  void request_redraw();
  // Steps the frame clock to `at` (holding it there with `hold`) and runs the frame turn there.
  void advance_clock(Instant at, bool hold);
  // Opens the `--trace` trace on the frame starting at `start`.
  void open_trace(Instant start);
  void make_link();
  void report_pacing();
  // A frame that got no drawable: the turn runs without one and the next attempt is planned.
  void missed_drawable(render::pacing::Failure kind);
  double seconds(Instant at) const;
  std::optional<Instant> earliest_wake() const;
  std::optional<Instant> runtime_wake_at() const;
  bool frame_unchanged(bool forced, std::optional<Instant> next_tick) const;
  // The surface the next frame is drawn into, as the frame signature takes it.
  FrameSurface frame_surface() const;
  bool remember_frame(bool forced, std::optional<Instant> next_tick, bool allowed);
  // The frame turn without a drawable; with `stop`, pacing stops as well.
  void window_frame(bool stop = true);
  void after_input(os::window::ActiveLoop& loop);
  void sync_input_state();
  void update_viewport_from_window();
  void place_traffic_lights();
  void update_screen_origin();
  // Moves the window so its content's top-left is at (x, y) points.
  void set_content_origin(float x, float y);
  // Renders into the drawable and presents it; `changed` says whether a render hook asked for
  // another frame.
  bool present_frame(const gpu::SurfaceTexture& drawable, Instant start, bool& changed);
  // Whether the render hook wants further frames; false without one.
  bool hook_wants_frames() const;
  void emit(FrameEvent::Kind kind, std::optional<Instant> target, Instant start);
  bool setup_gpu(std::string& error);
  // Gives the new window its layer and hooks it for present times.
  void hook_layer();
  void serve_requests(os::window::ActiveLoop& loop);
  void on_key(const os::window::event::KeyboardInput& input);
  // The fn transitions the window's watcher noted, as key input of the physical key Fn.
  void feed_fn_key();
  // After a pointer entry: starts the drag-out the runtime asked for, if any.
  void start_drag_out();
  // Secure entry on while the shown window has keyboard focus and its focused input is
  // concealed; off otherwise.
  void sync_secure_input();

  // `handle_window_event`'s steps (events.cpp). The display link follows the window to the
  // display it is on after a move, resize, scale or occlusion change.
  void follow_display(const os::window::WindowEvent& event);
  // What the event does before the runtime sees it; false when the event ends there.
  bool pre_handle(os::window::ActiveLoop& loop, const os::window::WindowEvent& event);
  // One per event kind, with the window's scale where the event carries pixels.
  void on_resized(const os::window::event::Resized& e, float scale);
  void on_moved(float scale);
  void on_focused(const os::window::event::Focused& e);
  void on_modifiers(const os::window::event::ModifiersChanged& e);
  void on_ime(const os::window::event::Ime& e);
  void on_cursor_moved(const os::window::event::CursorMoved& e, float scale);
  void on_cursor_left();
  void on_mouse_input(const os::window::event::MouseInput& e);
  void on_wheel(const os::window::event::MouseWheel& e, float scale);
  void on_pinch(const os::window::event::PinchGesture& e);
  void on_rotation(const os::window::event::RotationGesture& e);
  void on_double_tap();
  void on_touch(const os::window::event::Touch& e, float scale);
  void on_scale_changed(float scale);
  void on_theme(const os::window::event::ThemeChanged& e);
  void on_occluded(const os::window::event::Occluded& e);
  void on_redraw(os::window::ActiveLoop& loop);

  // `draw`'s steps (draw.cpp), which share what the draw learns as it goes. A step that may end
  // the draw says so in its answer.
  struct DrawPass;
  // The gate: a window that is not shown, a retry deadline ahead and the pacing.
  bool frame_may_start(DrawPass& d);
  // A shown window's pacing: native occlusion, the display link's tick, the presumed show.
  bool pace_frame(DrawPass& d);
  void note_redraw(const DrawPass& d);
  // Moves the window along its frame animation to `t`.
  void step_frame_animation(double t);
  // The runtime's viewport for a size the host set itself: no resize, and a relayout when the
  // viewport changed while none was pending.
  void set_own_viewport(float width, float height, float scale);
  // A redraw that would present the last frame again presents nothing.
  bool skip_unchanged_frame(DrawPass& d);
  bool acquire_drawable(DrawPass& d);
  // The first drawable after the window became visible repaints it whole.
  void mark_visible(const DrawPass& d);
  void run_frame_turn(const DrawPass& d);
  // Materials that just turned on make the frame again into a new drawable.
  bool update_materials(DrawPass& d);
  void note_presented(const DrawPass& d);
  // Writes the frame into the open trace; true when it was the last the trace takes.
  bool trace_frame(const DrawPass& d, bool limited);
  // Whether the window is idle now and keeps being paced.
  void plan_next_frame(const DrawPass& d, bool hook_changed, bool limited);
  // A window frame request the frame turn left pending.
  void apply_pending_frame_request(const DrawPass& d);

  WindowSettings settings_;
  std::unique_ptr<HostRuntime> rt_;
  LoopContext cx_;
  size_t slot_;
  std::shared_ptr<SharedState> shared_;
  WindowHandle handle_;
  os::window::ActiveLoop* loop_ = nullptr;

  std::shared_ptr<LoopClock> clock_ = std::make_shared<LoopClock>(nullptr);
  render::SurfaceMeter meter_;
  render::pacing::HiddenPace hidden_pace_;
  render::pacing::FrameClock frame_clock_;
  render::pacing::LaunchDrawables launch_;
  render::DisplayLink::Wake display_waker_;

  std::optional<Win> win_;
  std::shared_ptr<render::Gpu> gpu_;
  std::optional<render::Renderer> renderer_;
  // The last idle frame's signature.
  std::optional<FrameSignature> signature_;
  std::optional<frame::FrameAnim> anim_;
  std::optional<frame::Frame> last_set_frame_;
  std::optional<Instant> retry_;
  // The last draw found its frame due on the display link's next tick; by `tick_due_` the
  // host asks for the redraw itself, should the tick not come.
  bool awaiting_tick_ = false;
  Instant tick_due_{};
  std::optional<Instant> expected_size_at_;
  std::optional<window::Size2> expected_size_;
  std::chrono::nanoseconds missed_backoff_ = std::chrono::milliseconds(250);
  std::chrono::nanoseconds first_backoff_ = std::chrono::milliseconds(16);
  Instant clock_origin_{};
  uint64_t present_seq_ = 0;
  Instant last_submit_{};
  std::shared_ptr<const std::string> tap_key_;
  std::unique_ptr<trace::Trace> trace_;
  // Numbers the drawables of the window's layer and records when each was shown.
  std::shared_ptr<render::present_time::Log> present_log_;
  std::optional<render::present_time::LayerHook> layer_hook_;
  uint64_t event_seq_ = 0;

  bool started_ = false;
  bool created_once_ = false;
  bool closed_ = false;
  bool stale_ = false;
  bool idle_ = true;
  bool ready_given_ = false;
  bool ime_allowed_ = false;
  std::optional<std::array<float, 4>> ime_area_;
  uint64_t modifier_word_ = 0;
  uint32_t modifier_state_ = 0;
  bool control_press_ = false;
  std::optional<std::pair<float, float>> pointer_;
  // While one of its drag-outs is in progress the native drag holds the pointer: the window's
  // pointer events are dropped.
  drag_out::Sessions drag_sessions_;
  // Files hover over the window, and where the drag pointer was last sampled.
  std::optional<uint64_t> hide_sequence_;
  platform::SecureInput secure_input_;
  // The window's native tooltips, removed when the host goes.
  platform::NativeHelp native_help_;
};

// The framework's modifier word from the window layer's bits: one byte per flag.
uint64_t modifier_word(uint32_t state);
// The modifiers-only key-state word of the window layer's modifier state.
uint64_t modifiers_only_word(uint32_t state);

}  // namespace quon::window
