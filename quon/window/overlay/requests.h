// The record an overlay shares with the application: the requests any thread writes through
// an OverlayHandle, and what the host publishes back (status, error, surface, phase). The
// host takes the whole request block at once on the main thread and applies it in one fixed
// order (apply_block).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quon/window/overlay/input_mode.h"

#include "quon/element/vocabulary.h"
#include "quon/window/overlay/placement.h"

namespace quon::element::el::tx {
struct Tx;
}  // namespace quon::element::el::tx
namespace quon::render::surface_stats {
struct Shared;
}  // namespace quon::render::surface_stats

namespace quon::window::overlay {

// The lifecycle value the application reads: 0 pending, 1 live, 2 failed or gone.
enum class OverlayPhase : uint8_t { Pending = 0, Live = 1, Failed = 2 };

struct OverlayStatus {
  uint32_t created = 0;  // 1 while a live panel exists
  int32_t window_number = 0;
  uint8_t capture = 0;
  uint8_t reserved = 1;
  uint8_t pointer = 0;
  friend bool operator==(const OverlayStatus&, const OverlayStatus&) = default;
};

// A request for the overlay's rect: reset to no rect, or a new rect.
using RectRequest = std::optional<std::optional<OverlayRect>>;

template <class S>
using Update = std::move_only_function<bool(S&, el::tx::Tx&)>;

// Pending requests; a default-constructed block requests nothing.
template <class S>
struct OverlayRequests {
  std::optional<int64_t> level{};
  std::vector<Update<S>> updates{};
  std::optional<float> y_margin{};
  std::optional<Placement> placement{};
  std::optional<std::chrono::nanoseconds> fade{};
  std::optional<std::pair<HAlign, float>> h_align{};  // with x_margin
  std::optional<SizePoints> size{};
  RectRequest rect{};
  bool request_keys = false;
  uint8_t reserved = 0;
  bool redraw = false;
  std::optional<bool> follow_pointer{};
  std::optional<bool> visible{};
  std::optional<bool> from_bottom{};
  std::optional<bool> capture_excluded{};
  std::optional<bool> flag_a{};
  std::optional<InputMode> input_mode{};
};

// What the host publishes and the waker, apart from the typed requests.
struct SharedCore {
  // The surface statistics the host's surface meter publishes.
  std::shared_ptr<render::surface_stats::Shared> stats{};
  std::mutex status_mutex;
  OverlayStatus status{};
  std::mutex error_mutex;
  std::optional<std::string> error{};
  std::mutex surface_mutex;
  std::optional<std::string> surface{};
  std::mutex waker_mutex;
  std::shared_ptr<std::function<void()>> waker{};
  std::atomic<uint8_t> phase{0};

  OverlayPhase read_phase() const { return OverlayPhase(phase.load(std::memory_order_acquire)); }
  void set_phase(OverlayPhase p) { phase.store(uint8_t(p), std::memory_order_seq_cst); }

  void set_waker(std::function<void()> w) {
    auto held = std::make_shared<std::function<void()>>(std::move(w));
    std::lock_guard lock(waker_mutex);
    waker = std::move(held);
  }
  std::shared_ptr<std::function<void()>> current_waker() {
    std::lock_guard lock(waker_mutex);
    return waker;
  }
  // Calls the waker outside its lock, so a waker that posts into the loop cannot deadlock
  // with the host; nothing happens before the overlay is attached.
  void wake() {
    auto w = current_waker();
    if (w && *w) (*w)();
  }
};

template <class S>
struct Shared : SharedCore {
  std::mutex requests_mutex;
  OverlayRequests<S> requests{};
  // Set when the host is gone: nothing will apply requests any more, so none are kept.
  bool closed = false;

  // Moves the whole block out and leaves the no-request block behind.
  OverlayRequests<S> take_requests() {
    std::lock_guard lock(requests_mutex);
    return std::exchange(requests, OverlayRequests<S>{});
  }
  // The host's end. An update may hold a handle on this record (a state that keeps its own
  // overlay's handle): kept here, it would keep the record alive for ever. The taken block is
  // destroyed by the caller, outside the lock.
  OverlayRequests<S> close() {
    std::lock_guard lock(requests_mutex);
    closed = true;
    return std::exchange(requests, OverlayRequests<S>{});
  }
};

// The application's handle on an overlay, usable from any thread and before the loop runs.
template <class S>
class OverlayHandle {
 public:
  explicit OverlayHandle(std::shared_ptr<Shared<S>> shared) : shared_(std::move(shared)) {}

