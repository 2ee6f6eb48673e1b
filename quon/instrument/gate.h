// Whether interaction tracing runs in this process: decided once from QUON_PERF and the OTLP
// endpoint, and read by every frame as one byte.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "quon/instrument/export.h"

namespace quon::instrument::gate {

inline constexpr uint8_t kUndecided = 0, kOff = 1, kOn = 2;

// Written by decide; undecided again when the simulated desktop resets, as in a new process.
inline std::atomic<uint8_t> state{kUndecided};

struct Choice {
  bool on = false;
  std::optional<export_::SocketAddr> endpoint;  // set when on
};

// The decision for these variable values (null: unset) in a headless or a normal run.
Choice choose(const char* perf, const char* endpoint, bool headless);

// Decides from the environment, sets the exporter's address when on (it keeps the first one),
// records the state and returns whether tracing is on.
bool decide(bool headless);
// A headless run's decision, which replaces any earlier one.
inline bool headless() {
  return decide(true);
}

// The state, decided as a normal run while undecided.
inline bool on() {
  const uint8_t s = state.load(std::memory_order_relaxed);
  return s == kOn || (s == kUndecided && decide(false));
}

}  // namespace quon::instrument::gate
