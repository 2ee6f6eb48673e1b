// The page and dialog models the application state holds (the home page's is in home.h, the
// settings dialog's in settings.h): the first-run flow, the dictionary page and the styles page.
// Each keeps what its view shows and starts its own background requests; results come back
// through State::drain.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/desktop/shell/app_event.h"
#include "apps/desktop/shell/services.h"
#include "apps/desktop/views/dictionary.h"
#include "apps/desktop/views/home.h"
#include "apps/desktop/views/styles.h"
#include "quon/edit/text_edit.h"
#include "quon/element/key_event.h"
#include "quon/element/tx.h"
#include "quon/media/image_cache.h"

namespace vorlane::views {

using shell::Result;
using shell::Services;

// The keys of a hotkey being recorded, by their labels, in the order pressed.
struct Capture {
  std::vector<std::string> keys;

  // Records a pressed key once (modifiers included).
  void press(const quon::element::KeyEvent& key);
  void clear() { keys.clear(); }
  // The binding recorded so far, the labels joined by " + "; none before the first key.
  std::optional<std::string> sample() const;
};

// A key's label as hotkey texts write it ("Right Ctrl", "Space", "A", "F5").
std::string key_label(const quon::element::KeyEvent& key);

struct Onboarding {
  // The step tables: the shorter one has no work-area question (kind 2).
  static constexpr std::array<uint8_t, 5> kShortSteps{0, 1, 3, 4, 5};
  static constexpr std::array<uint8_t, 6> kLongSteps{0, 1, 2, 3, 4, 5};
  static constexpr uint8_t kMicStep = 3;
  static constexpr uint8_t kHotkeyStep = 4;
  static constexpr uint8_t kModelStep = 5;

  bool long_steps = false;
  size_t step = 0;
  std::optional<size_t> work;
  std::optional<size_t> role;
  std::optional<std::string> mic;
  bool meter_running = false;
  bool meter_failed = false;  // cleared on entering a step and on choosing a microphone
  bool meter_waiting = false;
  uint32_t level_count = 0;
  std::array<float, 16> bars{};
  Capture capture;
  bool capturing = false;
  bool downloading = false;
  std::optional<std::pair<double, uint64_t>> download_start;  // (time, bytes done)
  stt::DownloadProgress progress;
  std::optional<double> deadline;
  double now = 0;
  std::optional<quon::media::Image> picture;

  Onboarding();
  size_t step_count() const { return long_steps ? kLongSteps.size() : kShortSteps.size(); }
  // The kind of the current step; none past the table's end.
  std::optional<uint8_t> step_kind() const;
  bool at_hotkey_step() const { return step_kind() == kHotkeyStep; }

  void setup(quon::media::ImageCache& images);
  // Shows the flow from its first step and loads its data.
  void open(const Services& services);
  bool poll(const Services& services, quon::element::Tx& tx, double at);
  // True when a completing save succeeded: the flow is finished.
  bool on_reply(const shell::OnboardingReply& reply, const Services& services);
  void on_snapshot(const api::EngineSnapshot& snapshot, const Services& services);
  void start_meter(const Services& services);
  void stop_meter(const Services& services);
  // The capture handler: a sampled binding text, or none when the capture was cancelled.
  void on_capture(std::optional<std::string> binding, const Services& services);
  void choose_mic(std::string name, const Services& services);
  void go_to_step(size_t index);
};

namespace onboarding {
void pause_hotkeys(const Services& services, bool paused);
}

}  // namespace vorlane::views
