// The whole application's CPU while the dictation hotkey is held: the real entry with the live
// backend on the simulated desktop (engine, level poller, main window and heads-up display), a
// desktop script that holds Right Ctrl over a tone whose loudness swings, and the process's CPU
// time (utime + stime of /proc/self/stat) over the hold beside the same span of the idle app before
// the press, less the CPU of the thread that looks. The main window's and the panel's frame
// counts over both spans come with it. The stand-in model transcribes unless
// VORLANE_HOLD_MODEL_DIR names another (the real one).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/src/app.h"
#include "base/file.h"
#include "base/testing/bench_smoke.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"
#include "os/cg/event.h"
#include "os/cg/sim.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"

namespace vorlane::app {
namespace hold_cpu_bench {
namespace {

namespace fs = std::filesystem;
namespace sim = os::window::sim;
using namespace std::chrono_literals;
using base::testing::ScopedEnv;
using Clock = std::chrono::steady_clock;

constexpr os::cg::KeyCode kRightControl = 62;

// The user and system time of a /proc stat line, in seconds (0 for a line without them).
double stat_cpu_seconds(const std::string& text) {
  // The fields after the command name, which is in parentheses and may hold spaces.
  const size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i)
    fields >> skip;
  long long utime = 0, stime = 0;
  fields >> utime >> stime;
  return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// The process's user and system time, in seconds.
double cpu_seconds() {
  return stat_cpu_seconds(base::read_file("/proc/self/stat").value_or(""));
}

// Every thread's name and CPU time in seconds.
std::map<std::string, double> thread_seconds() {
  std::map<std::string, double> out;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::string name = base::read_file(task.path() / "comm").value_or("?");
    while (!name.empty() && name.back() == '\n')
      name.pop_back();
    out[name + " " + task.path().filename().string()] =
        stat_cpu_seconds(base::read_file(task.path() / "stat").value_or(""));
  }
  return out;
}

std::string load_average() {
  return base::read_file("/proc/loadavg").value_or("?");
}

struct Sample {
  Clock::time_point at;
  double cpu = 0;
  double looking = 0;  // of that, the looking thread's own
  bool held = false;
  uint32_t main_frames = 0, hud_frames = 0;
};

// The windows' frame counts, the key and the CPU time now, taken on the looking thread.
Sample sample() {
  Sample s{Clock::now(), cpu_seconds(),
           stat_cpu_seconds(base::read_file("/proc/thread-self/stat").value_or("")),
           os::cg::sim::key_state(os::cg::EventSourceStateId::HidSystemState, kRightControl)};
  for (os::window::WindowId id : sim::windows()) {
    const auto w = sim::glance(id);
    if (!w) continue;
    if (w->title == "Vorlane") s.main_frames = w->frames_shown;
    if (w->title == "vorlane-hud") s.hud_frames = w->frames_shown;
  }
  return s;
}

// A 16 kHz mono 16-bit WAV file of a tone whose loudness swings, so that the level the panel
// shows keeps changing over the whole hold.
void write_swinging_tone(const fs::path& path, std::chrono::milliseconds length) {
  constexpr uint32_t kRate = 16000;
  const uint32_t frames = uint32_t(length.count()) * kRate / 1000;
  std::string pcm;
  pcm.reserve(size_t{frames} * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = double(i) / kRate;
    const double loudness = 0.05 + 0.45 * (0.5 + 0.5 * std::sin(2 * M_PI * 1.5 * t));
    const auto v = int16_t(std::lround(32767 * loudness * std::sin(2 * M_PI * 220 * t)));
    pcm.push_back(char(v & 0xff));
    pcm.push_back(char((v >> 8) & 0xff));
  }
  auto u32 = [](uint32_t v) {
    return std::string{char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff),
                       char(v >> 24)};
  };
  auto u16 = [](uint16_t v) { return std::string{char(v & 0xff), char(v >> 8)}; };
  std::ofstream(path, std::ios::binary)
      << "RIFF" << u32(36 + uint32_t(pcm.size())) << "WAVEfmt " << u32(16) << u16(1) << u16(1)
      << u32(kRate) << u32(kRate * 2) << u16(2) << u16(16) << "data" << u32(uint32_t(pcm.size()))
      << pcm;
}

// The last sample at or before `at`.
const Sample& at_or_before(const std::vector<Sample>& samples, Clock::time_point at) {
  const Sample* found = &samples.front();
  for (const Sample& s : samples)
    if (s.at <= at) found = &s;
  return *found;
}

struct Span {
  double cpu_percent = 0;
  uint32_t main_frames = 0, hud_frames = 0;
};

Span span(const std::vector<Sample>& samples, Clock::time_point from, Clock::time_point to) {
  const Sample& a = at_or_before(samples, from);
  const Sample& b = at_or_before(samples, to);
  const double wall = std::chrono::duration<double>(b.at - a.at).count();
  // The benchmark's own looking is not the application's.
  const double cpu = (b.cpu - a.cpu) - (b.looking - a.looking);
  return {wall > 0 ? 100 * cpu / wall : 0, b.main_frames - a.main_frames,
          b.hud_frames - a.hud_frames};
}

// One run: idle from start-up until the press, the hotkey held for `hold`, then the
// transcription and the quit.
void BM_HotkeyHeldCpu(benchmark::State& st) {
  const bool smoke = base::testing::bench_smoke();
  const auto hold = smoke ? 1000ms : 10000ms;
  const auto settle = 500ms;  // the press's own frames and the panel's entry stay out
  const auto press = smoke ? 3000ms : 13000ms;
  for (auto _ : st) {
    os::sim::reset();
    sim::set_displays({sim::Display{.size = {2880, 1800}, .scale = 2}});
    base::testing::TempDir dir("vorlane-hold-bench-");
    fs::create_directories(dir.path() / "runtime");
    fs::permissions(dir.path() / "runtime", fs::perms::owner_all);
    fs::create_directories(dir.path() / "config" / "vorlane");
    std::ofstream(dir.path() / "config" / "vorlane" / "config.toml")
        << "hotkey = \"Right Ctrl\"\nmacos_onboarding_completed = true\n";
    const fs::path script = dir.path() / "desktop.json";
    const auto release = press + hold + settle;
    const std::string speech = (dir.path() / "tone.wav").string();
    write_swinging_tone(speech, hold + 2 * settle);
    std::ofstream(script) << fmt::format(
        R"({{"microphone": {{"wav": "{}"}}, "keys": [{{"at_ms": {}, "press": {}}},)"
        R"( {{"at_ms": {}, "release": {}}}], "quit_after_ms": {}}})",
        speech, press.count(), kRightControl, release.count(), kRightControl,
        (release + 3000ms).count());
    ScopedEnv runtime("XDG_RUNTIME_DIR", (dir.path() / "runtime").string());
    ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").string());
    ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
    ScopedEnv named("VORLANE_SIM_SCRIPT", script.string());
    // The stand-in model, or the one VORLANE_HOLD_MODEL_DIR names (the real model).
    const char* real = std::getenv("VORLANE_HOLD_MODEL_DIR");
    ScopedEnv model("VORLANE_PARAKEET_MODEL_DIR",
                    real && *real
                        ? std::string(real)
                        : (fs::path(VORLANE_BINARY_DIR) / "standin_model" / "normal").string());

    std::vector<Sample> samples;
    // The threads' times at the start and the end of the hold's measured span.
    std::map<std::string, double> threads_from, threads_to;
    std::atomic<bool> ended = false;
    std::thread looker([&] {
      pthread_setname_np(pthread_self(), "hold-looker");
      std::optional<Clock::time_point> down;
      while (!ended.load()) {
        samples.push_back(sample());
        if (!down && samples.back().held) down = samples.back().at;
        if (down && threads_from.empty() && samples.back().at >= *down + settle)
          threads_from = thread_seconds();
        if (down && threads_to.empty() && samples.back().at >= *down + settle + hold)
          threads_to = thread_seconds();
        std::this_thread::sleep_for(20ms);
      }
    });
    Launch launch;
    launch.args = std::vector<std::string>{};
    const int status = run(std::move(launch));
    ended = true;
    looker.join();
    os::sim::reset();
    if (status != 0) {
      st.SkipWithError("the run did not end well");
      return;
    }
    const auto first_held =
        std::find_if(samples.begin(), samples.end(), [](const Sample& s) { return s.held; });
    if (first_held == samples.end()) {
      st.SkipWithError("the hotkey never went down");
      return;
    }
    const Clock::time_point down = first_held->at;
    const Span idle = span(samples, down - hold - settle, down - settle);
    const Span held = span(samples, down + settle, down + settle + hold);
    st.counters["idle_cpu_pct"] = idle.cpu_percent;
    st.counters["held_cpu_pct"] = held.cpu_percent;
    st.counters["idle_main_frames"] = idle.main_frames;
    st.counters["held_main_frames"] = held.main_frames;
    st.counters["held_hud_frames"] = held.hud_frames;
    fmt::print(
        "hotkey held {:.1f} s: {:.2f} % of one core, main window {} frames, panel {} frames; "
        "idle before: {:.2f} %, main window {} frames; load {}",
        std::chrono::duration<double>(hold).count(), held.cpu_percent, held.main_frames,
        held.hud_frames, idle.cpu_percent, idle.main_frames, load_average());
    // The threads that ran over the hold, the busiest first.
    std::vector<std::pair<double, std::string>> busy;
    for (const auto& [name, seconds] : threads_to) {
      const auto from = threads_from.find(name);
      const double spent = seconds - (from == threads_from.end() ? 0 : from->second);
      if (spent > 0) busy.emplace_back(spent, name);
    }
    std::sort(busy.rbegin(), busy.rend());
    for (const auto& [spent, name] : busy)
      fmt::print("  {:<24} {:.2f} % of one core{}\n", name,
                 100 * spent / std::chrono::duration<double>(hold).count(),
                 name.starts_with("hold-looker") ? " (the benchmark's, not counted)" : "");
  }
}
BENCHMARK(BM_HotkeyHeldCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace hold_cpu_bench
}  // namespace vorlane::app