  void update(Update<S> f) {
    write([&](OverlayRequests<S>& r) { r.updates.push_back(std::move(f)); });
  }
  // The replaced placement, with any monitor it held, is released here.
  void set_placement(Placement p) {
    std::optional<Placement> old;
    write([&](OverlayRequests<S>& r) { old = std::exchange(r.placement, std::move(p)); });
  }
  void set_rect(OverlayRect rect) {
    write([&](OverlayRequests<S>& r) { r.rect = std::optional<OverlayRect>(rect); });
  }
  void reset_rect() {
    write([&](OverlayRequests<S>& r) { r.rect = std::optional<OverlayRect>(); });
  }
  void show() { set_visible(true, std::nullopt); }
  void hide() { set_visible(false, std::nullopt); }
  void show_fading(std::chrono::nanoseconds fade) { set_visible(true, fade); }
  void hide_fading(std::chrono::nanoseconds fade) { set_visible(false, fade); }
  void set_level(int64_t level) {
    write([&](OverlayRequests<S>& r) { r.level = level; });
  }
  void set_y_margin(float m) {
    write([&](OverlayRequests<S>& r) { r.y_margin = m; });
  }
  void set_h_align(HAlign align, float x_margin) {
    write([&](OverlayRequests<S>& r) { r.h_align = std::pair(align, x_margin); });
  }
  void set_size(float width, float height) {
    write([&](OverlayRequests<S>& r) { r.size = SizePoints{width, height}; });
  }
  void set_from_bottom(bool on) {
    write([&](OverlayRequests<S>& r) { r.from_bottom = on; });
  }
  void request_keys() {
    write([&](OverlayRequests<S>& r) { r.request_keys = true; });
  }
  void set_follow_pointer(bool on) {
    write([&](OverlayRequests<S>& r) { r.follow_pointer = on; });
  }
  void set_capture_excluded(bool on) {
    write([&](OverlayRequests<S>& r) { r.capture_excluded = on; });
  }
  void set_flag_a(bool on) {
    write([&](OverlayRequests<S>& r) { r.flag_a = on; });
  }
  void set_input_mode(InputMode mode) {
    write([&](OverlayRequests<S>& r) { r.input_mode = mode; });
  }
  void wake() const { shared_->wake(); }

  OverlayPhase phase() const { return shared_->read_phase(); }
  OverlayStatus status() const {
    std::lock_guard lock(shared_->status_mutex);
    return shared_->status;
  }
  std::optional<std::string> error() const {
    std::lock_guard lock(shared_->error_mutex);
    return shared_->error;
  }
  std::optional<std::string> surface() const {
    std::lock_guard lock(shared_->surface_mutex);
    return shared_->surface;
  }
  const std::shared_ptr<Shared<S>>& shared() const { return shared_; }

 private:
  void set_visible(bool on, std::optional<std::chrono::nanoseconds> fade) {
    write([&](OverlayRequests<S>& r) {
      r.visible = on;
      r.fade = fade;
    });
  }
  template <class F>
  void write(F&& f) {
    {
      std::lock_guard lock(shared_->requests_mutex);
      if (shared_->closed) return;
      f(shared_->requests);
    }
    wake();
  }

  std::shared_ptr<Shared<S>> shared_;
};

// The redraw callable the setup hook is given: asks for a redraw, waking the loop only when
// no redraw was pending already.
template <class S>
class Redraw {
 public:
  explicit Redraw(std::shared_ptr<Shared<S>> shared) : shared_(std::move(shared)) {}

  void operator()() const {
    if (!shared_) return;
    bool was_set = false;
    {
      std::lock_guard lock(shared_->requests_mutex);
      was_set = std::exchange(shared_->requests.redraw, true);
    }
    if (!was_set) shared_->wake();
  }
  // The consuming form: the same request, then the reference is dropped.
  void consume() && {
    (*this)();
    shared_.reset();
  }

 private:
  std::shared_ptr<Shared<S>> shared_;
};

// The frame options of one block, with whether a rect or placement came with them.
struct FrameRequest {
  std::optional<SizePoints> size{};
  std::optional<float> y_margin{};
  std::optional<std::pair<HAlign, float>> h_align{};
  std::optional<bool> from_bottom{};
  bool rect_or_placement = false;
};

// The frame record after a block's frame options: given values replace the current ones, a
// given size is also the new requested size. `changed` when any value differs or a rect or
// placement came with the block: the host then resolves the size and moves the overlay.
struct FrameMerge {
  OverlayFrame frame;
  SizePoints requested;
  bool changed = false;
};
FrameMerge merge_frame(const OverlayFrame& current, SizePoints requested, const FrameRequest& r);

// The steps of applying one taken block, called in the host's fixed order; each is called
// whether or not its field was requested, since some steps run regardless (serving the
// pasteboard after updates, an eager window, re-applying the input mode).
template <class T, class S>
concept RequestSteps = requires(T t, OverlayRequests<S> b) {
  t.input_mode(b.input_mode);
  t.capture_excluded(b.capture_excluded);
  t.flag_a(b.flag_a);
  t.follow_pointer(b.follow_pointer);
  t.rect(std::move(b.rect));
  t.placement(std::move(b.placement));
  t.updates(std::move(b.updates));
  t.redraw(b.redraw);
  t.frame_options(FrameRequest{});
  t.eager();
  t.level(b.level);
  t.visible(b.visible, b.fade);
  t.reapply_input_mode();
  t.publish_pointer(b.request_keys);
};

template <class S, RequestSteps<S> T>
void apply_block(OverlayRequests<S> block, T& steps) {
  FrameRequest frame{block.size, block.y_margin, block.h_align, block.from_bottom,
                     block.rect.has_value() || block.placement.has_value()};
  steps.input_mode(block.input_mode);
  steps.capture_excluded(block.capture_excluded);
  steps.flag_a(block.flag_a);
  steps.follow_pointer(block.follow_pointer);
  steps.rect(std::move(block.rect));
  steps.placement(std::move(block.placement));
  steps.updates(std::move(block.updates));
  steps.redraw(block.redraw);
  steps.frame_options(frame);
  steps.eager();
  steps.level(block.level);
  steps.visible(block.visible, block.fade);
  steps.reapply_input_mode();
  steps.publish_pointer(block.request_keys);
}

}  // namespace quon::window::overlay
