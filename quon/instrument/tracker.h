// The interaction tracker: one per window runtime, fed by the frame turn (frame begin, handled
// inputs, commits, the built view) and finished by the window host after the present. It
// decides which interactions and frames were slow and why, and counts every interaction in a
// per-signature roll-up that leaves at most once a minute.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quon/instrument/names.h"
#include "quon/instrument/records.h"
#include "quon/instrument/watchdog.h"

namespace quon::instrument {

// What the action dispatch tells of one input: its interned route and control, the handler
// kind and its priority (the higher names the interaction).
struct RouteInfo {
  names::Name route, control;
  std::string_view action;  // static text
  uint8_t priority = 0;
};

// What the tracker reads and where its roll-ups go; the process's own unless a test gives
// others.
class Hooks {
 public:
  virtual ~Hooks() = default;
  virtual Instant now() = 0;
  // The calling thread's CPU time.
  virtual double thread_cpu_ms() = 0;
  virtual bool saturated() = 0;
  // A frame begins: the first one starts the watchdog, and on its thread the frame is watched.
  virtual void frame_start() = 0;
  // The view was built: on the watched thread, the samples of this frame when any were taken.
  virtual std::optional<std::vector<watchdog::StoredSample>> view_built() = 0;
  virtual void enqueue(Rollups rollups) = 0;
};
Hooks& process_hooks();

// The calling thread's CPU clock in milliseconds through `read` (clock_gettime); a clock that
// cannot be read stops the process.
double thread_cpu_ms(int (*read)(clockid_t, timespec*));

// An interaction as the tracker closes it; `report` says whether it is to be sent.
struct Finished {
  InteractionRecord record;
  bool report = false;
  bool slow = false;  // record.cause is meaningful only then
};

class Tracker {
 public:
  Tracker();
  explicit Tracker(Hooks& hooks);
  // Emits what the roll-up holds.
  ~Tracker();
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  // A built interaction still open is finished at its build instant.
  std::optional<Finished> frame_begins(bool input_pending);
  void noted(const RouteInfo& info, std::optional<Instant> event_time, Instant dispatch,
             std::chrono::nanoseconds handler);
  void committed(uint16_t why);
  // The record of a slow, sampled frame that belongs to no interaction.
  std::optional<FrameRecord> built(uint32_t shaped, uint64_t nodes);
  std::optional<Finished> finish(Instant presented, std::optional<Instant> later);
  // Whether this signature's interactions were slow before.
  bool breached(const RouteInfo& info) const;
  // Emits the roll-up once its window is 60 seconds old, or at once when forced.
  void roll(bool force);

  const std::unordered_map<uint64_t, RollupRecord>& rollups() const { return rollups_; }

  names::Names names;

 private:
  enum class FrameCpu : uint8_t { Known, Unknown, Built };

  struct Open {
    bool cpu_known = false;
    double cpu_start_ms = 0;
    std::optional<double> cpu_ms;
    std::optional<SampleSummary> samples;
    Instant input_at, begin;
    std::optional<Instant> built_at;
    Phases phases{};
    uint32_t shaped = 0;
    RouteInfo info;
    double handler_ms = 0;
    uint32_t commits = 0;
    uint16_t commit_why = 0;
  };

  SlowCause cause(const Open& open, double work_ms);
  void count(const Open& open, double latency_ms, bool slow, SlowCause why);
  bool reported(Instant last);

  Hooks& hooks_;
  double slow_ms_;
  std::optional<Open> open_;
  Instant frame_begin_{};
  FrameCpu frame_cpu_ = FrameCpu::Unknown;
  double frame_cpu_ms_ = 0;
  std::optional<Instant> first_input_;
  uint16_t frame_why_ = 0;
  std::optional<Instant> rollup_start_;
  std::unordered_map<uint64_t, RollupRecord> rollups_;
  std::unordered_set<uint64_t> breached_;
  std::optional<Instant> report_start_;
  uint32_t report_count_ = 0;
};

// The roll-up and breached-set key of a signature.
uint64_t signature(const names::Name& route, const names::Name& control, std::string_view action);
// The histogram bucket of an input-to-present time: bucket k holds times up to 0.1 × 1.15^k ms.
size_t bucket(double latency_ms);
// One frame's watchdog samples summarised; none without samples.
std::optional<SampleSummary> summarise(const std::vector<watchdog::StoredSample>& samples);
// The cause of a slow frame outside an interaction.
SlowCause frame_cause(const SampleSummary& summary, bool saturated);

// Box a record for the exporter; dropped when export is off.
void send(InteractionRecord record);
void send_frame(FrameRecord record);
// While tracing is on, waits (at most a second) until the exporter posted what it holds.
void flush();

}  // namespace quon::instrument
