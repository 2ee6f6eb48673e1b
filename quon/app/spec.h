// The application's declaration: AppSpec (static data and hooks), the builder App that owns
// the shared record, its pending overlays and extra windows, and the window declarations the
// window layer receives (AnyWindowSpec), with the context the layer hands to `create`.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "os/window/window.h"
#include "quon/app/handle.h"
#include "quon/app/shared.h"
#include "quon/element/el.h"
#include "quon/gpu/choice.h"
#include "quon/playground/launch.h"
#include "quon/runtime/cx.h"
#include "quon/tooling/args.h"
#include "quon/window/any_host.h"
#include "quon/window/event_loop.h"
#include "quon/window/handle.h"
#include "quon/window/options.h"
#include "quon/window/pending_overlay.h"

namespace quon::window::desktop {
class DeskWindow;
}  // namespace quon::window::desktop

namespace quon::window::overlay {
template <class S>
struct OverlaySpec;
template <class S>
class OverlayHandle;
}  // namespace quon::window::overlay

namespace quon::app {

using Size2 = std::pair<float, float>;

template <class S>
struct Scene {
  std::string_view name;
  void (*apply)(S&) = nullptr;
};

// A plain record: static texts and slices, function pointers; it captures nothing.
template <class S>
struct AppSpec {
  std::string_view title = "Quon";
  S (*init)() = nullptr;
  El (*view)(const S&, runtime::Cx&) = nullptr;
  std::span<const Scene<S>> scenes{};
  std::span<const std::span<const uint8_t>> fonts{};
  std::pair<std::string_view, std::string_view> families{"Inter", "Inter"};
  Size2 size{1024, 768};
  std::optional<Size2> min_size{};
  void (*setup)(S&, Waker) = nullptr;
  bool (*poll)(S&, Tx&, double) = nullptr;
  bool (*key)(S&, const KeyEvent&) = nullptr;
};

// What the window layer hands to one window's `create`.
struct HostContext {
  os::window::Proxy proxy;
  window::GpuSlot gpu;
  std::vector<std::unique_ptr<window::PendingOverlay>>* overlays = nullptr;
  uint64_t index = 0;
  bool native_trace = false;
};

// Position of the native title-bar buttons and the chrome's two flags.
struct Chrome {
  std::optional<Size2> buttons;
  bool custom_titlebar = false;
  bool movable_by_background = false;
};

// The window settings of the builder that travel into the window's declaration.
struct WindowSettings {
  window::WindowOptions options;  // inner_size_pixels is the pixel size
  bool titlebar = false;          // set: the title-bar inset is 0
  bool visible = true, shown_at_start = true;
};

// The block of settings the window hosts take out of the builder, leaving its defaults.
struct FirstBlock {
  bool available = false;
  bool front = false;
  std::optional<bool> shadow;  // unset counts as on
};

// One window as the window layer sees it, with its six operations in this order.
class AnyWindowSpec {
 public:
  virtual ~AnyWindowSpec() = default;
  virtual std::string key() const = 0;
  virtual std::vector<std::unique_ptr<AnyWindowSpec>> take_windows() = 0;
  virtual tooling::Args args(tooling::Args given) = 0;
  virtual void run_headless(tooling::Args args, float scale) && = 0;
  // The window's host on the virtual desktop, given the run's options, whether it is the
  // chosen window and the desktop's scale.
  virtual std::unique_ptr<window::desktop::DeskWindow> desk_window(const tooling::Args& args,
                                                                   bool chosen, float scale) && = 0;
  virtual std::unique_ptr<window::AnyHost> create(tooling::Args args, HostContext cx) && = 0;
};

using gpu::GpuBackend;

template <class S>
class App {
 public:
  using InitFn = std::move_only_function<S()>;

  // App::new: creates the shared record and stores the title in it.
  explicit App(AppSpec<S> spec) : spec(spec), shared(std::make_shared<Shared>()) {
    shared->set_title(std::string(spec.title));
  }
  App(App&&) = default;
  App& operator=(App&&) = default;

  AppHandle handle() const { return AppHandle(shared); }
  App& window(std::unique_ptr<AnyWindowSpec> extra) & {
    windows.push_back(std::move(extra));
    return *this;
  }
  App& overlay(std::unique_ptr<window::PendingOverlay> pending) & {
    overlays.push_back(std::move(pending));
    return *this;
  }
  // Builds the overlay's host over its own state now; the main window's start-up hands it to
  // the window layer. The handle works at once: requests wait until the overlay is attached.
  // Defined in overlay.h.
  // `poll`, when given, is the overlay runtime's poll hook: bool(O&, Tx&, double).
  template <class O>
  window::overlay::OverlayHandle<O> add_overlay(
      window::overlay::OverlaySpec<O> overlay, O initial,
      std::function<bool(std::type_identity_t<O>&, Tx&, double)> poll = {}) &;
  // Declares a global shortcut: the chord ("ctrl+shift+d") runs the handler, bool(S&, Tx&),
  // on the state whenever it is pressed while the event loop runs. A chord that does not parse
  // or cannot be registered is reported as a "quon: " line at start-up.
  template <class F>
  App& shortcut(std::string chord, F handler) & {
    shared->shortcuts->declare(std::move(chord), States::call_handler(std::move(handler)));
    return *this;
  }
  // The backend that draws, for the whole process: QUON_GPU_BACKEND still overrides it when it
  // names a backend.
  App& gpu_backend(GpuBackend choice) & {
    gpu::set_app_gpu_backend(choice);
    return *this;
  }
  // Defined in run.h.
  std::expected<void, std::string> run() &&;

  AppSpec<S> spec;
  std::shared_ptr<Shared> shared;
  std::vector<std::unique_ptr<window::PendingOverlay>> overlays;
  std::vector<std::unique_ptr<AnyWindowSpec>> windows;
  std::optional<std::vector<std::string>> args;
  std::optional<InitFn> replacement_init;
  FirstBlock first;
  std::optional<Chrome> chrome;
  WindowSettings settings;
  bool fit_content = false;
  bool accessory = false;
  bool hide_on_close = false;
  bool key_log = false;
  bool colour = true;
  bool glyphs = false;
  bool keyboard_navigation = false;
  bool menus = false;
  std::function<void(S&, Tx&)> close_hook;
  std::function<bool(S&, bool, Tx&)> activation_hook;
  std::function<bool(S&, bool, Tx&)> reopen_hook;
  std::function<void(os::window::Window&)> native_window;
  // The application's playground, which `--playground [NAME]` opens at launch.
  std::optional<playground::PlaygroundSpec<S>> playground_spec;
  App& playground(playground::PlaygroundSpec<S> given) & {
    playground_spec = std::move(given);
    return *this;
  }
  // Creates the window runtime's playground from the builder's spec (taken) and the options;
  // `windowed` for the application's own window.
  void launch_playground(runtime::Runtime<S>& rt, const tooling::Args& options, bool windowed) {
    playground::open_at_launch(rt, std::exchange(playground_spec, std::nullopt), spec,
                               options.playground, options.variant, windowed);
  }
  // The application's incoming-URL callback: runs on the state with the URL's text.
  std::function<void(S&, std::string_view, Tx&)> url_hook;
};

}  // namespace quon::app
