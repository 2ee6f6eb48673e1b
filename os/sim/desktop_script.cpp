// Reading the desktop script and playing its key events.
#include "os/sim/desktop_script.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/file.h"
#include "base/thread.h"
#include "os/appkit/sim.h"
#include "os/cg/sim.h"
#include "os/coreaudio/sim.h"
#include "os/coreaudio/wav.h"
#include "os/sim/hid.h"
#include "os/sim/microphone_source.h"

namespace os::sim::desktop_script {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int64_t kMaxKeyCode = 127;  // virtual key codes fit in 7 bits

std::expected<void, std::string> only_members(const json& object, std::string_view where,
                                              std::initializer_list<std::string_view> allowed) {
  if (!object.is_object()) return std::unexpected(fmt::format("{} must be an object", where));
  for (const auto& [key, value] : object.items()) {
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
      return std::unexpected(fmt::format("unknown member \"{}\" in {}", key, where));
    }
  }
  return {};
}

std::expected<int64_t, std::string> integer(const json& value, std::string_view where,
                                            int64_t max) {
  if (!value.is_number_integer())
    return std::unexpected(fmt::format("{} must be an integer", where));
  int64_t n = value.get<int64_t>();
  if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(max)) n = -1;
  if (n < 0 || n > max) return std::unexpected(fmt::format("{} must be 0 to {}", where, max));
  return n;
}

std::expected<std::string, std::string> text(const json& value, std::string_view where) {
  if (!value.is_string()) return std::unexpected(fmt::format("{} must be a text", where));
  return value.get<std::string>();
}

