// The simulated displays and their links: a registry of displays, per-link state, a timer
// thread per running link in live mode, and stepped ticks and host time for tests.
#include "os/cv/sim.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/guarded.h"
#include "base/thread.h"

namespace os::cv {

struct Link {
  explicit Link(uint32_t display) : state(display) {}

  struct State {
    explicit State(uint32_t display) : display(display) {}
    std::condition_variable changed;
    OutputCallback callback = nullptr;
    void* context = nullptr;
    uint32_t display;
    bool running = false;
    uint64_t generation = 0;  // bumped by every start and stop, ends a timer thread's loop
    std::thread timer;
  };
  base::Guarded<State> state;
  std::mutex calling;  // held while the callback runs, so stop can wait for it
};

namespace {

struct Display {
  uint32_t id;
  double refresh_hz;
  bool builtin;
};

struct Desk {
  std::vector<Display> displays{{1, 60, true}};
  std::vector<std::weak_ptr<Link>> links;
  bool stepped = false;
  uint64_t host_time = 0;
  bool low_power = false;
  bool answers_low_power = true;
  Return create_failure = 0, callback_failure = 0, start_failure = 0;
  Return texture_cache_failure = 0;
  int create_calls = 0;
};

base::Guarded<Desk>& desk() {
  static base::Guarded<Desk> d;
  return d;
}

uint64_t monotonic_ns() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// The refresh period of a display in nanoseconds (60 Hz when it is unknown).
int64_t period_ns(uint32_t display) {
  return desk().with([&](const Desk& d) -> int64_t {
    for (const auto& s : d.displays)
      if (s.id == display && s.refresh_hz > 0) return std::llround(1e9 / s.refresh_hz);
    return 16'666'667;
  });
}

std::vector<DisplayLinkRef> live_links() {
  return desk().with([](const Desk& d) {
    std::vector<DisplayLinkRef> out;
    for (auto& w : d.links)
      if (auto l = w.lock()) out.push_back(l);
    return out;
  });
}

void fire(const DisplayLinkRef& link, const TimeStamp& output) {
  std::lock_guard calling(link->calling);
  struct Target {
    OutputCallback callback = nullptr;
    void* context = nullptr;
  };
  const Target target = link->state.with([](const Link::State& s) {
    return s.running ? Target{s.callback, s.context} : Target{};
  });
  if (!target.callback) return;
  TimeStamp now;
  now.video_time_scale = output.video_time_scale;
  now.video_refresh_period = output.video_refresh_period;
  now.host_time = current_host_time();
  now.flags = kHostTimeValid;
  target.callback(link, now, output, target.context);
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
      auto s = link->state.lock();
      display = s->display;
      next += std::chrono::nanoseconds(period_ns(display));
      if (s->changed.wait_until(s.held(), next, [&] { return s->generation != generation; }))
        return;
    }
    fire(link, stamp_for(display, true));
  }
}

void stop_locked_join(const DisplayLinkRef& link) {
  std::thread timer = link->state.with([](Link::State& s) {
    if (s.running) {
      s.running = false;
      ++s.generation;
      s.changed.notify_all();
    }
    return std::move(s.timer);
  });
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
  return desk().with([&](Desk& d) {
    ++d.create_calls;
    if (d.create_failure != 0) return std::exchange(d.create_failure, 0);
    if (d.displays.empty()) return kNoDisplays;
    out = std::make_shared<Link>(d.displays.front().id);
    d.links.push_back(out);
    std::erase_if(d.links, [](const auto& w) { return w.expired(); });
    return kSuccess;
  });
}

Return set_output_callback(const DisplayLinkRef& link, OutputCallback callback, void* context) {
  if (Return failure = desk().with([](Desk& d) { return std::exchange(d.callback_failure, 0); }))
    return failure;
  link->state.with([&](Link::State& s) {
    s.callback = callback;
    s.context = context;
  });
  return kSuccess;
}

void set_current_display(const DisplayLinkRef& link, uint32_t display) {
  link->state.with([&](Link::State& s) { s.display = display; });
}

