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
#include "quon/platform/presume_shown.h"
#include "quon/render/display_link.h"
#include "quon/window/file_drop.h"
#include "quon/window/first_frame.h"

namespace quon::window {

using platform::set_presents_with_transaction;
using platform::TransactionState;

// The target of a window's surface on the built-in backend: each presented texture is shown
// in the window as its drawable.
std::function<void(const gpu::Texture&)> drawable_sink(std::weak_ptr<os::window::Window> window);

namespace window_shape {

// Keeps a shaped window's shadow current: after a show it waits for a presented drawable,
// then asks for the shadow to be redrawn. The present-time log's two figures are shared
// with the thread that reports presented drawables.
struct PresentLog {
  std::atomic<bool> wake_on_present{false};
  std::atomic<uint64_t> max_presented{0};
  uint64_t acquired = 0;
};

class Shadow {
 public:
  enum class State : uint8_t { Hidden, Shown, Waiting };
  Shadow(std::shared_ptr<os::window::Window> window, std::shared_ptr<PresentLog> log, bool visible,
         std::function<void()> wake_main);
  void show();
  void hide();
  void resized();
  // After each present: the drawable's sequence number.
  void presented(uint64_t sequence);
  // At the start of a loop turn: invalidates the shadow once the awaited drawable is shown.
  void turn();
  State state() const { return state_; }

 private:
  std::weak_ptr<os::window::Window> window_;
  std::shared_ptr<PresentLog> log_;
  State state_;
  uint64_t awaited_ = 0;
  uint64_t last_presented_ = 0;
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
  // Paces the window's frames to its display; made on the first drawable once shown.
  std::optional<render::DisplayLink> link;
  FirstFrame first_frame;
  FullScreenWatch full_screen;
  // The window's fn key, watched while the window lives; none where it cannot be watched.
  std::optional<platform::FnKey> fn_key;
  bool panel = false;

  // Host-kept state.
  bool shown = false;
  bool occluded = false;
  bool redraw_requested = false;
  file_drop::FileDrop drops;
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
