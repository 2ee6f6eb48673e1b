// The thread's current input time: actions queued inside a scope are stamped with it, and the
// scope's end restores what was current before.
#pragma once

#include <optional>

namespace quon::runtime::input::time {

std::optional<double> current();
void set_current(std::optional<double> t);

class Scope {
 public:
  explicit Scope(std::optional<double> t) : saved_(current()) { set_current(t); }
  ~Scope() { set_current(saved_); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  std::optional<double> saved_;
};

}  // namespace quon::runtime::input::time
