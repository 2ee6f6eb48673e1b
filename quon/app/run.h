// App::run: the live event loop unless the tooling options ask for a tooling run, and the
// tooling dispatch of a builder with only a main window.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "quon/app/overlay.h"
#include "quon/app/spec.h"
#include "quon/app/start.h"
#include "quon/render/prewarm.h"
#include "quon/window/event_loop.h"

namespace quon::app {

// The window layer's form of a declaration tree: each declaration's key, the windows it
// declares beyond itself, and its `create` given the layer's context for the slot.
std::vector<window::AnyWindowSpec> to_window_layer(
    std::vector<std::unique_ptr<AnyWindowSpec>> specs, const tooling::Args& args);

// What a tooling run of an application with only a main window prints or refuses:
// `--list-windows` prints "main"; a `--window` other than "main" ends with status 2.
enum class SingleTooling : uint8_t { ListWindows, Headless };
SingleTooling single_window_tooling(const tooling::Args& args);

// The tooling run of several windows, or of any on the virtual desktop: the windows (depth
// first) go to the tooling's window choice, with the displays the options and the script lay out.
std::expected<void, std::string> tooling_windows(std::vector<std::unique_ptr<AnyWindowSpec>> specs,
                                                 const tooling::Args& args, bool accessory);

template <class S>
std::expected<void, std::string> App<S>::run() && {
  const tooling::Args options =
      args ? tooling::Args::parse_from(*std::exchange(args, std::nullopt)) : tooling::Args::parse();
  const bool live = !options.asks_tooling();
  if (live) {
    const bool accessory_flag = accessory;
    auto holder = std::make_shared<std::optional<App<S>>>(std::move(*this));
    window::Setup factory = [holder, options](os::window::ActiveLoop&,
                                              const std::vector<os::window::Monitor>&) {
      std::vector<std::unique_ptr<AnyWindowSpec>> specs;
      specs.push_back(std::make_unique<WindowSpec<S>>(std::move(**holder), "main"));
      holder->reset();
      return to_window_layer(std::move(specs), options);
    };
    return window::run_configured(std::move(factory), options.window, accessory_flag);
  }
  render::discard_prewarm();
  if (!windows.empty() || options.desktop) {
    std::vector<std::unique_ptr<AnyWindowSpec>> specs;
    specs.push_back(std::make_unique<WindowSpec<S>>(std::move(*this), "main"));
    return tooling_windows(std::move(specs), options, accessory);
  }
  if (single_window_tooling(options) == SingleTooling::ListWindows) return {};
  if (settings.options.inner_size_pixels)
    spec.size = points_of_pixels(*settings.options.inner_size_pixels, options.scale.value_or(2));
  const bool transparent = settings.options.transparent;
  tooling::headless::run(std::move(*this), options, transparent);
  return {};
}

}  // namespace quon::app
