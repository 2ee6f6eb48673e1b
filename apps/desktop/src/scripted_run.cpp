// The desktop script's part of a run: the simulated microphone, key playback and quit time.
#include "apps/desktop/src/scripted_run.h"

#include <fmt/format.h>

#include "os/coreaudio/sim_audio.h"
#include "os/coreaudio/wav.h"
#include "os/sim/focused_app.h"
#include "os/sim/pasteboard.h"

namespace vorlane::app {

namespace {

namespace sa = os::sim::audio;
constexpr const char* kScriptMicrophone = "Scripted Microphone";

std::expected<void, std::string> feed_microphone(const std::filesystem::path& wav) {
  auto file = os::coreaudio::wav::read_wav_file(wav.string());
  if (!file) {
    return std::unexpected(
        fmt::format("cannot read the script's WAV {}: {}", wav.string(), file.error().message()));
  }
  const auto rate = file->spec.sample_rate;
  sa::add_input_device({.name = kScriptMicrophone,
                        .channels = file->spec.channels,
                        .sample_rate = rate,
                        .format = os::coreaudio::SampleFormat::F32,
                        .block_frames = std::max<size_t>(1, rate / 100),
                        .pace = sa::Pace::realtime(),
                        .source = sa::WavSource{wav}});
  sa::set_default_input(kScriptMicrophone);
  return {};
}

}  // namespace

std::expected<std::optional<ScriptedRun>, std::string> ScriptedRun::from_environment() {
  auto loaded = os::sim::desktop_script::load_from_environment();
  if (!loaded) return std::unexpected(loaded.error());
  if (!*loaded) return std::nullopt;
  auto script = std::move(**loaded);
  os::sim::desktop_script::apply_setup(script);
  if (script.microphone_wav) {
    if (auto fed = feed_microphone(*script.microphone_wav); !fed)
      return std::unexpected(fed.error());
  }
  return std::optional<ScriptedRun>(ScriptedRun(std::move(script)));
}

std::expected<void, std::string> ScriptedRun::start_playback() {
  auto started = os::sim::desktop_script::Playback::start(script_.keys);
  if (!started) return std::unexpected(started.error());
  playback_ = std::move(*started);
  if (script_.quit_after) quit_at_ = std::chrono::steady_clock::now() + *script_.quit_after;
  return {};
}

bool ScriptedRun::quit_due() const {
  return quit_at_ && std::chrono::steady_clock::now() >= *quit_at_;
}

void ScriptedRun::stop() {
  if (!playback_) return;
  playback_->stop();
  playback_.reset();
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
  std::string pasted;
  for (const auto& paste : os::sim::focused_app::pastes())
    pasted += paste.text;
  check("the focused app to receive", expect.pasted, pasted);
  std::optional<std::string> board;
  for (const auto& item : os::sim::pasteboard::items()) {
    if (const auto* text = std::get_if<os::pasteboard::Text>(&item)) {
      board = text->text;
      break;
    }
  }
  check("the pasteboard to hold", expect.pasteboard, board);
  check("the engine status", expect.status, std::string(status));
  return unmet;
}

}  // namespace vorlane::app
