// The runtime as the window host drives it: the entries of the frame turn, input and window
// requests that the host calls, and the flags it reads and writes. Each entry here has the
// least behaviour the host relies on; CoreRuntime runs it over a runtime record with its
// commit and paint build, and answers the viewport, wake, redraw and title entries with the
// runtime's own host interface.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quon/platform/materials.h"
#include "quon/render/image_atlas.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/paint/instance.h"
#include "quon/text/atlas.h"
#include "quon/window/keys.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::window {

// What the host handed to the runtime's input entries, in order, as queued actions.
struct InputRecord {
  enum class Kind : uint8_t {
    Key,
    KeyEvent,
    Modifiers,
    PointerMove,
    PointerLeft,
    Press,
    Release,
    Wheel,
    DragEnter,
    DragMove,
    Drop,
    DropCancel,
    Ime,
  } kind = Kind::Key;
  uint64_t word = 0;  // packed key word or modifier word
  std::optional<keys::KeyInput> key{};
  std::optional<char32_t> base{};
  float x = 0, y = 0;
  std::vector<std::string> paths{};
  std::string text{};
  // The input time the action carries (the registry's input-time scope).
  std::optional<std::chrono::steady_clock::time_point> time{};
};

// What a primary press on the title bar asks of the window.
enum class TitlebarAnswer : uint8_t { Drag, DoubleClick };

// A window frame the runtime asked for: a size in points and/or centring.
struct FrameRequest {
  std::optional<std::pair<float, float>> size;
  bool center = false;
  bool animate = false;
};

enum class WindowRequest : uint8_t { None, Close, Quit };

// The paint build's system materials (device pixels) as the window's materials take them, in
// points.
std::vector<platform::MaterialDraw> material_draws_in_points(
    std::span<const runtime::paint::MaterialDraw> draws, float scale);

class HostRuntime {
 public:
  virtual ~HostRuntime() = default;

  // Runtime::frame: the frame turn at `t` seconds from the time origin, or the runtime's
  // clock. Counts the turn, clears the dirty and relayout flags and leaves the paint list.
  void frame(std::optional<double> t);
  // Runtime::needs_frame: queued actions, a dirty tree or pending requests.
  virtual bool needs_frame() const;
  // Runtime::redraw_demand: now when work is pending, soon while wakes or motion need frames.
  virtual runtime::host::RedrawDemand redraw_demand() const;
  // Whether motion runs that the next frames show: the window keeps being paced until it
  // settles.
  virtual bool in_motion() const { return motion_running; }
  // Runtime::resize: the viewport entry with the height guard of a window frame at rest.
  virtual bool resize(float width, float height, float scale);
  // Runtime::set_viewport.
  virtual bool set_viewport(float width, float height, float scale);
  // Runtime::clear_color: all zero for a transparent surface.
  std::array<float, 4> clear_color() const;
  // The earliest wake, in seconds from the time origin.
  virtual std::optional<double> earliest_wake() const;
  // Runtime::poll_wakes: drops due wakes; true when one was due.
  virtual bool poll_wakes();
  // Whether work is in flight that the next frame shows although the paint list is the same:
  // pending-work lists, running progress, and dirty marks of the glyph and image atlases.
  bool in_flight() const;
  // Runtime::key_input and the other input entries queue an action each.
  bool key_input(uint64_t word, std::optional<keys::KeyInput> key, std::optional<char32_t> base);
  void push_key_event(keys::KeyInput key);
  bool modifiers_changed(uint64_t word);
  void queue(InputRecord record);
  // Runtime::set_window_active.
  void set_window_active(bool active);
  // Runtime::set_scroll_origin: true when the origin changed.
  bool set_scroll_origin(float x, float y);
  // Something the window shows changed outside a frame: the next turn commits.
  void invalidate() { dirty = true; }
  // Takes the requested title when it changed.
  virtual std::optional<std::string> take_title();
  // The paint list of the last frame turn, where the turn left it.
  virtual std::span<const runtime::paint::Instance> paint_list() const { return paint; }

  // What the frame turn does; CoreRuntime and the tests' runtimes fill it in.
  virtual void turn(std::optional<double> t) = 0;
  virtual text::Atlas& glyphs() = 0;
  virtual media::ImageAtlas& images() = 0;

  // Flags and fields the host reads and writes.
  bool dirty = true;
  bool relayout = false;
  bool viewport_relayout = false;
  bool full_repaint = false;
  bool visible = false;
  bool frame_at_rest = true;
  bool blend = false;
  bool transparent = false;
  bool dark = false;
  bool reduced_motion = false;
  bool materials_active = false;
  // The system materials the paint list leaves to the window, in points.
  std::vector<platform::MaterialDraw> material_draws;
  std::optional<float> guarded_height;
  std::array<float, 2> view{};  // logical width and height
  float scale = 1;
  bool viewport_set = false;
  uint64_t frames = 0;
  std::optional<std::chrono::steady_clock::time_point> origin;
  double now = 0;
  std::optional<double> last_frame_time;
  std::vector<double> wake_times;  // sorted seconds
  std::optional<double> extra_wake;
  bool motion_running = false;
  std::vector<InputRecord> actions;               // queued, taken by the frame turn
  std::vector<InputRecord> delivered;             // what the frame turns took, in order
  std::optional<std::array<float, 4>> root_fill;  // sRGB; none: black
  std::vector<runtime::paint::Instance> paint;
  std::optional<std::string> title;
  bool title_changed = false;
  WindowRequest window_request = WindowRequest::None;
  bool minimise = false;
  std::optional<FrameRequest> frame_request;
  bool no_animation = false;
  bool immediate_step = false;
  float titlebar_inset = 0;
  float titlebar_band = 0;
  std::optional<TitlebarAnswer> titlebar_answer;  // reset by the host after each press
  double double_click_interval = 0.5;
  bool window_active = false;
  std::optional<std::pair<float, float>> scroll_origin;
  bool eager_draw_suppressed = false;
  uint32_t pending_requests = 0;
};

// The runtime record with its view: commits through the record's own frame turn when dirty,
// which builds the paint list; the host reads that list in the record.
class CoreRuntime final : public HostRuntime {
 public:
  explicit CoreRuntime(runtime::Core& core);
  // Commits when dirty; while the record's motion runs, steps its frame turn by the time since
  // the last turn, so that animations advance from frame to frame. A turn with neither builds
  // no paint list while the record is idle: the last one stands.
  void turn(std::optional<double> t) override;
  // The runtime's own host interface answers beside what the host queued here.
  bool needs_frame() const override;
  bool in_motion() const override;
  runtime::host::RedrawDemand redraw_demand() const override;
  bool resize(float width, float height, float scale) override;
  bool set_viewport(float width, float height, float scale) override;
  std::optional<double> earliest_wake() const override;
  bool poll_wakes() override;
  std::optional<std::string> take_title() override;
  std::span<const runtime::paint::Instance> paint_list() const override;
  text::Atlas& glyphs() override;
  media::ImageAtlas& images() override;

 private:
  runtime::Core& core_;
  media::ImageAtlas no_images_;
  std::optional<double> last_turn_;
};

}  // namespace quon::window
