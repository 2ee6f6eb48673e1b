// The simulated focused application: a text document that Cmd+V appends the pasteboard to.
#include "os/sim/focused_app.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/thread.h"
#include "os/appkit/pasteboard.h"
#include "os/cg/key_codes.h"
#include "os/sim/pasteboard.h"
#include "os/sim/sim.h"

namespace os::sim::focused_app {
namespace {

constexpr os::cg::KeyCode kKeyV = os::cg::key::kV;

struct State {
  std::mutex mutex;
  std::condition_variable changed;
  std::chrono::milliseconds lag{0};
  std::string document;
  std::vector<Paste> pastes;
  std::vector<os::cg::Event> key_downs;
  uint64_t generation = 0;  // a reset orphans pastes still waiting out their lag
};

// Shared with lagged paste threads, which may outlive a test or the process's statics.
std::shared_ptr<State> state() {
  static auto s = std::make_shared<State>();
  return s;
}

const os::sim::OnReset reset_focused_app([] {
  auto s = state();
  std::lock_guard lock(s->mutex);
  s->lag = std::chrono::milliseconds(0);
  s->document.clear();
  s->pastes.clear();
  s->key_downs.clear();
  ++s->generation;
  s->changed.notify_all();
});

// The application reads the pasteboard directly: injected failures belong to this process.
std::optional<std::string> pasteboard_text() {
  for (auto& item : os::sim::pasteboard::items()) {
    if (auto* text = std::get_if<os::appkit::pasteboard::Text>(&item)) return text->text;
  }
  return std::nullopt;
}

void paste_now(const std::shared_ptr<State>& s, uint64_t generation) {
  auto text = pasteboard_text();
  std::lock_guard lock(s->mutex);
  if (s->generation != generation || !text) return;
  s->document += *text;
  s->pastes.push_back({std::move(*text), std::chrono::steady_clock::now()});
  s->changed.notify_all();
}

}  // namespace

void set_paste_lag(std::chrono::milliseconds lag) {
  auto s = state();
  std::lock_guard lock(s->mutex);
  s->lag = lag;
}

std::string document() {
  auto s = state();
  std::lock_guard lock(s->mutex);
  return s->document;
}

void set_document(std::string text) {
  auto s = state();
  std::lock_guard lock(s->mutex);
  s->document = std::move(text);
}

std::vector<Paste> pastes() {
  auto s = state();
  std::lock_guard lock(s->mutex);
  return s->pastes;
}

std::vector<os::cg::Event> key_downs() {
  auto s = state();
  std::lock_guard lock(s->mutex);
  return s->key_downs;
}

bool wait_for_pastes(size_t count, std::chrono::milliseconds timeout) {
  auto s = state();
  std::unique_lock lock(s->mutex);
  return s->changed.wait_for(lock, timeout, [&] { return s->pastes.size() >= count; });
}

void receive(const os::cg::Event& event) {
  auto s = state();
  std::chrono::milliseconds lag;
  uint64_t generation;
  {
    std::lock_guard lock(s->mutex);
    if (!event.key_down) return;
    s->key_downs.push_back(event);
    if (event.key_code != kKeyV || (event.flags & os::cg::kEventFlagMaskCommand) == 0) return;
    lag = s->lag;
    generation = s->generation;
  }
  if (lag.count() <= 0) {
    paste_now(s, generation);
    return;
  }
  auto started = base::spawn_detached([s, generation, lag] {
    std::this_thread::sleep_for(lag);
    paste_now(s, generation);
  });
  // Without a thread the application pastes at once rather than not at all.
  if (!started) paste_now(s, generation);
}

}  // namespace os::sim::focused_app