Return start(const DisplayLinkRef& link) {
  struct Check {
    Return failure;
    bool stepped;
  };
  const Check check = desk().with([](Desk& d) {
    return Check{std::exchange(d.start_failure, 0), d.stepped};
  });
  if (check.failure != 0) return check.failure;
  return link->state.with([&](Link::State& s) {
    if (s.running) return kSuccess;
    s.running = true;
    const uint64_t generation = ++s.generation;
    if (!check.stepped) {
      if (s.timer.joinable()) s.timer.detach();
      auto thread = base::spawn_named(
          "CVDisplayLink",
          [weak = std::weak_ptr<Link>(link), generation] { timer_loop(weak, generation); });
      if (!thread) {
        s.running = false;
        return Return{-6660};
      }
      s.timer = std::move(*thread);
    }
    return kSuccess;
  });
}

void stop(const DisplayLinkRef& link) {
  stop_locked_join(link);
  // A callback in progress finishes before stop returns.
  std::lock_guard calling(link->calling);
}

bool is_running(const DisplayLinkRef& link) {
  return link->state.with([](const Link::State& s) { return s.running; });
}

void release(DisplayLinkRef& link) {
  if (!link) return;
  stop(link);
  link.reset();
}

uint64_t current_host_time() {
  return desk().with([](const Desk& d) { return d.stepped ? d.host_time : monotonic_ns(); });
}

double host_clock_frequency() {
  return 1e9;
}

bool display_is_builtin(uint32_t display) {
  return desk().with([&](const Desk& d) {
    for (const auto& s : d.displays)
      if (s.id == display) return s.builtin;
    return false;
  });
}

bool responds_to_low_power_mode() {
  return desk().with([](const Desk& d) { return d.answers_low_power; });
}

bool low_power_mode_enabled() {
  return desk().with([](const Desk& d) { return d.low_power; });
}

namespace sim {

void reset() {
  for (auto& l : live_links())
    stop(l);
  desk().with([](Desk& d) { d = Desk{}; });
}

void add_display(uint32_t id, double refresh_hz, bool builtin) {
  desk().with([&](Desk& d) {
    std::erase_if(d.displays, [&](const Display& s) { return s.id == id; });
    d.displays.push_back({id, refresh_hz, builtin});
  });
}

void set_refresh(uint32_t id, double refresh_hz) {
  desk().with([&](Desk& d) {
    for (auto& s : d.displays)
      if (s.id == id) s.refresh_hz = refresh_hz;
  });
}

void remove_displays() {
  desk().with([](Desk& d) { d.displays.clear(); });
}

void set_low_power_mode(bool on, bool answers) {
  desk().with([&](Desk& d) {
    d.low_power = on;
    d.answers_low_power = answers;
  });
}

void set_stepped(bool on) {
  desk().with([&](Desk& d) { d.stepped = on; });
}

void advance_host_time(uint64_t ticks) {
  desk().with([&](Desk& d) { d.host_time += ticks; });
}

void set_host_time(uint64_t ticks) {
  desk().with([&](Desk& d) { d.host_time = ticks; });
}

int step_with(uint32_t display, const TimeStamp& output) {
  int calls = 0;
  for (auto& l : live_links()) {
    const bool due = l->state.with(
        [&](const Link::State& s) { return s.running && s.display == display && s.callback; });
    if (!due) continue;
    fire(l, output);
    ++calls;
  }
  return calls;
}

int step(uint32_t display, bool valid) {
  return step_with(display, stamp_for(display, valid));
}

void fail_create(Return code) {
  desk().with([&](Desk& d) { d.create_failure = code; });
}

void fail_callback(Return code) {
  desk().with([&](Desk& d) { d.callback_failure = code; });
}

void fail_start(Return code) {
  desk().with([&](Desk& d) { d.start_failure = code; });
}

int create_calls() {
  return desk().with([](const Desk& d) { return d.create_calls; });
}

void fail_texture_cache(Return code) {
  desk().with([&](Desk& d) { d.texture_cache_failure = code; });
}

Return take_texture_cache_failure() {
  return desk().with([](Desk& d) { return std::exchange(d.texture_cache_failure, 0); });
}

}  // namespace sim

}  // namespace os::cv
