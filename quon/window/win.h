// One live native window as the hosts use it: the window of the window layer with its GPU
// surface and configuration, the transactional-present state, the shadow keeper, the
// first-frame gate and the flags only the host reads and writes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "os/quartzcore/quartzcore.h"
#include "os/window/window.h"
#include "quon/gpu/gpu.h"
#include "quon/platform/fn_key.h"
#include "quon/platform/materials.h"
#include "quon/platform/panel.h"
#include "quon/platform/presume_shown.h"
#include "quon/platform/traffic_lights.h"
#include "quon/render/display_link.h"
#include "quon/render/present_time.h"
#include "quon/window/a11y.h"
#include "quon/window/first_frame.h"

namespace quon::window {

using platform::set_presents_with_transaction;

// The target of a window's surface on the built-in backend: each presented texture is shown
// in the window as its drawable, only its changed pixels (x, y, width, height) where they are
// given and the window keeps the frame before.
using DrawableSink =
    std::function<void(const gpu::Texture&, std::optional<std::array<uint32_t, 4>> changed)>;
DrawableSink drawable_sink(std::weak_ptr<os::window::Window> window);

namespace window_shape {

// Rounds a transparent window without decorations: its content view's layer gets the corner
// radius (points), the circular or continuous curve, and masks its content to it. Nothing for
// other windows, without a radius, or without a content view's layer.
void apply_corners(const os::window::Window& window, std::optional<float> radius, bool circular,
                   bool transparent, bool undecorated);

// Whether a window needs its shadow recomputed when its pixels change wholesale: a transparent
// window whose NSWindow has a shadow. False without an NSWindow.
bool resamples(const os::window::Window& window, bool transparent);

// Keeps a transparent window's shadow in step with its pixels: after a redraw of new pixels
// (the first frame, a new backing scale), the shadow is recomputed once a frame presented
// after it is on screen, never earlier; a burst of redraws gives one recomputation. The present
// log is the window's: its acquired count numbers the presents issued, its displayed number is
// raised by the layer's presented handler on another thread, which wakes the main run loop
// while the waiting flag is set.
class Shadow {
 public:
  enum class State : uint8_t { Idle, Pending, Presented };
  // None without an NSWindow. `stale`: the window's first pixels are still to come.
  static std::optional<Shadow> create(const std::shared_ptr<os::window::Window>& window,
                                      std::shared_ptr<render::present_time::Log> log, bool stale,
                                      std::function<void()> wake_main);
  // The window's pixels are about to change wholesale.
  void redraw();
  // Right after the window presented a frame.
  void presented();
  // On every turn of the host: recomputes the shadow once the awaited frame is displayed.
  void turn();
  State state() const { return state_; }
  uint64_t target() const { return target_; }

 private:
  Shadow() = default;
  std::weak_ptr<os::window::Window> window_;
  std::shared_ptr<render::present_time::Log> log_;
  State state_ = State::Idle;
  uint64_t target_ = 0;
  std::function<void()> wake_main_;
};

}  // namespace window_shape

// Watches a window go into full screen and come out of it: each transition sets the flag and
// marks the window's content view as needing display, so a frame is drawn for the new size.
// Without an NSWindow or a content view it watches nothing.
class FullScreenWatch {
 public:
  FullScreenWatch() = default;
  explicit FullScreenWatch(const os::window::Window& window);
  FullScreenWatch(FullScreenWatch&& other) noexcept;
  FullScreenWatch& operator=(FullScreenWatch&& other) noexcept;
  ~FullScreenWatch();
  // Whether a transition happened since the last take; clears the flag.
  bool take() { return flag_ && std::exchange(*flag_, false); }
  bool watching() const { return !tokens_.empty(); }

 private:
  void remove();
  std::shared_ptr<bool> flag_;
  std::vector<uint64_t> tokens_;
};

// How many frames after a show are drawn as if the window were visible before the system says
// it is on screen.
inline constexpr uint32_t kPresumedFrames = 3;

class Win {
 public:
  std::shared_ptr<os::window::Window> window;
  gpu::Surface surface;
  gpu::SurfaceConfiguration config;
  gpu::Adapter adapter;
  // The Core Animation layer behind the surface, when it has one: the window's own stand-in
  // (make_layer) or a test's.
  std::shared_ptr<os::quartzcore::MetalLayer> layer;
  // The layer's drawable for the frame being drawn; the window shows the frame's pixels from
  // the built-in backend and presents this drawable with it, so the layer's presents, their
  // transactions and presented times follow the window's frames.
  std::shared_ptr<os::quartzcore::MetalDrawable> frame_drawable;
  // The system material views, holding the transactional-present state.
  platform::Materials materials;
  std::optional<window_shape::Shadow> shadow;
  // Where the traffic lights may be placed; forgets their position with the window.
  std::optional<platform::traffic_lights::Spot> spot;
  // Paces the window's frames to its display; made on the first drawable once shown.
  std::optional<render::DisplayLink> link;
  FirstFrame first_frame;
  FullScreenWatch full_screen;
  // The window's fn key, watched while the window lives; none where it cannot be watched.
  std::optional<platform::FnKey> fn_key;
  // The window's accessibility adapter; none runs the window without accessibility.
  std::unique_ptr<a11y::Adapter> a11y;
  bool panel = false;
  // The nonactivating panel the window's view moved into, for a window that asks to be one;
  // it goes before the window.
  std::unique_ptr<platform::Panel> adopted;

  // Host-kept state.
  bool shown = false;
  bool occluded = false;
  bool redraw_requested = false;
  // Frames still drawn as if the window were visible while the system calls it occluded (a
  // window just shown is reported visible only once it is on screen), and the stand-in held
  // for the frame being drawn.
  uint32_t presume_shown = 0;
  std::optional<platform::PresumeShown> presumed;

  // Makes the window's layer: its delegate answers for the window's occlusion, its drawables
  // have the surface's size and its clock is `media_clock`.
  void make_layer(std::function<double()> media_clock);
  // Takes the layer's drawable for the frame once; none without a layer.
  void acquire_layer_drawable();
  // Presents the frame's layer drawable (inside the caller's transaction when one is open).
  void present_layer_drawable();

  void show(bool activate);
  void hide();
  void focus();
  // Sides below 2 count as 1; false (nothing done) when the size is unchanged.
  bool resize_surface(const gpu::Device& device, uint32_t width, uint32_t height);
  // Stops the display link and turns transactional presents off.
  void stop_pacing();
  // The planned instant of the frame after one started at `start`: one period later while the
  // display link runs, else the 60 Hz fallback wake-up.
  render::Instant next_tick(render::Instant start) const;
  // The pacing the surface statistics report: the link's, or unpaced while `active`.
  render::surface_stats::Pacing pacing_state(bool active) const;
  void set_live_resize(bool on);
  bool natively_occluded() const;
  void present_with_transaction(bool requested);
};

}  // namespace quon::window
