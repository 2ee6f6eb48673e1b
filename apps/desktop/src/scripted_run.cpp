// The desktop script's part of a run: the simulated microphone, key playback and quit time.
#include "apps/desktop/src/scripted_run.h"

#include <fmt/format.h>

#include <algorithm>

namespace vorlane::app {

namespace desktop_script = os::sim::desktop_script;

std::expected<std::optional<ScriptedRun>, std::string> ScriptedRun::from_environment() {
  auto loaded = desktop_script::load_from_environment();
  if (!loaded) return std::unexpected(loaded.error());
  if (!*loaded) return std::nullopt;
  auto script = std::move(**loaded);
  desktop_script::apply_setup(script);
  if (script.microphone_wav) {
    if (auto fed = desktop_script::play_microphone(*script.microphone_wav); !fed)
      return std::unexpected(fed.error());
  }
  return std::optional<ScriptedRun>(ScriptedRun(std::move(script)));
}

ScriptedRun::ScriptedRun(ScriptedRun&& other) noexcept
    : script_(std::move(other.script_)),
      playback_(std::move(other.playback_)),
      quit_at_(other.quit_at_.load()),
      started_(other.started_.load()) {}

std::expected<void, std::string> ScriptedRun::start_playback() {
  auto started = desktop_script::Playback::start(script_.keys);
  if (!started) return std::unexpected(started.error());
  playback_ = std::move(*started);
  if (script_.quit_after) quit_at_.store(std::chrono::steady_clock::now() + *script_.quit_after);
  started_.store(true);
  return {};
}

bool ScriptedRun::quit_due() const {
  return std::chrono::steady_clock::now() >= quit_at_.load();
}

std::optional<std::chrono::nanoseconds> ScriptedRun::quit_wait(
    std::chrono::nanoseconds before_start) const {
  if (!started_.load()) return before_start;
  const auto at = quit_at_.load();
  if (at == std::chrono::steady_clock::time_point::max()) return std::nullopt;
  return std::max(at - std::chrono::steady_clock::now(), std::chrono::nanoseconds(0));
}

void ScriptedRun::stop() {
  if (!playback_) return;
  playback_->stop();
  playback_.reset();
}

std::string ScriptedRun::focused_document() const {
  return desktop_script::outcome().document;
}

std::vector<std::string> ScriptedRun::unmet_expectations(std::string_view status) const {
  const auto& expect = script_.expect;
  std::vector<std::string> unmet;
  auto check = [&](std::string_view what, const std::optional<std::string>& wanted,
                   const std::optional<std::string>& got) {
    if (!wanted || wanted == got) return;
    unmet.push_back(fmt::format("expected {} \"{}\", got {}", what, *wanted,
                                got ? fmt::format("\"{}\"", *got) : std::string("none")));
  };
  desktop_script::Outcome got = desktop_script::outcome();
  check("the focused app to receive", expect.pasted, got.pasted);
  check("the pasteboard to hold", expect.pasteboard, got.pasteboard);
  check("the engine status", expect.status, std::string(status));
  return unmet;
}

}  // namespace vorlane::app
