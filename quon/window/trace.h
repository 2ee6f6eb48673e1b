// The frame trace as the window host uses it: settings from `--trace` (a path and an optional
// frame limit), the trace a host opens on its first drawn frame, and the shared buffer of frame
// events a host keeps while tracing. The window stage only declares the trace; the tooling,
// which links this stage, writes it and installs its opener at start-up. Without an opener no
// trace opens and the host runs as without `--trace`.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace quon::render {
namespace surface_stats {
struct Shared;
}
namespace present_time {
class Log;
}
}  // namespace quon::render

namespace quon::window {

class HostRuntime;

struct TraceSettings {
  std::string path;
  std::optional<uint64_t> frame_limit;
  bool trace_all = false;  // --trace-all: elements without a key or name too
};

namespace trace {

using Instant = base::Clock::Instant;

// One drawn frame as the trace records it.
struct FrameRecord {
  uint64_t index = 0;  // 1 for the first frame of the trace
  Instant start{};
  std::optional<Instant> target;
  // The drawable's number in the present-time log, when the log numbered it.
  std::optional<uint64_t> drawable;
};

class Trace {
 public:
  virtual ~Trace() = default;

  // Trace::open_clock: the installed opener's trace for a surface of `width` by `height`
  // points; none without an opener or when the output cannot be opened.
  static std::unique_ptr<Trace> open_clock(const TraceSettings& settings, std::string_view clock,
                                           float width, float height, double hz, float scale);

  // Trace::record_surface: the surface meter's shared record, read when the trace closes.
  virtual void record_surface(std::shared_ptr<render::surface_stats::Shared> stats) = 0;
  // Trace::record_presents: the frames' lines wait for the log's present times.
  virtual void record_presents(std::shared_ptr<render::present_time::Log> log) = 0;
  // Trace::settle_presents: waits until the pending present times settled, at most `limit`.
  virtual void settle_presents(std::chrono::nanoseconds limit) = 0;
  virtual void write_frame(HostRuntime& rt, const FrameRecord& frame, double cpu_ms,
                           double elapsed_ms) = 0;

  // Kept by the host: the frame that opened the trace and the frames written.
  Instant start{};
  uint64_t frames = 0;
};

using Opener =
    std::function<std::unique_ptr<Trace>(const TraceSettings& settings, std::string_view clock,
                                         float width, float height, double hz, float scale)>;
// Installs the process's trace writer; an empty opener removes it.
void set_opener(Opener opener);

// trace::write_frame.
inline void write_frame(Trace& trace, HostRuntime& rt, const FrameRecord& frame, double cpu_ms,
                        double elapsed_ms) {
  trace.write_frame(rt, frame, cpu_ms, elapsed_ms);
}

// What became of a frame: the kinds the frame tap hears.
enum class FrameKind : uint8_t { Presented, Idle, Missed };

// The frame events a tracing host keeps: shared with the tooling, guarded by its mutex.
struct Buffer {
  struct Event {
    FrameKind kind = FrameKind::Presented;
    Instant at{};
  };
  std::mutex mutex;
  std::vector<Event> events;
  std::array<uint64_t, 3> counts{};  // by kind

  void record(FrameKind kind, Instant at) {
    std::lock_guard lock(mutex);
    events.push_back({kind, at});
    ++counts[size_t(kind)];
  }
};

}  // namespace trace
}  // namespace quon::window
