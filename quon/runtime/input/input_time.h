// The thread's current input time: the moment of the input event being handled, on the
// monotonic clock. Actions queued inside a scope are stamped with it, and the scope's end
// restores what was current before, so scopes nest.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace quon::runtime::input::time {

struct Instant {
  int64_t secs = 0;
  uint32_t nanos = 0;  // below 1e9

  static Instant from(std::chrono::steady_clock::time_point t);
  static Instant from_seconds(double seconds);
  double seconds() const { return double(secs) + double(nanos) * 1e-9; }
  friend auto operator<=>(const Instant&, const Instant&) = default;
};

// The calling thread's slot; empty outside every scope.
std::optional<Instant>& current_slot();
inline std::optional<Instant> current() {
  return current_slot();
}

class Scope {
 public:
  explicit Scope(std::optional<Instant> t) : saved_(current_slot()) { current_slot() = t; }
  ~Scope() { current_slot() = saved_; }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  std::optional<Instant> saved_;
};

// Opens a scope with the value; the returned guard puts the previous one back.
[[nodiscard]] inline Scope scope(std::optional<Instant> t) {
  return Scope(t);
}

}  // namespace quon::runtime::input::time
