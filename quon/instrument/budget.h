// Where a commit's time went: per-thread phase accumulators fed by PhaseTimer, the commit
// budget's warning line (QUON_COMMIT_BUDGET_MS) and the interaction tracker's own phase slots.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "quon/instrument/phases.h"

namespace quon::instrument {

// The interaction tracker's accumulators of the calling thread; adds count while capturing.
struct PhaseSlot {
  Phases ms{};
  bool capturing = false;
};
PhaseSlot& phases_slot();
// Adds to the calling thread's slot of the phase while capturing is on.
void add(uint8_t phase, double ms);

// Times one phase of the calling thread for both the budget and the tracker; disarmed (and
// free) when neither is listening.
class PhaseTimer {
 public:
  explicit PhaseTimer(uint8_t phase);
  ~PhaseTimer();
  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;

 private:
  uint8_t phase_;
  std::optional<Instant> start_;
};

}  // namespace quon::instrument

namespace quon::instrument::budget {

// A positive number of milliseconds, surrounding white space ignored; none otherwise.
std::optional<double> parse_ms(const char* text);

// QUON_COMMIT_BUDGET_MS, read once per process.
std::optional<double> budget();
// QUON_PERF_SLOW_MS, read once per process; 1000/60 when unset or not a positive number.
double slow_ms();

// Adds to the calling thread's budget accumulator of the phase.
void add(uint8_t phase, double ms);
// The calling thread's budget accumulators.
const Phases& times();

// "quon: commit took … ms, over QUON_COMMIT_BUDGET_MS=…: view …, layout … (text …), apply … ms",
// then where most of it went, the commit's causes and the lines suppressed before it.
std::string report(const Phases& times, uint16_t why, uint32_t suppressed, double total_ms,
                   double budget);

// The commit driver, while a budget is set: at the start of every commit, and at its end with
// its total. Only the outermost commit of a thread is reported, at most once a second.
void commit_started();
void commit_ended(double total_ms, uint16_t why, double budget, Instant now);

}  // namespace quon::instrument::budget
