// The host of one application window on the virtual desktop: it owns the window's runtime and
// plays, offscreen, the part the live host plays for a real window: it serves the
// application's requests, shows, hides and closes the window, answers the pop-up menus and
// file dialogs that cannot be shown, places the window and renders it into its target.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "quon/app/shared.h"
#include "quon/app/spec.h"
#include "quon/render/renderer.h"
#include "quon/runtime/commit/collect.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/wheel.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/tooling/deliver.h"
#include "quon/tooling/headless.h"
#include "quon/window/desktop/composite.h"
#include "quon/window/desktop/desk.h"

namespace quon::app {

// What the desk host takes of the builder and its window settings.
struct DeskSettings {
  std::string key;
  std::optional<std::pair<float, float>> pixel_size{};
  float corner_radius = 10;
  bool hide_on_close = false;
  bool primary = true;
  bool front = false;        // the front-state setting: a show comes to the front
  bool unavailable = false;  // the availability setting: never chosen by a reopen
  bool shadow = true;
  bool refuses_key = false;  // never hit, never the key window
  bool floating = false;     // stacks above the windows that are not floating
  bool shown = true;         // visible at start
  // The application's hooks, bound to the window's state.
  std::function<void(Tx&)> close_hook{};
  std::function<bool(bool, Tx&)> reopen_hook{};
};

class DeskHost : public window::desktop::DeskWindow {
 public:
  using Front = window::desktop::Front;

  DeskHost(std::shared_ptr<Shared> shared, std::unique_ptr<runtime::Core> runtime,
           DeskSettings settings);
  ~DeskHost() override;

  std::string key() const override { return s_.key; }
  window::desktop::Frame frame() const override { return placed_.frame; }
  bool visible() const override { return shown_; }
  bool passes_pointer() const override { return s_.refuses_key; }
  bool floating() const override { return s_.floating; }
  float corner_radius() const override { return s_.corner_radius; }
  bool has_shadow() const override { return s_.shadow; }
  void open_on(const window::desktop::VirtualDesktop& desktop) override;
  Front step(const window::desktop::VirtualDesktop& desktop, double t) override;
  bool has_requests() const override;
  bool needs_frame() const override { return runtime::host::needs_frame(*rt_); }
  void advance(double dt) override { runtime::frame::run(*rt_, 0, dt); }
  void set_focused(bool focused) override { runtime::frame::set_window_active(*rt_, focused); }
  void deliver(const window::desktop::ScriptEvent& event, window::desktop::Point at) override;
  void pointer_left() override { runtime::scroll::end_wheel_gesture_record(*rt_); }
  std::optional<window::desktop::Point> point_of_key(const std::string& key) const override;
  std::optional<window::desktop::Point> pointer() const override;
  std::expected<void, std::string> press_shortcut(const std::string& chord) override;
  window::HostStatus reopen_status() const override;
  bool reopen(bool any_visible) override;
  Front show_for_reopen() override;
  std::expected<void, std::string> activate_menu_item(const std::string& id) override;
  bool has_popup_menu() const override { return !rt_->turn_state.popup_queue.empty(); }
  std::expected<void, std::string> answer_popup_menu(std::optional<std::string> id) override;
  bool has_file_dialog() const override { return rt_->host_state.file_dialog.has_value(); }
  std::expected<void, std::string> answer_file_dialog(std::optional<std::string> path) override;
  void render(const gpu::Device& device, const gpu::Queue& queue,
              const window::desktop::WindowTarget& target, uint32_t width, uint32_t height,
              double dt, double cpu_ms) override;
  bool kept_frame() const override { return kept_; }
  std::optional<bool> root_fill() const override;
  bool secure_focus() const override { return tooling::headless::secure_focus(*rt_); }
  bool quit_requested() const override { return quit_; }
  void start_trace() override;
  void trace_frame(window::trace::Trace& trace, double t_ms, double cpu_ms) override;
  std::optional<std::string> tree(double t, std::string_view windows) override;

  // The last "quon-placed" object, for the window's tree.
  const std::optional<std::string>& placed() const { return placed_.placed; }
  bool closed() const { return closed_; }
  std::optional<uint64_t> hidden_at() const { return hidden_at_; }
  runtime::Core& runtime() { return *rt_; }

