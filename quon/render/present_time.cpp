// Present-time records, their conversion to instants, trace-line completion and the summary.
#include "quon/render/present_time.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/fatal.h"
#include "os/quartzcore/quartzcore.h"

namespace quon::render::present_time {

Log::Log(std::function<double()> media_clock, std::shared_ptr<base::Clock> clock,
         std::function<void()> wake)
    : media_clock_(std::move(media_clock)), clock_(std::move(clock)), wake_(std::move(wake)) {}

std::optional<uint64_t> Log::acquired() {
  const uint64_t v = last_acquired.exchange(0);
  if (v == 0) return std::nullopt;
  return v;
}

void Log::track(const std::shared_ptr<Log>& log, os::quartzcore::MetalDrawable& drawable) {
  const uint64_t sequence = log->acquired_count.fetch_add(1) + 1;
  log->last_acquired.store(sequence);
  drawable.add_presented_handler([log, sequence](os::quartzcore::MetalDrawable& d) {
    log->presented(sequence, d.presented_time());
  });
}

void Log::presented(uint64_t sequence, double time) {
  if (!closed.load()) {
    std::lock_guard lock(mutex_);
    records_.emplace_back(sequence, time);
  }
  if (time > 0) {
    uint64_t seen = max_presented.load();
    while (seen < sequence && !max_presented.compare_exchange_weak(seen, sequence)) {
    }
    if (wake_on_present.load() && wake_) wake_();
  }
}

size_t Log::record_count() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

void Log::take(Taken& into) {
  std::lock_guard lock(mutex_);
  if (records_.empty()) return;
  const Instant now = clock_->now();
  const double media = media_clock_();
  for (const auto& [sequence, t] : records_) {
    if (t <= 0) {
      into.emplace_back(sequence, std::nullopt);
      continue;
    }
    // Rounded to the clock's tick: differences of two media times carry rounding noise.
    const auto offset =
        std::chrono::round<Instant::duration>(std::chrono::duration<double>(std::fabs(t - media)));
    if (t >= media) {
      into.emplace_back(sequence, now + offset);
    } else {
      // Now itself when the subtraction would pass the clock's zero.
      into.emplace_back(sequence, now.time_since_epoch() >= offset ? now - offset : now);
    }
  }
  records_.clear();
}

// Hooking layers.

namespace {

namespace qc = os::quartzcore;
using ClassRef = std::shared_ptr<const qc::MetalLayer::Class>;

struct HookedLayer {
  std::shared_ptr<Log> log;
  std::weak_ptr<qc::MetalLayer> layer;
  const qc::MetalLayer* key;
  ClassRef base;
};

// Each layer class is subclassed once per process; hooked classes are never disposed of.
struct Hooks {
  std::mutex classes_mutex;
  std::vector<std::pair<ClassRef, ClassRef>> classes;
  std::mutex registry_mutex;
  std::vector<HookedLayer> registry;
};

Hooks& hooks() {
  static Hooks h;
  return h;
}

std::shared_ptr<qc::MetalDrawable> hooked_next_drawable(qc::MetalLayer& layer,
                                                        const qc::MetalLayer::Class& cls) {
  std::shared_ptr<Log> log;
  {
    Hooks& h = hooks();
    std::lock_guard lock(h.registry_mutex);
    for (const auto& e : h.registry)
      if (e.key == &layer) log = e.log;
  }
  // The hooked class's own superclass answers: a layer left with the class after its entry
  // went still gets drawables, unnumbered.
  if (!cls.name.starts_with(LayerHook::kPrefix))
    base::fatal("next_drawable only runs on a hooked class");
  auto drawable = layer.send_next_drawable(cls.superclass.get());
  if (log && drawable) Log::track(log, *drawable);
  return drawable;
}

}  // namespace

std::optional<LayerHook> LayerHook::attach(const std::shared_ptr<qc::Layer>& layer,
                                           std::shared_ptr<Log> log) {
  auto metal = std::dynamic_pointer_cast<qc::MetalLayer>(layer);
  if (!metal || !log) return std::nullopt;
  ClassRef base = metal->object_class();
  if (!base || !base->is_kind_of(*qc::MetalLayer::metal_layer_class())) return std::nullopt;
  ClassRef hooked;
  Hooks& h = hooks();
  {
    std::lock_guard lock(h.classes_mutex);
    for (const auto& [b, k] : h.classes)
      if (b == base) hooked = k;
    if (!hooked) {
      hooked = std::make_shared<const qc::MetalLayer::Class>(
          qc::MetalLayer::Class{std::string(kPrefix) + base->name, base, &hooked_next_drawable});
      h.classes.emplace_back(base, hooked);
    }
  }
  {
    std::lock_guard lock(h.registry_mutex);
    h.registry.push_back({std::move(log), metal, metal.get(), base});
  }
  metal->set_class(hooked);
  LayerHook hook;
  hook.layer_ = std::move(metal);
  hook.base_class_ = std::move(base);
  hook.hooked_class_ = std::move(hooked);
  return hook;
}

LayerHook::LayerHook(LayerHook&& other) noexcept
    : layer_(std::move(other.layer_)),
      base_class_(std::move(other.base_class_)),
      hooked_class_(std::move(other.hooked_class_)) {}

LayerHook& LayerHook::operator=(LayerHook&& other) noexcept {
  if (this == &other) return *this;
  release();
  layer_ = std::move(other.layer_);
  base_class_ = std::move(other.base_class_);
  hooked_class_ = std::move(other.hooked_class_);
  return *this;
}

LayerHook::~LayerHook() {
  release();
}

void LayerHook::release() {
  if (!layer_) return;
  if (layer_->object_class() == hooked_class_) layer_->set_class(base_class_);
  Hooks& h = hooks();
  {
    std::lock_guard lock(h.registry_mutex);
    std::erase_if(h.registry, [&](const HookedLayer& e) { return e.key == layer_.get(); });
  }
  layer_.reset();
}

double ms_since(Instant origin, Instant t) {
  const double d = t >= origin ? std::chrono::duration<double, std::milli>(t - origin).count()
                               : -std::chrono::duration<double, std::milli>(origin - t).count();
  return std::round(d * 1000) / 1000;
}

Presents::Presents(Instant origin, std::shared_ptr<Source> source)
    : origin_(origin), source_(std::move(source)) {}

void Presents::poll() {
  taken_.clear();
  if (source_) source_->take(taken_);
  for (const auto& [sequence, at] : taken_) {
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const PendingFrame& f) {
      return f.has_drawable && f.sequence == sequence;
    });
    if (it == pending_.end()) continue;
    if (at) {
      it->state = PresentState::Timed;
      it->present_ms = ms_since(origin_, *at);
    } else {
      it->state = PresentState::Untimed;
    }
  }
}

