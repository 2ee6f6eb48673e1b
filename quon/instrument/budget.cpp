// The phase accumulators, PhaseTimer and the commit budget's warning.
#include "quon/instrument/budget.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>

#include "base/log.h"
#include "base/unicode.h"
#include "quon/instrument/why_names.h"

namespace quon::instrument {

namespace {
thread_local PhaseSlot slot;
}  // namespace

PhaseSlot& phases_slot() {
  return slot;
}

void add(uint8_t phase, double ms) {
  if (slot.capturing && phase < kPhases) slot.ms[phase] += ms;
}

PhaseTimer::PhaseTimer(uint8_t phase) : phase_(phase) {
  if (budget::budget() || slot.capturing) start_ = std::chrono::steady_clock::now();
}

PhaseTimer::~PhaseTimer() {
  if (!start_) return;
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *start_).count();
  if (budget::budget()) budget::add(phase_, ms);
  add(phase_, ms);
}

}  // namespace quon::instrument

namespace quon::instrument::budget {

namespace {

struct Printed {
  std::optional<Instant> at;
  uint32_t suppressed = 0;
};

thread_local uint32_t depth = 0;
thread_local Phases accumulated{};
thread_local Printed printed;

}  // namespace

std::optional<double> parse_ms(const char* text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = base::trim(text);
  double v = 0;
  const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), v);
  if (trimmed.empty() || ec != std::errc() || end != trimmed.data() + trimmed.size() || !(v > 0))
    return std::nullopt;
  return v;
}

std::optional<double> budget() {
  static const std::optional<double> value = parse_ms(std::getenv("QUON_COMMIT_BUDGET_MS"));
  return value;
}

double slow_ms() {
  static const double value = parse_ms(std::getenv("QUON_PERF_SLOW_MS")).value_or(1000.0 / 60.0);
  return value;
}

void add(uint8_t phase, double ms) {
  if (phase < kPhases) accumulated[phase] += ms;
}

const Phases& times() {
  return accumulated;
}

std::string report(const Phases& times, uint16_t why, uint32_t suppressed, double total_ms,
                   double budget) {
  const double view = times[kView], layout = times[kLayout], text = times[kText],
               apply = times[kApply];
  std::string line = fmt::format(
      "quon: commit took {:.1f} ms, over QUON_COMMIT_BUDGET_MS={}: view {:.1f}, layout {:.1f} "
      "(text {:.1f}), apply {:.1f} ms",
      total_ms, budget, view, layout, text, apply);
  // The largest share; a tie goes to the later candidate.
  const std::pair<std::string_view, double> candidates[] = {
      {"the view", view},
      {"layout", std::max(layout - text, 0.0)},
      {"text", text},
      {"apply", apply}};
  auto winner = candidates[0];
  for (const auto& c : candidates)
    if (c.second >= winner.second) winner = c;
  if (winner.second > 0)
    line += fmt::format("; most in {} ({:.0f}%)", winner.first, winner.second / total_ms * 100);
  const std::vector<std::string_view> causes = trace::why_names(why);
  if (!causes.empty()) line += fmt::format("; committed for {}", fmt::join(causes, ", "));
  if (suppressed > 0) line += fmt::format(" ({} more over budget since the last line)", suppressed);
  return line;
}

void commit_started() {
  if (depth++ == 0) accumulated = {};
}

void commit_ended(double total_ms, uint16_t why, double budget, Instant now) {
  if (depth > 0) --depth;
  if (depth > 0 || !(total_ms > budget)) return;
  if (printed.at && now - *printed.at < std::chrono::seconds(1)) {
    ++printed.suppressed;
    return;
  }
  base::log_line({}, report(accumulated, why, printed.suppressed, total_ms, budget));
  printed = {now, 0};
}

}  // namespace quon::instrument::budget
