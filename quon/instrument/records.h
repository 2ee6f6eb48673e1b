// What producers hand to the exporter thread: frame, interaction and roll-up records and
// flush requests.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "quon/instrument/names.h"
#include "quon/instrument/phases.h"

namespace quon::instrument {

// Why a slow frame or interaction was slow.
enum class SlowCause : uint8_t { Cpu, Blocked, SchedulerWait, Queued };
std::string_view cause_name(SlowCause cause);

struct SampleSummary {
  uint32_t samples = 0;
  uint32_t waiting = 0;                               // samples that found the thread not running
  std::optional<double> cpu_ratio;                    // for the producer; never exported
  std::vector<std::pair<std::string, uint32_t>> hot;  // at most three, most frequent first
  std::vector<std::string> stack;                     // frame names, innermost first
};

struct FrameRecord {
  Instant begin, end;  // frame begin, view built
  uint64_t nodes = 0;
  uint16_t commit_why = 0;
  SlowCause cause = SlowCause::Cpu;
  std::optional<SampleSummary> samples;
};

struct InteractionRecord {
  names::Name route, control;
  std::string_view action;  // static text
  Instant input_at, begin, built_at, end, last;
  double handler_ms = 0;
  Phases phases{};
  std::optional<double> cpu_ms;
  uint64_t nodes = 0, reused_nodes = 0;
  uint32_t commits = 0, shaped = 0;
  uint16_t commit_why = 0;
  std::vector<std::pair<std::string, uint64_t>> rebuilt;  // largest first
  SlowCause cause = SlowCause::Cpu;
  std::optional<SampleSummary> samples;
};

inline constexpr size_t kBuckets = 64;

struct RollupRecord {
  names::Name route, control;
  std::string_view action;
  uint32_t count = 0, slow = 0, scheduler_wait = 0;
  double max_ms = 0;                           // the largest input-to-present time
  std::array<uint32_t, kBuckets> histogram{};  // bucket k: times up to 0.1 × 1.15^k ms
};

struct Rollups {
  std::vector<RollupRecord> records;
  Instant start, end;  // the window they cover
};

// Answered once the batch it came with was posted.
struct FlushRequest {
  base::OneshotSender<bool> reply;
};

using ExportMessage = std::variant<std::unique_ptr<InteractionRecord>, std::unique_ptr<FrameRecord>,
                                   Rollups, FlushRequest>;

}  // namespace quon::instrument
