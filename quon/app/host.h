// The main window's live host as the application layer assembles it: the window layer's
// WindowHost over the window's runtime, plus the service of the application's shared record
// (updates, visibility, origin, focus, Dock icon, quit) when the request waker fires.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "quon/app/shared.h"
#include "quon/app/spec.h"
#include "quon/platform/cursor.h"
#include "quon/platform/incoming_url.h"
#include "quon/platform/native_menu.h"
#include "quon/platform/popup_menu.h"
#include "quon/platform/secure_input.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/runtime.h"
#include "quon/window/host.h"
#include "quon/window/host_runtime.h"

namespace quon::app {

// The start-up settings the runtime record does not hold yet; the host keeps them.
struct KeptSettings {
  bool key_log_on = false;
  bool full_keyboard_nav = false;
  bool full_keyboard_access = false;
  bool glyph_switch = false;
  bool fits_content = false;
  bool primary = true;
  std::optional<Chrome> chrome;
  FirstBlock first;
  tooling::Args args;
  std::chrono::steady_clock::time_point created{};
};

// What serving one request block asks of the window host, decided without the host.
struct BlockEffects {
  bool quit = false;
  bool bring_to_front = false;  // open or show
  bool close = false;
  bool hide = false;
  bool focus = false;
  std::optional<std::pair<int32_t, int32_t>> origin;
  std::optional<bool> dock_icon;
  bool redraw = false;  // an update or a runtime wake changed what the window shows
};
BlockEffects effects_of(const Shared::Served& served);

// Applies the Dock-icon request: the regular activation policy shows the icon.
void set_dock_icon(bool shown);

// Where a placement puts the window's content top-left, in points from the primary display's
// top left: the named display's origin plus the offset (the primary display, else the first,
// when none has that id); relative to the pointer, the pointer plus the offset, or the primary
// display's origin plus the offset while the pointer's position is not known. None without
// displays.
std::optional<std::pair<float, float>> placement_origin(
    const Placement& placement, std::span<const os::window::Monitor> monitors,
    const std::optional<os::window::Monitor>& primary,
    std::optional<std::pair<float, float>> pointer);

// The runtime-independent half of the host: the shared record and the window host.
class ServedHost : public window::AnyHost {
 public:
  ServedHost(std::shared_ptr<Shared> shared, size_t slot)
      : shared_(std::move(shared)), slot_(slot) {}

  void begin_turn(os::window::ActiveLoop& loop, os::window::StartCause cause) override;
  std::optional<os::window::Instant> next_deadline() override;
  void resume(os::window::ActiveLoop& loop) override;
  void wake(os::window::ActiveLoop& loop, const window::WakeEvent& event) override;
  bool owns_window(os::window::WindowId id) const override;
  void handle_window_event(os::window::ActiveLoop& loop, os::window::WindowId id,
                           const os::window::WindowEvent& event) override;
  bool step(os::window::ActiveLoop& loop) override;
  bool is_closed() const override;
  void shut_down() override;
  void stop() override;
  bool keeps_running() const override;
  window::HostStatus status() const override;
  bool offer_reopen(os::window::ActiveLoop& loop, bool any_visible) override;
  void reopen_pending(os::window::ActiveLoop& loop) override;
  void bring_to_front(os::window::ActiveLoop& loop) override;

  window::WindowHost& window_host() { return *host_; }
  const std::shared_ptr<Shared>& shared() const { return shared_; }

