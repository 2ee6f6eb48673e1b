// The headless driver's entries that window start-up shares with it: building a window's
// state from the application builder, building its runtime, and the driver's run. The run
// here is the driver's least form: it builds the window and runs the asked number of frames
// (one by default) offscreen, without recording anything.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/runtime.h"
#include "quon/text/text_system.h"
#include "quon/tooling/args.h"
#include "quon/tooling/chrome.h"
#include "quon/tooling/script.h"
#include "quon/tooling/timeline.h"

namespace quon::tooling::headless {

// What build_window hands back: the state, the window configuration and the shared record.
template <class S, class Config, class SharedPtr>
struct Built {
  S state;
  Config config;
  SharedPtr shared;
};

// Paints where macOS draws the traffic lights into a captured RGBA frame (rows packed), with
// `lights` in points: three antialiased disks in red, yellow and green, and a one-pixel outline
// 4 points around them. Alpha stays; what falls outside the frame is not painted.
void paint_traffic_lights(uint8_t* pixels, uint32_t width, uint32_t height,
                          const std::array<Rect, 3>& lights, float scale);

// The script's events and the timeline of a headless run: a malformed script or timing option
// ends the process through args::die.
struct Plan {
  std::vector<Ev> events;
  Timeline timeline;
};
Plan plan(const Args& args);

// Publishes the run's record: the script's events as replayed, its path, the timeline's clock
// and range, the viewport in points and the scale.
void publish_run(const Args& args, const Plan& plan, std::pair<float, float> size, float scale);

// "no scene {}; scenes: {}" with the scene names joined by ", ".
std::string no_scene_message(const std::string& name, const std::vector<std::string>& scenes);

// Runs the builder's replacement init when set, else the app's own init, then the named scene;
// an unknown scene ends the process with status 2.
template <class Builder>
auto build_window(Builder& app, const std::optional<std::string>& scene) {
  auto state = app.replacement_init ? (*app.replacement_init)() : app.spec.init();
  if (scene) {
    std::vector<std::string> names;
    bool found = false;
    for (const auto& s : app.spec.scenes) {
      names.emplace_back(s.name);
      if (s.name == *scene && !found) {
        found = true;
        s.apply(state);
      }
    }
    if (!found) args::die(no_scene_message(*scene, names));
  }
  return Built<decltype(state), decltype(app.spec), decltype(app.shared)>{std::move(state),
                                                                          app.spec, app.shared};
}

// Builds the window's text system from the configuration's fonts and families, the runtime
// with the view and the poll hook, the title request, the live subscription with the waker,
// and runs the setup hook with the state and the waker.
template <class S, class Config, class W>
std::unique_ptr<runtime::Runtime<S>> new_runtime(const Config& config, S state, bool dark, W waker,
                                                 float width, float height, float scale) {
  std::vector<text::FontFile> fonts;
  for (const auto& f : config.fonts)
    fonts.push_back(std::make_shared<const std::vector<uint8_t>>(f.begin(), f.end()));
  auto text = std::make_unique<text::TextSystem>(fonts, std::string(config.families.first),
                                                 std::string(config.families.second));
  auto view = config.view;
  auto rt = std::make_unique<runtime::Runtime<S>>(
      std::move(text), std::move(state),
      [view](const S& s, runtime::Cx& cx) { return view(s, cx); }, dark, width, height, scale);
  if (config.poll) rt->poll = config.poll;
  runtime::host::start_title(*rt, config.title);
  rt->subscribe_live(waker);
  if (config.setup) config.setup(rt->state, waker);
  return rt;
}

// headless::run: `--list-scenes` prints each scene name on its own line; otherwise the script
// is read and the run's record published before the window is built, at --size or the
// declared size, --scale or 2, dark unless --theme is "light"; then frames 0 to the timeline's
// last, each after serving the shared record's requests.
template <class Builder>
void run(Builder app, const Args& args, bool transparent) {
  if (args.list_scenes) {
    std::string names;
    for (const auto& scene : app.spec.scenes)
      names += std::string(scene.name) + "\n";
    std::fputs(names.c_str(), stdout);
    std::fflush(stdout);
    return;
  }
  const Plan p = plan(args);
  const auto size = args.size.value_or(app.spec.size);
  const float scale = args.scale.value_or(2.0f);
  publish_run(args, p, size, scale);
  auto built = build_window(app, args.scene);
  const bool dark = args.theme != std::optional<std::string>("light");
  auto rt = new_runtime(
      built.config, std::move(built.state), dark, [] {}, size.first, size.second, scale);
  // The application builder creates the playground; headless runs are never windowed.
  if constexpr (requires { app.launch_playground(*rt, args, false); })
    app.launch_playground(*rt, args, false);
  runtime::host::set_transparent(*rt, transparent);
  runtime::host::use_memory_clipboard(*rt);
  for (uint64_t i = 0; i <= p.timeline.end; ++i) {
    // Requests made through the application's handle are served before each frame.
    if (built.shared) (void)built.shared->drain_headless(*rt, nullptr, nullptr);
    runtime::frame::run(*rt, 0, p.timeline.dt);
    runtime::host::pump_clipboard(*rt);
  }
}

}  // namespace quon::tooling::headless
