// The recorder's shared record: signals, clock steps, published levels, the change callback
// and what its last reference does.
#include "quon/recorder/shared.h"

#include <bit>
#include <cmath>
#include <numbers>

#include "quon/media/headless_clock.h"
#include "quon/recorder/wav.h"

namespace quon::recorder {

namespace shared_detail {

const std::chrono::steady_clock::time_point kProcessStart = std::chrono::steady_clock::now();

}  // namespace shared_detail

double sample(const Signal& signal, uint64_t i, uint32_t rate) {
  const double t = double(i) / double(rate);
  constexpr double kTau = 2 * std::numbers::pi;
  if (std::holds_alternative<Tone>(signal))
    return std::sin(kTau * 220 * t) * (0.5 - 0.5 * std::cos(kTau * t / 1.6)) * 0.3;
  if (const auto* s = std::get_if<Sine>(&signal))
    return std::sin(kTau * s->frequency * t) * s->amplitude;
  if (const auto* s = std::get_if<Samples>(&signal)) {
    if (!s->samples || s->samples->empty()) return 0;
    return (*s->samples)[i % s->samples->size()];
  }
  return 0;
}

Shared::Shared() : level(std::make_shared<element::live::Source>()) {
  publish_levels({});
}

void Shared::publish_levels(Levels l) {
  const uint64_t word = uint64_t{std::bit_cast<uint32_t>(l.mean_db)} |
                        uint64_t{std::bit_cast<uint32_t>(l.peak_db)} << 32;
  levels_word.store(word, std::memory_order_release);
}

Levels Shared::levels() const {
  const uint64_t word = levels_word.load(std::memory_order_acquire);
  return {std::bit_cast<float>(uint32_t(word)), std::bit_cast<float>(uint32_t(word >> 32))};
}

void Shared::set_level(float value) {
  element::live::publish(*level, element::live::Lanes{value, 0, 0, 0});
}

void Shared::report_change() {
  uint64_t changes;
  {
    std::lock_guard lock(state_lock);
    changes = state.changes;
  }
  std::function<void()> callback;
  {
    std::lock_guard lock(callback_lock);
    if (!on_change || changes == reported) return;
    reported = changes;
    callback = on_change;
  }
  callback();
}

std::optional<double> now(const State& state) {
  if (state.virtual_clock) return media::video::headless_clock();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                       shared_detail::kProcessStart)
      .count();
}

void advance(State& s, double now) {
  if (s.anchored && now >= s.anchor) {
    s.elapsed = now - s.anchor + s.base;
    return;
  }
  s.anchored = true;
  s.anchor = now;
  s.base = s.elapsed;
}

std::optional<std::string> stop_capture(base::Sender<StopCommand>& commands,
                                        std::chrono::milliseconds timeout) {
  auto [tx, rx] = base::oneshot<bool>();
  if (!commands.send(StopCommand{std::make_shared<base::OneshotSender<bool>>(std::move(tx))}))
    return "the recording already ended";
  if (!rx.recv_timeout(timeout)) return "the recorder didn't stop";
  return std::nullopt;
}

Shared::~Shared() {
  {
    std::lock_guard lock(state_lock);
    State& s = state;
    if (s.status == Status::Recording) {
      if (const auto t = now(s)) advance(s, *t);
    }
    if (s.mic && (s.status == Status::Recording || s.status == Status::Paused)) {
      const double d = s.mic->loss ? std::min(s.elapsed, *s.mic->loss) : s.elapsed;
      const double n = std::floor((d + 1e-9) * s.mic->rate);
      (void)write_wav(s.mic->path, s.mic->signal, s.mic->rate, uint64_t(std::max(n, 0.0)));
    }
  }
  if (commands) (void)stop_capture(*commands);
}

}  // namespace quon::recorder