 protected:
  // Serves the shared record's block through the runtime; false when the loop was ended.
  bool serve(os::window::ActiveLoop& loop);
  void publish_visible();
  // Hides the window: the runtime lets go of its modifiers, pop-up menus and the file dialog
  // (whose callback hears a cancel), stops waking for live values, and the window hides.
  void hide_window();
  // Keeps the placement and applies it when the window exists; each show applies it again.
  void place(Placement placement, os::window::ActiveLoop& loop);
  void apply_placement(os::window::ActiveLoop& loop);
  // Serves what handlers asked of the window: its size, the file dialog (a finished panel's
  // answer, then the next request on a panel of its own) and the pending command.
  void serve_runtime(os::window::ActiveLoop& loop);
  // Ends the file panel: the dialog it answered hears a cancel.
  void stop_dialogs();
  // Closes the native pop-up menu and cancels every queued menu, each callback once.
  void stop_menus();
  // Hands a native menu's pick to the runtime, then pops up the next queued menu; true when a
  // pick was delivered.
  bool serve_popups();
  // Shows the cursor the runtime wants at the pointer on the window, when there is one.
  void apply_cursor();
  // Secure keyboard entry is on while a concealed field has the focus in the shown window, and
  // off after a frame that could not be shown.
  void sync_secure_input();
  // After the window's turn: both of the above.
  void settle_input();
  // Before each frame: hands the runtime the system's accent and scroll-bar style when either
  // changed since the last one, which rebuilds the view.
  void reread_preferences();
  // The scroll-bar show policy the command line fixed, which overrides the system's.
  virtual std::optional<element::scroll_bars::Show> scroll_bar_policy() const {
    return std::nullopt;
  }
  virtual runtime::Core& core() = 0;

  std::shared_ptr<Shared> shared_;
  size_t slot_;
  std::shared_ptr<window::SharedState> window_shared_ = std::make_shared<window::SharedState>();
  std::optional<Placement> placement_;
  platform::popup_menu::Presenter popups_;
  runtime::host::file_dialog::Presenter dialogs_;

 public:
  // Wakes this window's host; a pop-up menu's pick calls it.
  Waker host_waker;

 protected:
  // The derived host resets it before its runtime goes: its bridge refers to that runtime.
  std::optional<window::WindowHost> host_;

 public:
  // The window's binding of the application's menus to the menu bar.
  std::optional<platform::native_menu::Guard> menu_guard;
  // The application's global shortcut service, running with this window's event loop.
  std::optional<platform::shortcuts::Guard> shortcuts;
  platform::OsCursor cursor;
  // Released when the host goes, if a concealed field held it.
  platform::SecureInput secure_input;
  // The application's incoming-URL registration, while the window lives.
  std::optional<platform::open_url::incoming::Listening> listening;
};

template <class S>
class AppHost final : public ServedHost {
 public:
  AppHost(std::shared_ptr<Shared> shared, size_t slot, std::unique_ptr<runtime::Runtime<S>> runtime)
      : ServedHost(std::move(shared), slot), rt_(std::move(runtime)) {}

  // Updates still queued when the window goes away run once, on the state they were meant
  // for, unless the application is quitting; callbacks waiting for answers always run once.
  ~AppHost() override {
    host_.reset();
    // No frame of this window follows: every callback still waiting hears its cancel now.
    stop_menus();
    stop_dialogs();
    runtime::host::pump_file_dialogs(*rt_);
    runtime::host::cancel_clipboard_reads(*rt_);
    if (shared_->quitting.load()) return;
    for (Update& u : shared_->take_updates())
      run_update(*rt_, u);
    shared_->main_visible.store(false);
  }

  void attach(window::WindowSettings settings, window::LoopContext cx,
              window::WindowHandle handle) {
    // The bridge commits through the runtime's own frame turn, which presents what it laid out.
    auto bridge = std::make_unique<window::CoreRuntime>(*rt_);
    bridge_ = bridge.get();
    host_.emplace(std::move(settings), std::move(bridge), std::move(cx), slot_, window_shared_,
                  std::move(handle));
  }

  runtime::Runtime<S>& runtime() { return *rt_; }
  window::HostRuntime& bridge() { return *bridge_; }

  KeptSettings kept;

 private:
  runtime::Core& core() override { return *rt_; }
  std::optional<element::scroll_bars::Show> scroll_bar_policy() const override {
    return kept.args.scroll_bars;
  }

  std::unique_ptr<runtime::Runtime<S>> rt_;
  window::HostRuntime* bridge_ = nullptr;
};

}  // namespace quon::app
