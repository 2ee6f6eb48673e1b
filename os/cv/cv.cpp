// The simulated displays and their links: a registry of displays, per-link state, a timer
// thread per running link in live mode, and stepped ticks and host time for tests.
#include "os/cv/cv.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/thread.h"

namespace os::cv {

struct Link {
  std::mutex mutex;
  std::condition_variable changed;
  OutputCallback callback = nullptr;
  void* context = nullptr;
  uint32_t display = 0;
  bool running = false;
  uint64_t generation = 0;  // bumped by every start and stop, ends a timer thread's loop
  std::thread timer;
  std::mutex calling;  // held while the callback runs, so stop can wait for it
};

namespace {

struct Display {
  uint32_t id;
  double refresh_hz;
  bool builtin;
};

struct State {
  std::mutex mutex;
  std::vector<Display> displays{{1, 60, true}};
  std::vector<std::weak_ptr<Link>> links;
  bool stepped = false;
  uint64_t host_time = 0;
  bool low_power = false;
  bool answers_low_power = true;
  Return create_failure = 0, callback_failure = 0, start_failure = 0;
  int create_calls = 0;
};

State& state() {
  static State s;
  return s;
}

uint64_t monotonic_ns() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// The refresh period of a display in nanoseconds (60 Hz when it is unknown).
int64_t period_ns(uint32_t display) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (const auto& d : s.displays)
    if (d.id == display && d.refresh_hz > 0) return std::llround(1e9 / d.refresh_hz);
  return 16'666'667;
}

void fire(const DisplayLinkRef& link, const TimeStamp& output) {
  std::lock_guard calling(link->calling);
  OutputCallback cb;
  void* ctx;
  {
    std::lock_guard lock(link->mutex);
    if (!link->running || !link->callback) return;
    cb = link->callback;
    ctx = link->context;
  }
  TimeStamp now;
  now.video_time_scale = output.video_time_scale;
  now.video_refresh_period = output.video_refresh_period;
  now.host_time = current_host_time();
  now.flags = kHostTimeValid;
  cb(link, now, output, ctx);
}

TimeStamp stamp_for(uint32_t display, bool valid) {
  TimeStamp t;
  t.video_time_scale = 1'000'000'000;
  t.video_refresh_period = period_ns(display);
  t.host_time = current_host_time() + uint64_t(t.video_refresh_period);
  t.flags = valid ? kHostTimeValid : 0;
  return t;
}

void timer_loop(std::weak_ptr<Link> weak, uint64_t generation) {
  auto next = std::chrono::steady_clock::now();
  while (true) {
    auto link = weak.lock();
    if (!link) return;
    uint32_t display;
    {
      std::unique_lock lock(link->mutex);
      display = link->display;
      next += std::chrono::nanoseconds(period_ns(display));
      if (link->changed.wait_until(lock, next, [&] { return link->generation != generation; }))
        return;
    }
    fire(link, stamp_for(display, true));
  }
}

void stop_locked_join(const DisplayLinkRef& link) {
  std::thread timer;
  {
    std::lock_guard lock(link->mutex);
    if (link->running) {
      link->running = false;
      ++link->generation;
      link->changed.notify_all();
    }
    timer = std::move(link->timer);
  }
  if (timer.joinable()) {
    if (timer.get_id() == std::this_thread::get_id()) {
      timer.detach();
    } else {
      timer.join();
    }
  }
}

}  // namespace

Return create_with_active_displays(DisplayLinkRef& out) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  ++s.create_calls;
  if (s.create_failure != 0) return std::exchange(s.create_failure, 0);
  if (s.displays.empty()) return kNoDisplays;
  out = std::make_shared<Link>();
  out->display = s.displays.front().id;
  s.links.push_back(out);
  std::erase_if(s.links, [](const auto& w) { return w.expired(); });
  return kSuccess;
}

