// The app's main window over a state, for the views' benchmarks: its own text system without
// system fallback, 1024 x 768 points at scale 2, dark, with the app's poll hook.
#pragma once

#include <memory>
#include <span>
#include <utility>

#include "apps/desktop/views/window.h"
#include "quon/runtime/runtime.h"
#include "quon/text/text_system.h"

namespace vorlane::views::bench {

inline std::unique_ptr<quon::runtime::Runtime<State>> app_window(State state) {
  auto fonts = std::make_unique<quon::text::TextSystem>(
      std::span<const quon::text::FontFile>{}, "Inter", "Inter",
      quon::text::TextSystemOptions{.system_fallback = false});
  auto rt = std::make_unique<quon::runtime::Runtime<State>>(
      std::move(fonts), std::move(state), window_view, true, 1024.0f, 768.0f, 2.0f);
  rt->poll = poll;
  return rt;
}

}  // namespace vorlane::views::bench
