// The declaration of an overlay, and the parts of its lifecycle that touch only the record it
// shares with the application: attaching to the loop, failing to show, and being dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "quon/runtime/runtime.h"
#include "quon/window/overlay/placement.h"
#include "quon/window/overlay/requests.h"
#include "quon/window/render_hook.h"

namespace quon::window::overlay {

// The default mode resolves by `OverlaySpec::interactive`.
constexpr InputMode resolve_input_mode(InputMode mode, bool interactive) {
  if (mode == InputMode::Default)
    return interactive ? InputMode::WholeSurface : InputMode::PassThrough;
  return mode;
}

template <class S>
struct OverlaySpec {
  std::optional<int64_t> level{};
  Placement placement{};
  std::optional<OverlayRect> rect{};
  bool follow_pointer = false;
  bool capture_excluded = false;
  bool accepts_keys = false;
  bool eager = false;
  uint8_t flag_a = 0, flag_b = 0;
  InputMode input_mode = InputMode::Default;
  // Zero gives the surface back while hidden; absent or non-zero keeps it for the host's life.
  std::optional<std::chrono::nanoseconds> release_delay{};
  std::string_view key = "overlay";
  SizePoints size{};
  typename runtime::Runtime<S>::View view{};
  float y_margin = 0, x_margin = 0;
  HAlign h_align = HAlign::Start;
  bool from_bottom = false;
  bool interactive = false;
  std::function<void(const OverlayStatus&)> on_status{};
  // Run once at attach with the state and a redraw callable usable from any thread.
  std::function<void(S&, Redraw<S>)> setup{};
  // A drawing stage of the application's own, drawn in place of the renderer's paint list.
  std::shared_ptr<RenderHook> render_hook{};
  bool linear_blend = false;
  bool watch_fn_key = false;
  bool keep_view_on_show = false;

  // The frame record the host starts from.
  OverlayFrame frame() const {
    return {size.width, size.height, y_margin, x_margin, h_align, from_bottom};
  }
};

// The shared side of attaching: the request waker goes into the record, the setup hook runs
// once, and one wake follows so that requests queued before and during setup are applied by
// a request wake, after the hook.
template <class S>
void attach_shared(const std::shared_ptr<Shared<S>>& shared, std::function<void()> request_waker,
                   std::function<void(S&, Redraw<S>)>& setup, S& state) {
  shared->set_waker(std::move(request_waker));
  if (auto hook = std::exchange(setup, nullptr)) hook(state, Redraw<S>(shared));
  shared->wake();
}

// Writes "quon: overlay {key} can't show: {reason}".
void print_failure(std::string_view key, std::string_view reason);

// A window creation failure, surface configuration failure or surface loss: printed once,
// kept as the overlay's error, and the phase says failed.
inline void publish_failure(SharedCore& shared, std::string_view key, std::string_view reason) {
  print_failure(key, reason);
  {
    std::lock_guard lock(shared.error_mutex);
    shared.error = std::string(reason);
  }
  shared.set_phase(OverlayPhase::Failed);
}

// A window now exists: the last error is cleared and the phase is live.
inline void publish_live(SharedCore& shared) {
  {
    std::lock_guard lock(shared.error_mutex);
    shared.error.reset();
  }
  shared.set_phase(OverlayPhase::Live);
}

// The host's drop: a cleared status and the phase gone.
inline void publish_dropped(SharedCore& shared) {
  {
    std::lock_guard lock(shared.status_mutex);
    shared.status.created = 0;
    shared.status.capture = 0;
    shared.status.pointer = 0;
  }
  shared.set_phase(OverlayPhase::Failed);
}

}  // namespace quon::window::overlay