std::string Presents::finish(const PendingFrame& frame) {
  std::string line = frame.line;
  if (!frame.continuous) last_ms_.reset();
  if (frame.state == PresentState::Pending || !frame.has_drawable) {
    last_ms_.reset();
  } else if (frame.state == PresentState::Timed) {
    line += fmt::format(",\"present_ms\":{}", frame.present_ms);
    if (last_ms_) {
      line += fmt::format(",\"present_dt_ms\":{}",
                          std::round((frame.present_ms - *last_ms_) * 1000) / 1000);
    }
    last_ms_ = frame.present_ms;
  } else {
    line += ",\"present_ms\":null";
    last_ms_.reset();
  }
  line += "}";
  return line;
}

void Presents::flush(const Writer& writer, bool force) {
  while (!pending_.empty()) {
    const PendingFrame& f = pending_.front();
    if (!force && f.has_drawable && f.state == PresentState::Pending && f.age < kMaxAge) break;
    std::string line = finish(f) + "\n";
    pending_.pop_front();
    if (writer) writer(line);
  }
}

void Presents::record_summary(const Writer& writer, PendingFrame frame) {
  for (auto& f : pending_)
    ++f.age;
  frame.state = PresentState::Pending;
  frame.age = 0;
  pending_.push_back(std::move(frame));
  poll();
  flush(writer, false);
}

std::optional<Stats> stats(std::vector<double> samples) {
  if (samples.empty()) return std::nullopt;
  std::sort(samples.begin(), samples.end());
  const double n = double(samples.size());
  auto at = [&](double q) {
    const auto i = static_cast<long>(std::ceil(n * q)) - 1;
    return samples[size_t(std::max(0L, i))];
  };
  return Stats{at(0.5), at(0.95), samples.back()};
}

std::string Summary::text() const {
  auto s = [](const std::optional<Stats>& st) {
    if (!st) return std::string("none");
    return fmt::format("p50 {:.2f} p95 {:.2f} max {:.2f} ms", st->p50, st->p95, st->max);
  };
  return fmt::format(
      "present: {} frames, {} presented, {} skipped at {:.0f} Hz; interval {}; {} bunched (<{} "
      "ms), {} missed (>{:.2f} ms); lag {}",
      frames, presented, skipped, hz, s(interval), bunched, 2, missed, 1500 / hz, s(lag));
}

}  // namespace quon::render::present_time
