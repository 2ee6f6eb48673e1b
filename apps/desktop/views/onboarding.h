// The first-run flow of the main window: the speech model, two profile questions, the
// permissions, the microphone with its level meter, the dictation hotkey and a practice
// dictation, then the saved choices. A plain value on the main thread; every backend call runs
// through Services::spawn and comes back as an OnboardingReply through State::drain.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/shell/app_event.h"
#include "apps/desktop/shell/services.h"
#include "apps/desktop/views/capture.h"
#include "apps/desktop/views/models.h"
#include "quon/element/key_event.h"
#include "quon/element/tx.h"
#include "quon/media/image_cache.h"

namespace vorlane::views {

enum class StepKind : uint8_t {
  Model = 0,
  Profile = 1,
  Permissions = 2,
  Microphone = 3,
  Hotkey = 4,
  Practice = 5
};

struct ModelState {
  enum class Kind : uint8_t { Idle, Preparing, Ready, Failed };
  Kind kind = Kind::Idle;
  std::string message;  // Failed only

  bool is(Kind k) const { return kind == k; }
};

// Tri-state permission flags: only kGranted counts as granted.
inline constexpr uint8_t kDenied = 0;
inline constexpr uint8_t kGranted = 1;
inline constexpr uint8_t kUndecided = 2;

// The progress phase before any report and while connecting; 0 is a report without a total.
inline constexpr uint64_t kPhaseConnecting = 2;
inline constexpr uint64_t kPhaseMeasured = 1;

struct Onboarding {
  static constexpr std::array<StepKind, 6> kWithPermissions{
      StepKind::Model,      StepKind::Profile, StepKind::Permissions,
      StepKind::Microphone, StepKind::Hotkey,  StepKind::Practice};
  static constexpr std::array<StepKind, 5> kWithoutPermissions{
      StepKind::Model, StepKind::Profile, StepKind::Microphone, StepKind::Hotkey,
      StepKind::Practice};
  static constexpr size_t kBars = 16;
  static constexpr float kFloorBar = 0.08f;

  bool layout_timer_armed = false;
  double layout_timer_deadline = 0;
  std::optional<size_t> work;
  std::optional<size_t> role;
  bool download_started = false;
  double download_start_time = 0;
  uint64_t download_start_bytes = 0;
  bool save_scheduled = false;
  double save_deadline = 0;
  uint64_t progress_phase = kPhaseConnecting;
  uint64_t progress_total = 0;
  uint64_t progress_done = 0;
  std::vector<std::string> devices;
  std::string mic_device;  // empty: the system default
  std::string hotkey_text = "Right Alt";
  // The hotkey step's capture; its down keys stay up to date on the step whether or not it runs.
  capture::Capture capture;
  std::string practice_transcript;
  std::string practice_status;
  std::string save_error;
  ModelState model;
  size_t step = 0;
  double now = 0;
  double next_level_request = 0;
  double meter_clock = 0;
  std::array<float, kBars> history{};
  std::optional<quon::media::Image> grain;
  float displayed_progress = 0;
  float latest_level = 0;
  bool has_permission_step = true;
  bool immersive_target = false;
  bool immersive_shown = false;
  bool permission_request_pending = false;
  bool mic_list_open = false;
  bool was_transcribing = false;
  bool finishing = false;
  bool save_in_flight = false;
  bool save_again = false;
  bool completion_requested = false;
  bool meter_running = false;
  bool meter_failed = false;
  bool level_request_pending = false;
  uint8_t mic_permission = kDenied;
  uint8_t accessibility_permission = kDenied;

  Onboarding();

  std::span<const StepKind> steps() const;
  size_t step_count() const { return steps().size(); }
  // The kind of a step index; none at or past the table's end.
  std::optional<StepKind> kind_of(size_t index) const;
  std::optional<StepKind> step_kind() const { return kind_of(step); }
  bool at_hotkey_step() const { return step_kind() == StepKind::Hotkey; }
  bool capturing() const { return capture.active; }
  bool last_step() const { return step + 1 == step_count(); }
  // The Continue gate of the current step (out of range: the model is ready).
  bool gate_passes() const;
  bool back_allowed() const;
  // The hotkey saved: the text, or the table's default when it is blank.
  std::string saved_hotkey() const;

  // Loads the grain texture (waits for it in a headless run).
  void setup(quon::media::ImageCache& images, std::span<const uint8_t> grain_png);
  // Starts the flow again from its first step; keeps the clock and the grain.
  void open(const Services& services);
  // The Continue button.
  void next(const Services& services);
  // The Back button: one step back when allowed.
  void back(const Services& services);
  void go_to_step(size_t index, const Services& services);
  // The per-frame tick; true when the view must be drawn again.
  bool poll(const Services& services, quon::element::Tx& tx, double now);
  // True when the completing save succeeded: the flow is finished.
  bool on_reply(const shell::OnboardingReply& reply, const Services& services);
  void on_snapshot(const api::EngineSnapshot& snapshot, const Services& services);
  void on_capture(const capture::CaptureOutcome& outcome, const Services& services);
  // A backend progress report of the model download (only while preparing).
  void on_progress(const api::DownloadProgress& progress);
  void select_mic(std::string name, const Services& services);
  void choose_work(size_t index);
  void choose_role(size_t index) { role = index; }
  // The 16 bar heights to draw at a time in seconds.
  std::array<float, kBars> bars(double t) const;

  void start_meter(const Services& services);
  // Launches the worker that stops the backend meter.
  void stop_meter(const Services& services);
  void ensure_model(const Services& services);
  void retry_model(const Services& services);
  void request_permissions(const Services& services);
  void persist(const Services& services, bool completing);

  // The "Trocar atalho" control: a capture begins and the hotkeys pause.
  void begin_capture(const Services& services);
  // The capture stops and its keys are forgotten (no outcome).
  void cancel_capture();
  // The key hooks on the hotkey step: Escape cancels a running capture; any other key samples
  // the held keys, running or not. True when a capture was running (the key is consumed).
  bool on_key(const quon::element::KeyEvent& key, const Services& services);

 private:
  // Clears the meter, resets its bars and stops the backend meter when it ran.
  void halt_meter(const Services& services);
  void reset_bars();
  // The tail of a step change: resume the hotkeys, then the practice step's entry.
  void pause_hotkeys_and_practice(const Services& services, std::optional<StepKind> kind);
  void practice(const Services& services, std::optional<StepKind> kind);
};

namespace onboarding {
void pause_hotkeys(const Services& services, bool paused);
// The bar one meter level maps to.
float level_bar(float level);
}  // namespace onboarding

}  // namespace vorlane::views
