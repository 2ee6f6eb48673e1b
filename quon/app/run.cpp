// The window layer's form of the application's declarations, and the single-window tooling
// answers.
#include "quon/app/run.h"

#include <cstdio>
#include <utility>

#include "quon/tooling/desktop.h"
#include "quon/tooling/headless_run.h"
#include "quon/tooling/window_choice.h"
#include "quon/window/desktop/run.h"

namespace quon::app {

namespace {

window::AnyWindowSpec layer_entry(std::unique_ptr<AnyWindowSpec> spec, const tooling::Args& args) {
  window::AnyWindowSpec entry;
  entry.key = spec->key();
  for (auto& child : spec->take_windows())
    entry.children.push_back(layer_entry(std::move(child), args));
  // The layer keeps its entries copyable; the declaration is taken out by the one create.
  auto cell = std::make_shared<std::unique_ptr<AnyWindowSpec>>(std::move(spec));
  entry.make = [cell, args](const window::LoopContext& lc, bool,
                            size_t slot) -> std::unique_ptr<window::AnyHost> {
    if (!*cell) return nullptr;
    std::unique_ptr<AnyWindowSpec> decl = std::move(*cell);
    tooling::Args own = decl->args(args);
    // The window host writes the trace of a --native run.
    HostContext cx{lc.proxy, lc.gpu, lc.overlays, slot, true};
    return std::move(*decl).create(std::move(own), std::move(cx));
  };
  return entry;
}

// The virtual desktop: every window built through its desk host; every failure ends the
// process with status 2.
void run_desktop(std::vector<std::unique_ptr<AnyWindowSpec>> flat, size_t chosen,
                 const tooling::Args& args, bool accessory) {
  auto options = tooling::desktop_options(args);
  if (!options) tooling::args::die(options.error());
  auto desktop = tooling::desktop(args);
  if (!desktop) tooling::args::die(desktop.error());
  // The run's record goes out before any window is built, so that their start-up can read it.
  options->log = std::make_shared<window::desktop::WindowStateLog>();
  tooling::HeadlessRun record;
  record.backdrop = options->backdrop.string();
  record.log = options->log;
  record.fps = options->fps;
  const auto& primary = desktop->primary();
  record.size = args.size.value_or(std::pair{float(primary.width), float(primary.height)});
  record.start = double(options->plan.first) / options->fps;
  record.dumped = options->plan.count;
  record.end = double(options->last_frame) / options->fps;
  record.scale = options->scale;
  tooling::headless_run::publish(std::move(record));
  std::vector<window::desktop::WindowBuilder> builders;
  for (auto& spec : flat) {
    auto cell = std::make_shared<std::unique_ptr<AnyWindowSpec>>(std::move(spec));
    builders.push_back([cell, &args](bool is_chosen, float scale) {
      return std::move(**cell).desk_window(args, is_chosen, scale);
    });
  }
  auto ran =
      window::desktop::run(std::move(builders), chosen, *desktop, std::move(*options), accessory);
  if (!ran) tooling::args::die(ran.error());
}

// The declarations as the tooling's window choice reaches them: depth first, each taken out
// by the one run it is chosen for.
class DeclaredWindows final : public tooling::ToolingWindows {
 public:
  DeclaredWindows(std::vector<std::unique_ptr<AnyWindowSpec>> specs, bool accessory)
      : accessory_(accessory) {
    for (auto& s : specs)
      walk(std::move(s));
  }

  std::expected<void, std::string> result;

  std::vector<std::string> keys() const override {
    std::vector<std::string> out;
    for (const auto& s : flat_)
      out.push_back(s->key());
    return out;
  }
  void run_desktop(size_t chosen, const tooling::Args& args, bool) override {
    app::run_desktop(std::move(flat_), chosen, args, accessory_);
  }
  tooling::Args prepare(size_t chosen, const tooling::Args& args) override {
    return flat_[chosen]->args(args);
  }
  void run_live(size_t chosen, const tooling::Args& own, bool pass_through) override {
    auto holder = std::make_shared<std::vector<std::unique_ptr<AnyWindowSpec>>>();
    holder->push_back(std::move(flat_[chosen]));
    window::Setup factory = [holder, own](os::window::ActiveLoop&,
                                          const std::vector<os::window::Monitor>&) {
      return to_window_layer(std::exchange(*holder, {}), own);
    };
    result = window::run_configured(std::move(factory), std::nullopt, pass_through);
  }
  void run_headless(size_t chosen, const tooling::Args& own, float scale) override {
    std::move(*flat_[chosen]).run_headless(own, scale);
  }

 private:
  void walk(std::unique_ptr<AnyWindowSpec> s) {
    auto children = s->take_windows();
    flat_.push_back(std::move(s));
    for (auto& c : children)
      walk(std::move(c));
  }

  std::vector<std::unique_ptr<AnyWindowSpec>> flat_;
  bool accessory_;
};

}  // namespace

std::vector<window::AnyWindowSpec> to_window_layer(
    std::vector<std::unique_ptr<AnyWindowSpec>> specs, const tooling::Args& args) {
  std::vector<window::AnyWindowSpec> out;
  for (auto& s : specs)
    out.push_back(layer_entry(std::move(s), args));
  return out;
}

std::expected<void, std::string> tooling_windows(std::vector<std::unique_ptr<AnyWindowSpec>> specs,
                                                 const tooling::Args& args, bool accessory) {
  auto desktop = tooling::desktop(args);
  if (!desktop) tooling::args::die(desktop.error());
  DeclaredWindows windows(std::move(specs), accessory);
  tooling::headless_window(windows, desktop->displays, args, accessory);
  return windows.result;
}

SingleTooling single_window_tooling(const tooling::Args& args) {
  if (args.list_windows) {
    std::fputs("main\n", stdout);
    std::fflush(stdout);
    return SingleTooling::ListWindows;
  }
  if (args.window && *args.window != "main")
    tooling::args::die("no such window; this app has only 'main'");
  return SingleTooling::Headless;
}

Size2 points_of_pixels(std::pair<uint32_t, uint32_t> pixels, float scale) {
  return {float(pixels.first) / scale, float(pixels.second) / scale};
}

Size2 fit_size(float width, float height, Size2 lower, std::optional<Size2> upper) {
  float w = std::fmax(width, lower.first), h = std::fmax(height, lower.second);
  if (upper) {
    w = std::fmin(w, upper->first);
    h = std::fmin(h, upper->second);
  }
  return {w, h};
}

FitBounds fit_bounds(std::optional<Size2> settings_min, std::optional<Size2> spec_min,
                     std::optional<Size2> settings_max) {
  FitBounds b;
  if (settings_min)
    b.lower = *settings_min;
  else if (spec_min)
    b.lower = *spec_min;
  else {
    b.lower = {420, 0};
    b.default_lower = true;
  }
  if (settings_max) {
    b.upper = settings_max;
    b.lower = {std::fmin(b.lower.first, settings_max->first),
               std::fmin(b.lower.second, settings_max->second)};
  }
  return b;
}

}  // namespace quon::app
