// State of the simulated general pasteboard, shared by every caller in the process.
#include "os/sim/pasteboard.h"

#include <map>
#include <mutex>

#include "os/sim/sim.h"

namespace os::sim::pasteboard {
namespace {

struct Failure {
  std::string reason;
  int remaining;
};

struct State {
  std::mutex mutex;
  std::vector<os::appkit::pasteboard::Item> items;
  int64_t change_count = 0;
  std::map<Op, Failure> failures;
};

State& state() {
  static State s;
  return s;
}

const os::sim::OnReset reset_pasteboard([] {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.items.clear();
  s.change_count = 0;
  s.failures.clear();
});

}  // namespace

void inject_failure(Op op, std::string reason, int times) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (times == 0) {
    s.failures.erase(op);
    return;
  }
  s.failures[op] = Failure{std::move(reason), times};
}

void clear_failures() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.failures.clear();
}

void set_items(std::vector<os::appkit::pasteboard::Item> items) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.items = std::move(items);
  ++s.change_count;
}

void set_text(std::string text) {
  set_items({os::appkit::pasteboard::Text{std::move(text)}});
}

std::vector<os::appkit::pasteboard::Item> items() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.items;
}

int64_t change_count() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.change_count;
}

std::optional<std::string> take_failure(Op op) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.failures.find(op);
  if (it == s.failures.end()) return std::nullopt;
  std::string reason = it->second.reason;
  if (it->second.remaining != kAlways && --it->second.remaining == 0) s.failures.erase(it);
  return reason;
}

}  // namespace os::sim::pasteboard
