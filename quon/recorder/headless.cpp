// The thread's recorder registry and the frame step.
#include "quon/recorder/headless.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/fatal.h"
#include "quon/recorder/wav.h"

namespace quon::recorder {

namespace headless_detail {

constexpr double kEpsilon = 1e-9;
constexpr double kRise = 0.03, kFall = 0.3;  // seconds
constexpr double kPeakFall = 20;             // dB a second

struct Registry {
  bool borrowed = false;
  std::vector<std::weak_ptr<Shared>> entries;
};

Registry& registry() {
  thread_local Registry r;
  return r;
}

// The single-owner borrow of the thread's registry.
class Borrow {
 public:
  Borrow() : r_(registry()) {
    if (r_.borrowed) base::fatal("the recorder registry is already in use on this thread");
    r_.borrowed = true;
  }
  ~Borrow() { r_.borrowed = false; }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  std::vector<std::weak_ptr<Shared>>& entries() { return r_.entries; }

 private:
  Registry& r_;
};

void meter_chunk(State& s, uint64_t first, uint64_t n) {
  const SimulatedMic& mic = *s.mic;
  double largest = 0, sum = 0;
  for (uint64_t i = first; i < first + n; ++i) {
    double v = sample(mic.signal, i, mic.rate);
    if (!std::isfinite(v)) v = 0;
    largest = std::max(largest, std::abs(v));
    sum += v * v;
  }
  const double d = double(n) / mic.rate;
  double m = sum / double(n);
  if (std::isnan(m)) m = 0;
  const double tau = m > s.mean_square ? kRise : kFall;
  s.mean_square += (m - s.mean_square) * (1 - std::exp(-d / tau));
  const double chunk_peak = largest > 0 && std::isfinite(largest)
                                ? std::max(20 * std::log10(largest), kSilentDb)
                                : kSilentDb;
  s.peak_db = std::max({chunk_peak, s.peak_db - kPeakFall * d, kSilentDb});
}

}  // namespace headless_detail

void register_headless(const std::shared_ptr<Shared>& recorder) {
  headless_detail::Borrow b;
  b.entries().push_back(recorder);
}

void step(Shared& r) {
  using namespace headless_detail;
  std::unique_lock lock(r.state_lock);
  State& s = r.state;
  if (s.status != Status::Recording) return;
  if (const auto t = now(s)) advance(s, *t);
  if (!s.mic) return;

  if (s.mic->loss && s.elapsed + kEpsilon >= *s.mic->loss) {
    const double loss = *s.mic->loss;
    s.elapsed = loss;
    s.anchored = false;
    const SimulatedMic mic = std::move(*s.mic);
    s.mic.reset();
    const uint64_t n = uint64_t(std::max(std::floor((loss + kEpsilon) * mic.rate), 0.0));
    const Status before = s.status;
    const std::string message = s.message;
    if (auto written = write_wav(mic.path, mic.signal, mic.rate, n)) {
      s.result = {mic.path, double(n) / mic.rate};
      s.status = Status::Interrupted;
      s.message = "the microphone went away";
    } else {
      s.status = Status::Failed;
      s.message = written.error();
    }
    if (s.status != before || s.message != message) ++s.changes;
    lock.unlock();
    r.publish_levels({});
    r.set_level(0);
    r.report_change();
    return;
  }

  const uint32_t rate = s.mic->rate;
  const uint64_t chunk = std::max<uint64_t>(rate / 100, 1);
  const uint64_t due = uint64_t(std::max(std::floor((s.elapsed + kEpsilon) * rate), 0.0));
  const uint64_t window = uint64_t{rate} * 10;
  if (due > window && due - window > s.metered)
    s.metered = std::max(s.metered, chunk * ((due - window) / chunk));
  while (s.metered + chunk <= due) {
    meter_chunk(s, s.metered, chunk);
    s.metered += chunk;
  }
  const double mean_db =
      s.mean_square > 0 ? std::clamp(10 * std::log10(s.mean_square), kSilentDb, 0.0) : kSilentDb;
  const double peak_db = std::clamp(s.peak_db, kSilentDb, 0.0);
  lock.unlock();
  r.publish_levels({float(mean_db), float(peak_db)});
  r.set_level(float(std::clamp((mean_db + 60) / 60, 0.0, 1.0)));
}

void headless_frame() {
  std::vector<std::shared_ptr<Shared>> live;
  {
    headless_detail::Borrow b;
    std::erase_if(b.entries(), [](const std::weak_ptr<Shared>& w) { return w.expired(); });
    for (const auto& w : b.entries())
      if (auto r = w.lock()) live.push_back(std::move(r));
  }
  for (auto& r : live) {
    step(*r);
    r.reset();
  }
}

void headless_reset() {
  std::vector<std::shared_ptr<Shared>> live;
  {
    headless_detail::Borrow b;
    for (const auto& w : b.entries())
      if (auto r = w.lock()) live.push_back(std::move(r));
  }
  for (const auto& r : live) {
    std::lock_guard lock(r->state_lock);
    State& s = r->state;
    if (s.status != Status::Recording) continue;
    const auto t = now(s);
    if (!t) continue;
    if (!s.anchored) {
      advance(s, *t);
      continue;
    }
    advance(s, *t);
    // The clock restarts at 0 with elapsed carried on.
    s.anchor = 0;
    s.base = s.elapsed;
  }
}

}  // namespace quon::recorder
