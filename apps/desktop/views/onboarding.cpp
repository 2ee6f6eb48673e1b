// The first-run flow: steps, gates, the meter, the saves and the replies.
#include "apps/desktop/views/onboarding.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "apps/desktop/shell/requests.h"
#include "apps/desktop/views/capture.h"
#include "base/unicode.h"
#include "core/hotkey.h"
#include "quon/motion/curve.h"
#include "quon/tooling/headless_run.h"

namespace vorlane::views {

namespace {

using R = shell::OnboardingReply;
using Outcome = capture::CaptureOutcome;

constexpr double kLayoutDelay = 0.14;
constexpr double kSaveDelay = 0.35;
constexpr double kLevelEvery = 0.12;
constexpr double kTick = 1.0 / 60.0;
constexpr int kMaxTicks = 4;
constexpr uint32_t kWakeNanos = 16'000'000;
constexpr float kStepSpring = 0.55f;
constexpr std::string_view kModelFailed = "Falha ao baixar o modelo.";
constexpr std::string_view kSaveFailed = "Não foi possível salvar as preferências.";

bool blank(std::string_view text) {
  return base::trim(text).empty();
}

bool immersive(std::optional<StepKind> kind) {
  return kind == StepKind::Microphone || kind == StepKind::Hotkey || kind == StepKind::Practice;
}

}  // namespace

namespace onboarding {

void pause_hotkeys(const Services& services, bool paused) {
  shell::requests::pause_hotkeys(services, paused);
}

float level_bar(float level) {
  const float v = std::min(std::pow(std::max(level, 0.0f) * 3.2f, 0.7f), 1.0f);
  return std::max(v, Onboarding::kFloorBar);
}

}  // namespace onboarding

Onboarding::Onboarding() {
  history.fill(kFloorBar);
}

std::span<const StepKind> Onboarding::steps() const {
  if (has_permission_step) return kWithPermissions;
  return kWithoutPermissions;
}

std::optional<StepKind> Onboarding::kind_of(size_t index) const {
  const auto table = steps();
  if (index >= table.size()) return std::nullopt;
  return table[index];
}

bool Onboarding::gate_passes() const {
  const auto kind = step_kind();
  if (!kind) return model.is(ModelState::Kind::Ready);
  switch (*kind) {
    case StepKind::Model:
      return model.is(ModelState::Kind::Ready);
    case StepKind::Profile:
      return work.has_value() && role.has_value();
    case StepKind::Permissions:
      return mic_permission == kGranted && accessibility_permission == kGranted;
    case StepKind::Microphone:
    case StepKind::Hotkey:
      return !blank(hotkey_text);
    case StepKind::Practice:
      return true;
  }
  return false;
}

bool Onboarding::back_allowed() const {
  return step > (model.is(ModelState::Kind::Ready) ? 1u : 0u);
}

std::string Onboarding::saved_hotkey() const {
  if (blank(hotkey_text)) return has_permission_step ? "Right Alt" : "Right Ctrl";
  return hotkey_text;
}

void Onboarding::setup(quon::media::ImageCache& images, std::span<const uint8_t> grain_png) {
  quon::media::Image image = images.request_encoded(grain_png);
  if (quon::tooling::headless_run::headless_run()) (void)image.wait();
  grain = std::move(image);
}

void Onboarding::open(const Services& services) {
  Onboarding fresh;
  fresh.now = now;
  fresh.grain.swap(grain);
  fresh.capture.source = std::move(capture.source);  // where the keys are read is no state
  *this = std::move(fresh);
  shell::requests::onboarding_open(services, has_permission_step);
  retry_model(services);
}

void Onboarding::next(const Services& services) {
  if (finishing) return;
  const auto kind = step_kind();
  if (!gate_passes()) return;
  if (kind == StepKind::Microphone || kind == StepKind::Hotkey) persist(services, false);
  if (step + 1 < step_count()) {
    go_to_step(step + 1, services);
    return;
  }
  finishing = true;
  save_error.clear();
  halt_meter(services);
  persist(services, true);
}

void Onboarding::back(const Services& services) {
  if (back_allowed()) go_to_step(step - 1, services);
}

void Onboarding::go_to_step(size_t index, const Services& services) {
  const auto old = step_kind();
  step = index;
  const auto kind = step_kind();
  if (immersive(kind)) {
    immersive_target = true;
    immersive_shown = true;
    layout_timer_armed = false;
  } else {
    immersive_target = false;
    if (immersive_shown) {
      layout_timer_armed = true;
      layout_timer_deadline = now + kLayoutDelay;
    }
  }
  if (kind == StepKind::Microphone) {
    if (old == StepKind::Microphone) {
      if (!capturing()) return;
      cancel_capture();
      pause_hotkeys_and_practice(services, kind);
      return;
    }
    start_meter(services);
    save_scheduled = true;
    save_deadline = now + kSaveDelay;
  } else {
    mic_list_open = false;
    if (old == StepKind::Microphone) {
      save_scheduled = false;
      halt_meter(services);
    }
    if (kind == StepKind::Hotkey) {
      onboarding::pause_hotkeys(services, true);
      return;
    }
  }
  if (capturing()) {
    cancel_capture();
    pause_hotkeys_and_practice(services, kind);
  } else if (old == StepKind::Hotkey) {
    pause_hotkeys_and_practice(services, kind);
  } else {
    practice(services, kind);
  }
}

void Onboarding::pause_hotkeys_and_practice(const Services& services,
                                            std::optional<StepKind> kind) {
  onboarding::pause_hotkeys(services, false);
  practice(services, kind);
}

void Onboarding::practice(const Services& services, std::optional<StepKind> kind) {
  if (kind != StepKind::Practice) return;
  practice_status.clear();
  onboarding::pause_hotkeys(services, false);
  persist(services, false);
}

bool Onboarding::poll(const Services& services, quon::element::Tx& tx, double at) {
  now = at;
  bool changed = false;
  if (layout_timer_armed && now >= layout_timer_deadline) {
    layout_timer_armed = false;
    immersive_shown = false;
    changed = true;
  }
  if (save_scheduled && now >= save_deadline) {
    save_scheduled = false;
    persist(services, false);
  }
  if (meter_running && step_kind() == StepKind::Microphone) {
    changed = true;
    if (!meter_failed && !level_request_pending && now >= next_level_request) {
      level_request_pending = true;
      next_level_request = now + kLevelEvery;
      shell::requests::onboarding_poll_level(services);
    }
    for (int i = 0; i < kMaxTicks && now - meter_clock >= kTick; ++i) {
      std::shift_left(history.begin(), history.end(), 1);
      history.back() = onboarding::level_bar(latest_level);
      meter_clock += kTick;
    }
    if (now - meter_clock >= kTick) meter_clock = now;
  }
  const auto on_model = [&] {
    const auto kind = step_kind();
    return !kind || kind == StepKind::Model;
  };
  if (model.is(ModelState::Kind::Ready) && on_model() && !finishing) {
    tx.spring = quon::element::el::tx::SpringPair{kStepSpring, 0};
    namespace motion = quon::motion;
    tx.layout_curve =
        motion::Anim{.curve = motion::Curve::eased(
                         kStepSpring, motion::Easing::cubic_bezier({0.22f, 1, 0.36f, 1}))};
    go_to_step(step + 1, services);
    changed = true;
  }
  if (model.is(ModelState::Kind::Preparing) && on_model()) {
    changed = true;
    if (progress_total != 0 && progress_phase != 0 && progress_phase != kPhaseConnecting) {
      const float target = std::min(float(double(progress_done) / double(progress_total)), 1.0f);
      displayed_progress += (target - displayed_progress) * 0.15f;
      if (std::abs(target - displayed_progress) < 0.0005f) displayed_progress = target;
    }
  }
  const auto kind = step_kind();
  if (kind == StepKind::Hotkey) {
    // The keys held light the caps, so a change of them is drawn as well as the captured text.
    const auto down_before = capture.down;
    const auto text_before = capture.text();
    Outcome outcome = capture.sample();
    changed |= outcome.kind != Outcome::Kind::Pending || capture.down != down_before ||
               capture.text() != text_before;
    on_capture(outcome, services);
  }
  if (layout_timer_armed || save_scheduled ||
      (model.is(ModelState::Kind::Preparing) && kind == StepKind::Model) ||
      (meter_running && kind == StepKind::Microphone) || kind == StepKind::Hotkey)
    tx.wake_after(0, kWakeNanos);
  return changed;
}

bool Onboarding::on_reply(const shell::OnboardingReply& reply, const Services& services) {
  if (const auto* r = std::get_if<R::Settings>(&reply.value)) {
    if (!r->state) return false;
    devices = r->state->input_devices;
    mic_device = r->state->snapshot.mic_device.value_or("");
    if (!blank(r->state->snapshot.hotkey)) hotkey_text = r->state->snapshot.hotkey;
  } else if (const auto* r = std::get_if<R::Permissions>(&reply.value)) {
    if (!r->status) return false;
    mic_permission = r->status->microphone_granted ? kGranted : kDenied;
    accessibility_permission = r->status->accessibility_granted ? kGranted : kDenied;
  } else if (const auto* r = std::get_if<R::PermissionRequest>(&reply.value)) {
    permission_request_pending = false;
    if (r->status) {
      mic_permission = r->status->microphone_granted ? kGranted : kUndecided;
      accessibility_permission = r->status->accessibility_granted ? kGranted : kUndecided;
    } else {
      mic_permission = kUndecided;
      accessibility_permission = kUndecided;
    }
  } else if (const auto* r = std::get_if<R::Model>(&reply.value)) {
    progress_phase = kPhaseConnecting;
    if (r->result) {
      model = ModelState{ModelState::Kind::Ready, {}};
    } else {
      model = ModelState{ModelState::Kind::Failed,
                         blank(r->result.error()) ? std::string(kModelFailed) : r->result.error()};
    }
  } else if (const auto* r = std::get_if<R::Saved>(&reply.value)) {
    save_in_flight = false;
    if (r->result) {
      save_error.clear();
      if (r->completing) return true;
    } else {
      save_error = blank(r->result.error()) ? std::string(kSaveFailed) : r->result.error();
      if (r->completing) {
        finishing = false;
        completion_requested = false;
      }
    }
    if (save_again) persist(services, false);
  } else if (const auto* r = std::get_if<R::MeterStarted>(&reply.value)) {
    if (!meter_running) {
      stop_meter(services);
    } else if (!r->result) {
      meter_failed = true;
    }
  } else if (const auto* r = std::get_if<R::MeterLevel>(&reply.value)) {
    level_request_pending = false;
    if (r->level) latest_level = *r->level;
  } else if (const auto* r = std::get_if<R::LastTranscript>(&reply.value)) {
    if (r->entries && !r->entries->empty() && !blank(r->entries->front().text))
      practice_transcript = std::string(base::trim(r->entries->front().text));
  }
  return false;
}

void Onboarding::on_snapshot(const api::EngineSnapshot& s, const Services& services) {
  if (step_kind() != StepKind::Practice) {
    was_transcribing = s.is_processing;
    return;
  }
  if (s.is_recording) {
    practice_status = "Ouvindo…";
    was_transcribing = s.is_processing;
  } else if (s.is_processing) {
    practice_status = "Transcrevendo…";
    was_transcribing = true;
  } else if (was_transcribing) {
    practice_status.clear();
    shell::requests::onboarding_last_transcript(services);
    was_transcribing = false;
  }
}

void Onboarding::on_capture(const Outcome& outcome, const Services& services) {
  if (outcome.kind == Outcome::Kind::Pending) return;
  if (outcome.kind == Outcome::Kind::Done) {
    hotkey_text = outcome.text;
    persist(services, false);
  }
  onboarding::pause_hotkeys(services, false);
}

void Onboarding::on_progress(const api::DownloadProgress& p) {
  if (!model.is(ModelState::Kind::Preparing)) return;
  if (!download_started) {
    download_started = true;
    download_start_time = now;
    download_start_bytes = p.done_bytes;
  }
  progress_phase = p.total_known ? kPhaseMeasured : 0;
  progress_total = p.total_bytes;
  progress_done = p.done_bytes;
}

void Onboarding::select_mic(std::string name, const Services& services) {
  mic_list_open = false;
  if (name == mic_device) return;
  mic_device = std::move(name);
  if (step_kind() != StepKind::Microphone) return;
  start_meter(services);
  save_scheduled = true;
  save_deadline = now + kSaveDelay;
}

void Onboarding::choose_work(size_t index) {
  if (work == index) return;
  work = index;
  role.reset();
}

std::array<float, Onboarding::kBars> Onboarding::bars(double t) const {
  std::array<float, kBars> out{};
  const double m = t * 1000;
  for (size_t i = 0; i < kBars; ++i) {
    if (!meter_running) {
      out[i] = 0.12f;
    } else if (meter_failed) {
      out[i] = float(std::max(0.18 + 0.08 * std::sin(m / 220 + 0.55 * double(i)), 0.1));
    } else {
      const double v = history[i] * (0.85 + 0.15 * std::sin(m / 180 + 0.45 * double(i)));
      out[i] = float(std::clamp(v, double(kFloorBar), 1.0));
    }
  }
  return out;
}

void Onboarding::reset_bars() {
  history.fill(kFloorBar);
}

void Onboarding::start_meter(const Services& services) {
  meter_running = true;
  meter_failed = false;
  level_request_pending = false;
  latest_level = 0;
  next_level_request = now;
  meter_clock = now;
  reset_bars();
  shell::requests::onboarding_start_meter(
      services, mic_device.empty() ? std::nullopt : std::optional<std::string>(mic_device));
}

void Onboarding::stop_meter(const Services& services) {
  shell::requests::onboarding_stop_meter(services);
}

void Onboarding::halt_meter(const Services& services) {
  const bool was_running = meter_running;
  meter_running = false;
  meter_failed = false;
  level_request_pending = false;
  latest_level = 0;
  reset_bars();
  if (was_running) stop_meter(services);
}

void Onboarding::ensure_model(const Services& services) {
  shell::requests::onboarding_ensure_model(services);
}

void Onboarding::retry_model(const Services& services) {
  model = ModelState{ModelState::Kind::Preparing, {}};
  progress_phase = kPhaseConnecting;
  displayed_progress = 0;
  download_started = false;
  ensure_model(services);
}

void Onboarding::request_permissions(const Services& services) {
  if (!has_permission_step || permission_request_pending) return;
  permission_request_pending = true;
  shell::requests::onboarding_request_permissions(services);
}

void Onboarding::persist(const Services& services, bool completing) {
  if (completing) completion_requested = true;
  if (save_in_flight) {
    save_again = true;
    return;
  }
  save_in_flight = true;
  save_again = false;
  shell::SettingsPatch patch;
  patch.prompt_mode = "fast";
  patch.hotkey = saved_hotkey();
  patch.mic_device = mic_device.empty() ? std::optional<std::string>() : mic_device;
  if (completion_requested) patch.macos_onboarding_completed = true;
  // The reply carries the flag the patch was built with, so that a follow-up save that also
  // completes the flow ends it.
  shell::requests::onboarding_persist(services, std::move(patch), completion_requested);
}

void Onboarding::begin_capture(const Services& services) {
  capture.begin();
  onboarding::pause_hotkeys(services, true);
}

void Onboarding::cancel_capture() {
  capture.cancel();
}

bool Onboarding::on_key(const quon::element::KeyEvent& key, const Services& services) {
  const bool running = capturing();
  if (running && key.is(quon::element::Key::Kind::Escape)) {
    cancel_capture();
    on_capture({Outcome::Kind::Cancelled, {}}, services);
    return true;
  }
  on_capture(capture.sample(), services);
  return running;
}

}  // namespace vorlane::views
