// The playground at a window's creation: made from what the application registered, hidden by
// QUON_PLAYGROUND=0 unless `--playground [NAME]` asks for it, with the stored widths in the
// application's own window, and opened at the named story and `--variant`. Also the search for
// an element on the stage that snapshots crop to.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quon/playground/live.h"
#include "quon/playground/spec.h"
#include "quon/playground/widths.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/runtime.h"
#include "quon/tooling/args.h"
#include "quon/tooling/window_choice.h"

namespace quon::playground {

// QUON_PLAYGROUND is exactly "0".
bool hidden_by_env();

// `playground`: absent, given without a name, or given with one. `windowed`: the application's
// own window rather than a headless or tooling run. An unknown story or variant ends the
// process with status 2 before anything is shown.
template <class S, class AppSpecT>
void open_at_launch(runtime::Runtime<S>& rt, std::optional<PlaygroundSpec<S>> spec,
                    const AppSpecT& app,
                    const std::optional<std::optional<std::string>>& playground,
                    const std::optional<std::string>& variant, bool windowed) {
  if (!spec || !spec->enabled) return;
  if (!playground && (!windowed || hidden_by_env())) return;
  if (windowed && !spec->widths_loader && !spec->widths_saver) {
    const std::optional<std::string> id = tooling::app_id();
    auto [loader, saver] = Widths::prefs(id.value_or(std::string(app.title)));
    spec->widths_loader = std::move(loader);
    spec->widths_saver = std::move(saver);
  }
  auto live = std::make_unique<Live<S>>(std::move(*spec), app, windowed);
  if (playground) {
    const std::optional<std::string>& story = *playground;
    if (const auto chosen = live->select(story, variant); !chosen)
      tooling::args::die(chosen.error());
    Request open = Request::of(Request::Kind::Open);
    open.story = story;
    live->requests.push_back(std::move(open));
  }
  rt.playground = std::move(live);
  runtime::host::invalidate(rt);
}

namespace testing {
// The first element that is not leaving whose own key or key path is `name` and that lies on a
// stage (itself or an ancestor keyed as one).
std::optional<uint32_t> stage_element(const runtime::Core& rt, std::string_view name);
}  // namespace testing

}  // namespace quon::playground