Return set_output_callback(const DisplayLinkRef& link, OutputCallback callback, void* context) {
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.callback_failure != 0) return std::exchange(s.callback_failure, 0);
  }
  std::lock_guard lock(link->mutex);
  link->callback = callback;
  link->context = context;
  return kSuccess;
}

void set_current_display(const DisplayLinkRef& link, uint32_t display) {
  std::lock_guard lock(link->mutex);
  link->display = display;
}

Return start(const DisplayLinkRef& link) {
  bool stepped;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.start_failure != 0) return std::exchange(s.start_failure, 0);
    stepped = s.stepped;
  }
  std::lock_guard lock(link->mutex);
  if (link->running) return kSuccess;
  link->running = true;
  const uint64_t generation = ++link->generation;
  if (!stepped) {
    if (link->timer.joinable()) link->timer.detach();
    auto thread = base::spawn_named(
        "CVDisplayLink",
        [weak = std::weak_ptr<Link>(link), generation] { timer_loop(weak, generation); });
    if (!thread) {
      link->running = false;
      return -6660;
    }
    link->timer = std::move(*thread);
  }
  return kSuccess;
}

void stop(const DisplayLinkRef& link) {
  stop_locked_join(link);
  // A callback in progress finishes before stop returns.
  std::lock_guard calling(link->calling);
}

bool is_running(const DisplayLinkRef& link) {
  std::lock_guard lock(link->mutex);
  return link->running;
}

void release(DisplayLinkRef& link) {
  if (!link) return;
  stop(link);
  link.reset();
}

uint64_t current_host_time() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.stepped ? s.host_time : monotonic_ns();
}

double host_clock_frequency() {
  return 1e9;
}

bool display_is_builtin(uint32_t display) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (const auto& d : s.displays)
    if (d.id == display) return d.builtin;
  return false;
}

bool responds_to_low_power_mode() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.answers_low_power;
}

bool low_power_mode_enabled() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.low_power;
}

namespace sim {

void reset() {
  State& s = state();
  std::vector<DisplayLinkRef> running;
  {
    std::lock_guard lock(s.mutex);
    for (auto& w : s.links)
      if (auto l = w.lock()) running.push_back(l);
  }
  for (auto& l : running)
    stop(l);
  std::lock_guard lock(s.mutex);
  s.displays = {{1, 60, true}};
  s.links.clear();
  s.stepped = false;
  s.host_time = 0;
  s.low_power = false;
  s.answers_low_power = true;
  s.create_failure = s.callback_failure = s.start_failure = 0;
  s.create_calls = 0;
}

void add_display(uint32_t id, double refresh_hz, bool builtin) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::erase_if(s.displays, [&](const Display& d) { return d.id == id; });
  s.displays.push_back({id, refresh_hz, builtin});
}

void set_refresh(uint32_t id, double refresh_hz) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (auto& d : s.displays)
    if (d.id == id) d.refresh_hz = refresh_hz;
}

void remove_displays() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.displays.clear();
}

void set_low_power_mode(bool on, bool answers) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.low_power = on;
  s.answers_low_power = answers;
}

void set_stepped(bool on) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.stepped = on;
}

void advance_host_time(uint64_t ticks) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.host_time += ticks;
}

void set_host_time(uint64_t ticks) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.host_time = ticks;
}

int step_with(uint32_t display, const TimeStamp& output) {
  std::vector<DisplayLinkRef> links;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    for (auto& w : s.links)
      if (auto l = w.lock()) links.push_back(l);
  }
  int calls = 0;
  for (auto& l : links) {
    {
      std::lock_guard lock(l->mutex);
      if (!l->running || l->display != display || !l->callback) continue;
    }
    fire(l, output);
    ++calls;
  }
  return calls;
}

int step(uint32_t display, bool valid) {
  return step_with(display, stamp_for(display, valid));
}

void fail_create(Return code) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.create_failure = code;
}

void fail_callback(Return code) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.callback_failure = code;
}

void fail_start(Return code) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.start_failure = code;
}

int create_calls() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.create_calls;
}

}  // namespace sim

}  // namespace os::cv
