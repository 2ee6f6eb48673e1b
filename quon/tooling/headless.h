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

// headless::run: `--list-scenes` prints each scene name on its own line; otherwise the window at
// --size or the declared size, --scale or 2, dark unless --theme is "light"; `--frames` frame turns
// of a 60 Hz display (one by default), each after serving the shared record's requests.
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
  auto built = build_window(app, args.scene);
  const auto size = args.size.value_or(built.config.size);
  const bool dark = args.theme != std::optional<std::string>("light");
  auto rt = new_runtime(
      built.config, std::move(built.state), dark, [] {}, size.first, size.second,
      args.scale.value_or(2.0f));
  runtime::host::set_transparent(*rt, transparent);
  const uint64_t frames = args.frames.value_or(1);
  for (uint64_t i = 0; i < frames; ++i) {
    // Requests made through the application's handle are served before each frame.
    if (built.shared) (void)built.shared->drain_headless(*rt, nullptr, nullptr);
    runtime::frame::run(*rt, 0, 1.0 / 60);
  }
}

}  // namespace quon::tooling::headless