std::expected<DesktopScript, std::string> parse_document(const json& doc, const fs::path& folder) {
  DesktopScript script;
  if (auto ok = only_members(
          doc, "the script",
          {"microphone", "focused_app", "pasteboard", "keys", "quit_after_ms", "expect"});
      !ok) {
    return std::unexpected(ok.error());
  }
  if (doc.contains("microphone")) {
    const json& mic = doc["microphone"];
    if (auto ok = only_members(mic, "\"microphone\"", {"wav"}); !ok)
      return std::unexpected(ok.error());
    if (mic.contains("wav")) {
      auto wav = text(mic["wav"], "\"microphone.wav\"");
      if (!wav) return std::unexpected(wav.error());
      fs::path path(*wav);
      script.microphone_wav = path.is_absolute() ? path : folder / path;
    }
  }
  if (doc.contains("focused_app")) {
    const json& app = doc["focused_app"];
    if (auto ok = only_members(app, "\"focused_app\"", {"name", "document", "paste_lag_ms"}); !ok) {
      return std::unexpected(ok.error());
    }
    FocusedApp focused;
    if (app.contains("name")) {
      auto name = text(app["name"], "\"focused_app.name\"");
      if (!name) return std::unexpected(name.error());
      focused.name = *name;
    }
    if (app.contains("document")) {
      auto document = text(app["document"], "\"focused_app.document\"");
      if (!document) return std::unexpected(document.error());
      focused.document = *document;
    }
    if (app.contains("paste_lag_ms")) {
      auto lag = integer(app["paste_lag_ms"], "\"focused_app.paste_lag_ms\"", 600'000);
      if (!lag) return std::unexpected(lag.error());
      focused.paste_lag = std::chrono::milliseconds(*lag);
    }
    script.focused_app = std::move(focused);
  }
  if (doc.contains("pasteboard")) {
    const json& board = doc["pasteboard"];
    if (auto ok = only_members(board, "\"pasteboard\"", {"text"}); !ok)
      return std::unexpected(ok.error());
    if (board.contains("text")) {
      auto content = text(board["text"], "\"pasteboard.text\"");
      if (!content) return std::unexpected(content.error());
      script.pasteboard_text = std::move(*content);
    }
  }
  if (doc.contains("keys")) {
    const json& keys = doc["keys"];
    if (!keys.is_array()) return std::unexpected(std::string("\"keys\" must be a list"));
    for (size_t i = 0; i < keys.size(); ++i) {
      std::string where = fmt::format("\"keys\"[{}]", i);
      const json& entry = keys[i];
      if (auto ok = only_members(entry, where, {"at_ms", "press", "release"}); !ok) {
        return std::unexpected(ok.error());
      }
      if (!entry.contains("at_ms") || entry.contains("press") == entry.contains("release")) {
        return std::unexpected(
            fmt::format("{} needs \"at_ms\" and one of \"press\" or \"release\"", where));
      }
      auto at = integer(entry["at_ms"], where + ".at_ms", int64_t{1} << 40);
      if (!at) return std::unexpected(at.error());
      bool down = entry.contains("press");
      auto key = integer(entry[down ? "press" : "release"], where + (down ? ".press" : ".release"),
                         kMaxKeyCode);
      if (!key) return std::unexpected(key.error());
      script.keys.push_back(
          {std::chrono::milliseconds(*at), static_cast<os::cg::KeyCode>(*key), down});
    }
    std::stable_sort(script.keys.begin(), script.keys.end(),
                     [](const KeyEvent& a, const KeyEvent& b) { return a.at < b.at; });
  }
  if (doc.contains("quit_after_ms")) {
    auto after = integer(doc["quit_after_ms"], "\"quit_after_ms\"", int64_t{1} << 40);
    if (!after) return std::unexpected(after.error());
    script.quit_after = std::chrono::milliseconds(*after);
  }
  if (doc.contains("expect")) {
    const json& expect = doc["expect"];
    if (auto ok = only_members(expect, "\"expect\"", {"pasted", "pasteboard", "status"}); !ok)
      return std::unexpected(ok.error());
    for (auto [key, member] : {std::pair{"pasted", &Expectations::pasted},
                               std::pair{"pasteboard", &Expectations::pasteboard},
                               std::pair{"status", &Expectations::status}}) {
      if (!expect.contains(key)) continue;
      auto wanted = text(expect[key], fmt::format("\"expect.{}\"", key));
      if (!wanted) return std::unexpected(wanted.error());
      script.expect.*member = std::move(*wanted);
    }
  }
  return script;
}

// The line and column (both from 1) of the byte at the 1-based position `byte`; past the end,
// the position just after the last byte.
std::pair<size_t, size_t> line_and_column(std::string_view text, size_t byte) {
  size_t end = std::min(byte == 0 ? 0 : byte - 1, text.size());
  size_t line = 1, column = 1;
  for (size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return {line, column};
}

// The parser's text past its exception id, "[json.exception.<kind>.<number>] ".
std::string_view without_id(std::string_view what) {
  if (what.starts_with('[')) {
    if (size_t end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return what;
}

}  // namespace

std::expected<DesktopScript, std::string> parse(std::string_view text, const fs::path& folder) {
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::parse_error& e) {
    // Past the exception id and position, the parser's text is the reason; the position is ours.
    std::string_view reason = e.what();
    if (size_t colon = reason.find(": "); colon != std::string_view::npos)
      reason.remove_prefix(colon + 2);
    auto [line, column] = line_and_column(text, e.byte);
    return std::unexpected(fmt::format("the script is not valid JSON at line {}, column {}: {}",
                                       line, column, reason));
  } catch (const json::exception& e) {
    // A number beyond a double (1e900) carries no position.
    return std::unexpected(fmt::format("the script is not valid JSON: {}", without_id(e.what())));
  }
  return parse_document(doc, folder);
}

std::expected<DesktopScript, std::string> load(const fs::path& path) {
  auto contents = base::read_file(path);
  if (!contents) {
    return std::unexpected(fmt::format("desktop script {}: {}", path.string(), contents.error()));
  }
  auto script = parse(*contents, path.parent_path());
  if (!script) {
    return std::unexpected(fmt::format("desktop script {}: {}", path.string(), script.error()));
  }
  return script;
}

std::expected<std::optional<DesktopScript>, std::string> load_from_environment() {
  const char* path = std::getenv(std::string(kScriptVariable).c_str());
  if (path == nullptr || *path == '\0') return std::optional<DesktopScript>();
  auto script = load(path);
  if (!script) return std::unexpected(script.error());
  return std::optional<DesktopScript>(std::move(*script));
}

void apply_setup(const DesktopScript& script) {
  if (script.microphone_wav) os::sim::microphone_source::set_wav_path(script.microphone_wav);
  if (script.focused_app) {
    os::cg::sim::focused_app::set_document(script.focused_app->document);
    os::cg::sim::focused_app::set_paste_lag(script.focused_app->paste_lag);
  }
  if (script.pasteboard_text) os::appkit::sim::pasteboard::set_text(*script.pasteboard_text);
}

std::expected<void, std::string> play_microphone(const fs::path& wav) {
  constexpr const char* kScriptMicrophone = "Scripted Microphone";
  auto file = os::coreaudio::wav::read_wav_file(wav.string());
  if (!file) {
    return std::unexpected(
        fmt::format("cannot read the script's WAV {}: {}", wav.string(), file.error().message()));
  }
  const auto rate = file->spec.sample_rate;
  os::coreaudio::sim::add_input_device({.name = kScriptMicrophone,
                                        .channels = file->spec.channels,
                                        .sample_rate = rate,
                                        .format = os::coreaudio::SampleFormat::F32,
                                        .block_frames = std::max<size_t>(1, rate / 100),
                                        .pace = os::coreaudio::sim::Pace::realtime(),
                                        .source = os::coreaudio::sim::WavSource{wav}});
  os::coreaudio::sim::set_default_input(kScriptMicrophone);
  return {};
}

Outcome outcome() {
  Outcome o;
  for (const auto& paste : os::cg::sim::focused_app::pastes())
    o.pasted += paste.text;
  for (const auto& item : os::appkit::sim::pasteboard::items()) {
    if (std::optional<std::string> text = os::appkit::pasteboard::text_of(item)) {
      o.pasteboard = std::move(*text);
      break;
    }
  }
  o.document = os::cg::sim::focused_app::document();
  return o;
}

size_t Player::advance_to(std::chrono::milliseconds elapsed) {
  size_t applied = 0;
  while (next_ < events_.size() && events_[next_].at <= elapsed) {
    const KeyEvent& e = events_[next_++];
    if (e.down) {
      os::sim::hid::key_down(e.key);
    } else {
      os::sim::hid::key_up(e.key);
    }
    ++applied;
  }
  return applied;
}

std::optional<std::chrono::milliseconds> Player::next_due() const {
  if (done()) return std::nullopt;
  return events_[next_].at;
}

void Player::play(base::Clock& clock, base::Receiver<base::StopSignal>& stop) {
  auto start = clock.now();
  while (!done()) {
    const auto due = start + *next_due();
    if (clock.wait_for_stop(stop, std::max(due - clock.now(), base::Clock::Instant::duration{0})))
      return;
    advance_to(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start));
  }
}

std::expected<std::unique_ptr<Playback>, std::string> Playback::start(
    std::vector<KeyEvent> events, std::shared_ptr<base::Clock> clock) {
  auto playback = std::make_unique<Playback>();
  auto [stop_tx, stop_rx] = base::channel<base::StopSignal>();
  playback->stop_.emplace(std::move(stop_tx));
  // Shared: the thread body must be copyable, the receiver is not.
  auto stop = std::make_shared<base::Receiver<base::StopSignal>>(std::move(stop_rx));
  auto thread = base::spawn_named(
      "vorlane-sim-script", [clock = std::move(clock), stop, events = std::move(events)]() mutable {
        Player player(std::move(events));
        player.play(*clock, *stop);
      });
  if (!thread) return std::unexpected(thread.error());
  playback->thread_ = std::move(*thread);
  return playback;
}

Playback::~Playback() {
  stop();
}

void Playback::wait() {
  if (thread_.joinable()) thread_.join();
}

void Playback::stop() {
  stop_.reset();
  if (thread_.joinable()) thread_.join();
}

}  // namespace os::sim::desktop_script
