// The services a window host gives its runtime between frames: the bookkeeping after a frame
// was drawn or skipped, showing, hiding and closing the window, placing and moving it, and
// serving the application's request block with the answers of the pasteboard worker and the
// pop-up and file-dialog presenters. The window layer supplies the native window and the
// hooks; the routines decide what happens to the runtime.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quon/clipboard/clipboard.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/file_dialog.h"
#include "quon/runtime/menus/popup_menu.h"

namespace quon::runtime::host {

// Where a window is placed: a position in points, or centred on its display.
struct Placement {
  std::optional<std::array<float, 2>> at;
  bool center = false;
};

// The native window as these routines use it.
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual void show(bool focus) = 0;
  virtual void hide() = 0;
  virtual void focus() = 0;
  virtual bool minimised() const = 0;
  virtual void set_minimised(bool minimised) = 0;
  virtual void request_redraw() = 0;
  virtual void stop_pacing() = 0;
  virtual void set_live_resize(bool on) = 0;
  virtual void allow_text_input(bool on) = 0;
  // Screen origin in points, when known.
  virtual std::optional<std::array<float, 2>> screen_origin() const = 0;
  virtual void set_outer_position(int32_t x, int32_t y) = 0;  // desktop pixels
  virtual void place(const Placement& placement, float width, float height) = 0;
  virtual void set_frame(const std::array<float, 4>& frame) = 0;  // x y w h, points
  virtual uint64_t number() const = 0;                            // 0: none
};

struct VisibilityRequest {
  enum class Kind : uint8_t { Open, Show, Hide, Close };
  Kind kind = Kind::Show;
  std::optional<std::string> text;  // open: the text the window opens with
};

// What the application's shared record handed over in one step: whether queued updates ran
// and one of them needs a frame, and the window requests made from any thread.
struct RequestBlock {
  bool updates_ran = false;
  bool update_needs_frame = false;
  bool runtime_wake = false;
  std::optional<VisibilityRequest> visibility;
  std::optional<Placement> placement;
  std::optional<std::array<int32_t, 2>> origin;
  bool focus = false;
  bool further = false;
  bool quit = false;
  std::optional<bool> dock_icon;
};

// Hands the platform's pop-up pick to the runtime; a pick the menu does not allow is reported
// and delivered as a dismissal. True when a pick was delivered.
bool deliver_pick(menus::Presenter& presenter, Core& rt);

class WindowServices {
 public:
  explicit WindowServices(Core& runtime) : rt(runtime) {}
  WindowServices(const WindowServices&) = delete;
  WindowServices& operator=(const WindowServices&) = delete;
  // A host dropped with callbacks still waiting answers them: the window is gone.
  ~WindowServices();

  void after_draw(bool presented, bool frame_ran);
  void skip_hidden();
  void set_frame();
  void place(Placement placement);
  void move_to(int32_t x, int32_t y);
  void apply_command(VisibilityRequest request);
  void show_and_focus(std::optional<std::string> text);
  void hide();
  void close_requested();
  // Run after the application's shared record woke the event loop, and by the host's step;
  // `serve_runtime` also serves the runtime's own wakes.
  void service_requests(bool serve_runtime);

  // Cancels every pop-up menu, answers the file dialogs and pasteboard reads still waiting and
  // runs their callbacks now: no frame of this window follows.
  void release_callbacks();

  Core& rt;
  std::unique_ptr<NativeWindow> win;  // absent until created and after it is destroyed
  menus::Presenter popups;
  host::file_dialog::Presenter dialogs;
  clipboard::Client clipboard;

  // Host hooks (the window layer's): creating the window, fitting a hidden window to its
  // content before it shows (true when that ran a frame), serving its pending requests,
  // revealing it, ending the event loop, asking whether anything else woke it, reading the
  // system accent and showing the Dock icon.
  std::function<std::unique_ptr<NativeWindow>(std::optional<std::string> text, bool focus)> create;
  std::function<bool()> fit_to_content;
  std::function<void()> apply_requests;
  std::function<void()> reveal;
  std::function<void()> exit_loop;
  std::function<bool()> wake_check;
  std::function<std::array<Color, 4>()> system_accent;
  std::function<void(bool)> set_dock_icon;
  // Takes the application's requests, running its queued updates on the runtime.
  std::function<RequestBlock(Core&)> take_requests;
  // The application's close hook.
  std::function<void(States, Tx&)> close_hook;
  // Set while the host keeps a frame trace (tooling): records a frame event of the kind (0
  // presented, 1 idle, 2 missed) at the current instant.
  std::function<void(uint8_t kind)> frame_trace;

  bool shown = false;
  bool stale = false;
  bool pending_check = false;
  bool reveal_mode = false;
  bool hide_on_close = false;
  bool release_on_hide = false;
  bool focus_on_create = false;
  bool closed = false;
  bool exit_requested = false;
  bool secure_input = false;
  bool explicit_position = false;
  bool kept_paint = false;  // the last paint list is kept for an identical-frame check
  std::optional<Placement> placement;
  std::optional<std::array<int32_t, 2>> origin_request;
  std::optional<std::array<float, 4>> pending_frame;
  uint64_t hidden_at = 0;  // the hide counter's value at this window's last hide
  // The shared window status: the native window number, read from other threads.
  std::shared_ptr<std::atomic<uint64_t>> window_number = std::make_shared<std::atomic<uint64_t>>(0);

  // Hides of any window of the process, in order.
  static inline std::atomic<uint64_t> HIDES{0};

 private:
  void screen_origin_update();
  void after_frame_work();
  void stop_answers();
  void mark_visible(bool visible);
};

}  // namespace quon::runtime::host
