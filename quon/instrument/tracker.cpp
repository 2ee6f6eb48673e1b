// The tracker's frame, input, commit, build and finish steps, its roll-up and the sample
// summary.
#include "quon/instrument/tracker.h"

#include <time.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/fatal.h"
#include "base/fnv.h"
#include "quon/instrument/budget.h"
#include "quon/instrument/export.h"
#include "quon/instrument/gate.h"
#include "quon/instrument/runq.h"

namespace quon::instrument {

namespace {

constexpr double kLn115 = 0.13976194237515863;
constexpr size_t kStack = 16;
constexpr uint32_t kReportsPerSecond = 10;

double elapsed_ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

class ProcessHooks final : public Hooks {
 public:
  Instant now() override { return std::chrono::steady_clock::now(); }
  double thread_cpu_ms() override { return instrument::thread_cpu_ms(&clock_gettime); }
  bool saturated() override { return runq::saturated(); }
  void frame_start() override {
    watchdog::start();
    if (watchdog::watched()) watchdog::frame_start();
  }
  std::optional<std::vector<watchdog::StoredSample>> view_built() override {
    if (!watchdog::watched()) return std::nullopt;
    return watchdog::view_built();
  }
  void enqueue(Rollups rollups) override { export_::enqueue(std::move(rollups)); }
};

}  // namespace

Hooks& process_hooks() {
  static ProcessHooks hooks;
  return hooks;
}

double thread_cpu_ms(int (*read)(clockid_t, timespec*)) {
  timespec t{};
  if (read(CLOCK_THREAD_CPUTIME_ID, &t) != 0) base::fatal("thread CPU clock unavailable");
  return (double(t.tv_sec) * 1e9 + double(t.tv_nsec)) / 1e6;
}

Tracker::Tracker() : Tracker(process_hooks()) {}

Tracker::Tracker(Hooks& hooks) : hooks_(hooks), slow_ms_(budget::slow_ms()) {}

Tracker::~Tracker() {
  roll(true);
}

std::optional<Finished> Tracker::frame_begins(bool input_pending) {
  std::optional<Finished> done;
  if (open_ && open_->built_at) done = finish(*open_->built_at, std::nullopt);
  const Instant now = hooks_.now();
  if (input_pending) {
    first_input_ = now;
    frame_cpu_ms_ = hooks_.thread_cpu_ms();
    frame_cpu_ = FrameCpu::Known;
  } else {
    first_input_.reset();
    frame_cpu_ = FrameCpu::Unknown;
  }
  frame_begin_ = now;
  frame_why_ = 0;
  hooks_.frame_start();
  return done;
}

void Tracker::noted(const RouteInfo& info, std::optional<Instant> event_time, Instant dispatch,
                    std::chrono::nanoseconds handler) {
  if (!first_input_) first_input_ = dispatch;
  const Instant at = std::min(event_time.value_or(*first_input_), *first_input_);
  const double handler_ms = elapsed_ms(handler);
  if (!open_ || open_->built_at) {
    // A built interaction not finished yet is dropped: the new input supersedes it.
    Open& o = open_.emplace();
    o.cpu_known = frame_cpu_ == FrameCpu::Known;
    o.cpu_start_ms = frame_cpu_ms_;
    o.input_at = at;
    o.begin = *first_input_;
    o.info = info;
    o.handler_ms = handler_ms;
    PhaseSlot& slot = phases_slot();
    slot.ms = {};
    slot.capturing = true;
    return;
  }
  open_->input_at = std::min(open_->input_at, at);
  open_->handler_ms += handler_ms;
  if (info.priority > open_->info.priority) open_->info = info;
}

void Tracker::committed(uint16_t why) {
  frame_why_ |= why;
  if (!open_ || open_->built_at) return;
  open_->commit_why |= why;
  ++open_->commits;
}

std::optional<FrameRecord> Tracker::built(uint32_t shaped, uint64_t nodes) {
  first_input_.reset();
  std::optional<SampleSummary> summary;
  if (std::optional<std::vector<watchdog::StoredSample>> samples = hooks_.view_built())
    summary = summarise(*samples);
  const Instant now = hooks_.now();
  const bool again = frame_cpu_ == FrameCpu::Built;
  frame_cpu_ = FrameCpu::Built;
  if (open_ && !open_->built_at) {
    Open& o = *open_;
    o.built_at = now;
    PhaseSlot& slot = phases_slot();
    o.phases = slot.ms;
    slot.ms = {};
    slot.capturing = false;
    o.shaped = shaped;
    const double cpu = hooks_.thread_cpu_ms();
    if (o.cpu_known) o.cpu_ms = cpu - o.cpu_start_ms;
    o.samples = std::move(summary);
    return std::nullopt;
  }
  if (again || !summary) return std::nullopt;
  if (!(elapsed_ms(now - frame_begin_) > slow_ms_)) return std::nullopt;
  const SlowCause why = frame_cause(*summary, hooks_.saturated());
  return FrameRecord{frame_begin_, now, nodes, frame_why_, why, std::move(summary)};
}

SlowCause Tracker::cause(const Open& o, double work_ms) {
  if (!(work_ms > slow_ms_)) return SlowCause::Queued;
  if (o.samples) {
    const SampleSummary& s = *o.samples;
    if (s.samples < 2 * s.waiting) return SlowCause::Blocked;
    const std::optional<double> ratio =
        o.cpu_known ? std::optional(*o.cpu_ms / work_ms) : s.cpu_ratio;
    if (!ratio) return hooks_.saturated() ? SlowCause::SchedulerWait : SlowCause::Cpu;
    if (*ratio >= 0.5) return SlowCause::Cpu;
    return hooks_.saturated() || s.samples > 1 ? SlowCause::SchedulerWait : SlowCause::Blocked;
  }
  if (o.cpu_known) {
    if (*o.cpu_ms / work_ms >= 0.5) return SlowCause::Cpu;
    return hooks_.saturated() ? SlowCause::SchedulerWait : SlowCause::Blocked;
  }
  return hooks_.saturated() ? SlowCause::SchedulerWait : SlowCause::Cpu;
}

void Tracker::count(const Open& o, double latency_ms, bool slow, SlowCause why) {
  const uint64_t key = signature(o.info.route, o.info.control, o.info.action);
  auto [entry, fresh] = rollups_.try_emplace(key);
  RollupRecord& r = entry->second;
  if (fresh) {
    r.route = o.info.route;
    r.control = o.info.control;
    r.action = o.info.action;
  }
  ++r.count;
  if (slow && why != SlowCause::SchedulerWait) ++r.slow;
  if (slow && why == SlowCause::SchedulerWait) ++r.scheduler_wait;
  r.max_ms = std::max(r.max_ms, latency_ms);
  ++r.histogram[bucket(latency_ms)];
  if (slow && why != SlowCause::SchedulerWait) breached_.insert(key);
}

bool Tracker::reported(Instant last) {
  if (!report_start_ || last - *report_start_ >= std::chrono::seconds(1)) {
    report_start_ = last;
    report_count_ = 1;
    return true;
  }
  return report_count_++ < kReportsPerSecond;
}

std::optional<Finished> Tracker::finish(Instant presented, std::optional<Instant> later) {
  if (!open_ || !open_->built_at) return std::nullopt;
  Open o = std::move(*open_);
  open_.reset();
  const Instant end = std::max(*o.built_at, presented);
  const Instant last = later ? std::max(end, *later) : end;
  const double latency = elapsed_ms(last - o.input_at), work = elapsed_ms(end - o.begin);
  const bool slow = latency > slow_ms_ || work > slow_ms_;
  const SlowCause why = slow ? cause(o, work) : SlowCause::Cpu;
  count(o, latency, slow, why);
  const bool report = slow && reported(last);
  if (!rollup_start_) rollup_start_ = o.input_at;

  Finished f;
  f.report = report;
  f.slow = slow;
  InteractionRecord& r = f.record;
  r.route = o.info.route;
  r.control = o.info.control;
  r.action = o.info.action;
  r.input_at = o.input_at;
  r.begin = o.begin;
  r.built_at = *o.built_at;
  r.end = end;
  r.last = last;
  r.handler_ms = o.handler_ms;
  r.phases = o.phases;
  r.cpu_ms = o.cpu_ms;
  r.commits = o.commits;
  r.shaped = o.shaped;
  r.commit_why = o.commit_why;
  r.cause = why;
  r.samples = std::move(o.samples);
  return f;
}

bool Tracker::breached(const RouteInfo& info) const {
  return !breached_.empty() && breached_.contains(signature(info.route, info.control, info.action));
}

void Tracker::roll(bool force) {
  if (!rollup_start_ || rollups_.empty()) return;
  const Instant now = hooks_.now();
  if (!force && now - *rollup_start_ < std::chrono::seconds(60)) return;
  Rollups out;
  out.records.reserve(rollups_.size());
  for (auto& [key, record] : std::exchange(rollups_, {}))
    out.records.push_back(std::move(record));
  out.start = *rollup_start_;
  out.end = now;
  rollup_start_.reset();
  hooks_.enqueue(std::move(out));
}

uint64_t signature(const names::Name& route, const names::Name& control, std::string_view action) {
  return route.hash ^ std::rotl(control.hash, 21) ^ std::rotl(base::fnv1a64(action), 4);
}

size_t bucket(double latency_ms) {
  if (!(latency_ms > 0.1)) return 0;
  const double k = std::ceil(std::log(latency_ms / 0.1) / kLn115);
  return k >= double(kBuckets - 1) ? kBuckets - 1 : size_t(k);
}

std::optional<SampleSummary> summarise(const std::vector<watchdog::StoredSample>& samples) {
  if (samples.empty()) return std::nullopt;
  SampleSummary s;
  s.samples = uint32_t(samples.size());
  // Per sample with frames, its top frame's name; tallied in order of first appearance.
  std::vector<const std::string*> tops(samples.size(), nullptr);
  std::vector<std::pair<std::string, uint32_t>> tally;
  for (size_t i = 0; i < samples.size(); ++i) {
    const watchdog::StoredSample& sample = samples[i];
    if (sample.not_running) ++s.waiting;
    if (sample.frames.empty()) continue;
    auto own = std::find_if(sample.frames.begin(), sample.frames.end(),
                            [](const watchdog::Frame& f) { return f.second; });
    const std::string& top = (own != sample.frames.end() ? *own : sample.frames.front()).first;
    tops[i] = &top;
    auto seen =
        std::find_if(tally.begin(), tally.end(), [&](const auto& t) { return t.first == top; });
    if (seen == tally.end())
      tally.emplace_back(top, 1);
    else
      ++seen->second;
  }
  std::stable_sort(tally.begin(), tally.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (!tally.empty()) {
    for (size_t i = 0; i < samples.size(); ++i) {
      if (!tops[i] || *tops[i] != tally.front().first) continue;
      for (size_t k = 0; k < samples[i].frames.size() && k < kStack; ++k)
        s.stack.push_back(samples[i].frames[k].first);
      break;
    }
  }
  if (tally.size() > 3) tally.resize(3);
  s.hot = std::move(tally);
  if (samples.size() > 1) {
    const watchdog::StoredSample &first = samples.front(), &last = samples.back();
    const uint64_t wall = last.at_ns > first.at_ns ? last.at_ns - first.at_ns : 0;
    const uint64_t cpu = last.cpu_us > first.cpu_us ? last.cpu_us - first.cpu_us : 0;
    if (wall >= 1000) s.cpu_ratio = double(cpu) / double(wall / 1000);
  }
  return s;
}

SlowCause frame_cause(const SampleSummary& s, bool saturated) {
  if (s.samples >= 1 && s.samples < 2 * s.waiting) return SlowCause::Blocked;
  if (s.samples >= 1 && s.cpu_ratio) {
    if (*s.cpu_ratio >= 0.5) return SlowCause::Cpu;
    return s.samples == 1 && !saturated ? SlowCause::Blocked : SlowCause::SchedulerWait;
  }
  return saturated ? SlowCause::SchedulerWait : SlowCause::Cpu;
}

void send(InteractionRecord record) {
  export_::enqueue(std::make_unique<InteractionRecord>(std::move(record)));
}

void send_frame(FrameRecord record) {
  export_::enqueue(std::make_unique<FrameRecord>(std::move(record)));
}

void flush() {
  if (gate::on()) export_::flush();
}

}  // namespace quon::instrument