 private:
  struct Shown {
    bool shown = false;
    bool front = false;
  };
  Shown apply(const Visibility& v);
  Shown show(bool open);
  void hide();
  void close();
  // Answers the waiting pop-up menus with no item, as for a window that went away.
  void end_popups();
  // Runs a hook with a fresh sink and folds what it asked into the runtime's effects, so a
  // close or quit request among them reaches the next request pass.
  template <class Hook>
  auto run_hook(Hook&& hook) {
    Tx tx = runtime::frame::new_tx(*rt_);
    auto answer = hook(tx);
    runtime::host::take_requests(*rt_, std::move(tx));
    runtime::host::invalidate(*rt_);
    return answer;
  }
  // Moves the window to a frame: the runtime's size and screen origin follow.
  void move_to(window::desktop::Frame frame);

  std::shared_ptr<Shared> shared_;
  std::unique_ptr<runtime::Core> rt_;
  DeskSettings s_;
  window::desktop::PlacedWindow placed_;
  float scale_ = 2;
  bool shown_ = false;
  bool closed_ = false;
  bool quit_ = false;
  std::optional<uint64_t> hidden_at_{};
  // The pointer and resize memory of the script's events.
  tooling::headless::Delivery delivery_{};
  std::optional<render::Renderer> renderer_{};
  std::optional<gpu::TextureFormat> format_{};
  // What the last frame drawn into a target was drawn from: a render with the same inputs
  // leaves the texture as it is.
  struct Drawn {
    uint64_t paint_builds = 0;
    gpu::Texture texture{};
    uint32_t width = 0, height = 0;
    gpu::TextureFormat format{};
    std::array<float, 4> clear{};
    const void* images = nullptr;
    friend bool operator==(const Drawn&, const Drawn&) = default;
  };
  std::optional<Drawn> drawn_{};
  bool kept_ = false;
  // The application's global shortcuts, registered for this window.
  std::optional<platform::shortcuts::Guard> shortcuts_{};
  // The application's menu model, kept without a native menu bar.
  std::optional<platform::native_menu::Guard> menus_{};
};

// Builds the desk host of a window declaration: its own options (a replacement argument list
// wins), its state (at --scene), its runtime at --size or the declared size at the desktop's
// scale, dark unless --theme is "light", and what the host takes of its settings.
template <class S>
std::unique_ptr<window::desktop::DeskWindow> make_desk_host(
    App<S>& app, const WindowSettings& settings, const std::string& key, bool not_primary,
    const tooling::Args& given, bool, float scale) {
  tooling::Args args = app.args ? tooling::Args::parse_from(*app.args) : given;
  if (not_primary && args.window != key) {
    args.scene.reset();
    args.size.reset();
  }
  auto built = tooling::headless::build_window(app, args.scene);
  const Size2 size = args.size.value_or(built.config.size);
  std::shared_ptr<Shared> shared = app.shared;
  auto rt = tooling::headless::start(
      app, built, args, {.size = size, .scale = scale, .transparent = settings.options.transparent},
      [shared] { shared->wake_runtime(); });
  runtime::Runtime<S>* r = rt.get();
  // --tree lists the warnings raised during the run.
  if (args.tree) runtime::commit::collect_key_warnings(*rt);
  runtime::host::invalidate(*rt);

  DeskSettings s;
  s.key = key;
  if (const auto& px = settings.options.inner_size_pixels)
    s.pixel_size = std::pair{float(px->first), float(px->second)};
  s.corner_radius = settings.options.transparent || settings.titlebar ? 0.0f : 10.0f;
  s.hide_on_close = app.hide_on_close;
  s.primary = !not_primary;
  const FirstBlock first = std::exchange(app.first, FirstBlock{});
  s.front = first.front;
  s.unavailable = first.available;
  s.shadow = first.shadow.value_or(true);
  s.refuses_key = settings.options.click_through;
  s.floating = settings.options.level == window::WindowLevel::AlwaysOnTop;
  s.shown = settings.visible && settings.shown_at_start;
  if (auto hook = app.close_hook) s.close_hook = [r, hook](Tx& tx) { hook(r->state, tx); };
  if (auto hook = app.reopen_hook)
    s.reopen_hook = [r, hook](bool any, Tx& tx) { return hook(r->state, any, tx); };
  return std::make_unique<DeskHost>(shared, std::move(rt), std::move(s));
}

}  // namespace quon::app
