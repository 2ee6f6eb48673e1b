// The recorder handle: starting a simulated recording, reading its state, pausing.
#include "quon/recorder/recorder.h"

#include "quon/recorder/headless.h"

namespace quon::recorder {

Recorder Recorder::simulated(SimulatedMic mic, bool virtual_clock) {
  auto shared = std::make_shared<Shared>();
  {
    std::lock_guard lock(shared->state_lock);
    State& s = shared->state;
    s.virtual_clock = virtual_clock;
    s.mic = std::move(mic);
    s.status = Status::Recording;
    ++s.changes;
    if (const auto t = now(s)) advance(s, *t);
  }
  register_headless(shared);
  return Recorder(std::move(shared));
}

Status Recorder::status() const {
  std::lock_guard lock(shared_->state_lock);
  return shared_->state.status;
}

std::string Recorder::message() const {
  std::lock_guard lock(shared_->state_lock);
  return shared_->state.message;
}

double Recorder::elapsed() const {
  std::lock_guard lock(shared_->state_lock);
  return shared_->state.elapsed;
}

std::optional<std::pair<std::filesystem::path, double>> Recorder::result() const {
  std::lock_guard lock(shared_->state_lock);
  return shared_->state.result;
}

void Recorder::on_change(std::function<void()> callback) {
  std::lock_guard lock(shared_->callback_lock);
  shared_->on_change = std::move(callback);
}

void Recorder::set_status(Status to) {
  {
    std::lock_guard lock(shared_->state_lock);
    State& s = shared_->state;
    const bool active = s.status == Status::Recording || s.status == Status::Paused;
    if (!active || s.status == to) return;
    if (s.status == Status::Recording) {
      if (const auto t = now(s)) advance(s, *t);
    }
    s.anchored = false;  // resuming anchors afresh at the next step
    s.status = to;
    ++s.changes;
  }
  shared_->report_change();
}

void Recorder::pause() {
  set_status(Status::Paused);
}

void Recorder::resume() {
  set_status(Status::Recording);
}

}  // namespace quon::recorder
