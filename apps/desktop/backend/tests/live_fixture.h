// A live backend over a private settings folder and the simulated desktop, with a scripted
// engine, start-at-login switch, hotkey runtime and account, all writing one journal.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "apps/desktop/backend/live/live_backend.h"
#include "apps/desktop/backend/tests/test_support.h"
#include "base/log.h"
#include "core/config/config.h"
#include "os/coreaudio/sim.h"
#include "os/sim/sim.h"

namespace vorlane::testing {

// What the scripted parts do and what they did, in order.
struct Script {
  std::mutex mutex;
  std::vector<std::string> journal;
  void note(std::string line) {
    std::lock_guard lock(mutex);
    journal.push_back(std::move(line));
  }
  size_t size() {
    std::lock_guard lock(mutex);
    return journal.size();
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(journal, {});
  }

  // Engine
  std::optional<std::string> fail_build;
  std::optional<std::string> fail_apply;
  std::function<void()> during_press;  // runs on the engine thread inside a press
  std::function<void()> during_apply;
  std::function<void()> during_build;  // runs on the engine thread before each build
  std::atomic<bool> job_finished{false};
  std::string job_result = "Colado 12 caracteres";
  std::shared_ptr<capture::LevelCell> capture_level =
      std::make_shared<capture::LevelCell>(std::bit_cast<uint32_t>(0.5f));

  // Start at login and hotkey runtime
  std::optional<std::string> fail_autostart_set;      // every set fails
  std::optional<std::string> fail_autostart_restore;  // the second set fails
  std::optional<std::string> fail_autostart_read;
  std::optional<std::string> fail_hotkey_runtime;  // every call fails
  std::optional<std::string> fail_hotkey_restore;  // the second call fails
  std::function<void()> during_hotkey;
  std::function<void()> during_autostart_set;
  int autostart_sets = 0;
  int hotkey_calls = 0;
  bool autostart_on = false;
};

// Opened once; waits are bounded so that a broken test fails instead of hanging.
class Latch {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

class FakeEngine final : public live::EngineCore {
 public:
  FakeEngine(config::Config c, Script& script) : config_(std::move(c)), script_(script) {}

  Outcome apply_config(config::Config c) override {
    script_.note("engine apply " + fmt_terms(c));
    if (script_.during_apply) script_.during_apply();
    if (script_.fail_apply) return std::unexpected(*script_.fail_apply);
    config_ = std::move(c);
    return snapshot();
  }
  Outcome handle_hotkey_press() override {
    script_.note("engine press");
    if (script_.during_press) script_.during_press();
    poll_job();
    if (processing_) {
      status_ = "Ainda processando a gravação anterior";
    } else if (!recording_) {
      recording_ = true;
      status_ = "Gravando…";
    }
    return snapshot();
  }
  Outcome handle_hotkey_release() override {
    script_.note("engine release");
    poll_job();
    if (recording_) {
      recording_ = false;
      processing_ = true;
      status_ = "Transcrevendo…";
    }
    return snapshot();
  }
  Outcome handle_hotkey_toggle() override {
    script_.note("engine toggle");
    return recording_ ? handle_hotkey_release() : handle_hotkey_press();
  }
  bool poll_job() override {
    if (!processing_ || !script_.job_finished.exchange(false)) return false;
    processing_ = false;
    status_ = script_.job_result;
    return true;
  }
  api::EngineSnapshot snapshot() const override {
    auto s = live::snapshot_from_settings(config_, status_);
    s.is_recording = recording_;
    s.is_processing = processing_;
    return s;
  }
  std::shared_ptr<capture::LevelCell> level_source() const override {
    return recording_ ? script_.capture_level : nullptr;
  }

  static std::string fmt_terms(const config::Config& c) {
    std::string out;
    for (const auto& t : c.dictionary_terms)
      out += (out.empty() ? "" : ",") + t;
    return "[" + out + "]";
  }

 private:
  config::Config config_;
  Script& script_;
  std::string status_ = "Pronto";
  bool recording_ = false;
  bool processing_ = false;
};

class ScriptedAutostart final : public live::Autostart {
 public:
  explicit ScriptedAutostart(Script& s) : s_(s) {}
  std::expected<bool, std::string> is_enabled() const override {
    std::lock_guard lock(s_.mutex);
    if (s_.fail_autostart_read) return std::unexpected(*s_.fail_autostart_read);
    return s_.autostart_on;
  }
  std::expected<void, std::string> set_enabled(bool on) const override {
    s_.note(std::string("autostart ") + (on ? "on" : "off"));
    if (s_.during_autostart_set) s_.during_autostart_set();
    std::lock_guard lock(s_.mutex);
    int n = ++s_.autostart_sets;
    if (s_.fail_autostart_set) return std::unexpected(*s_.fail_autostart_set);
    if (n == 2 && s_.fail_autostart_restore) return std::unexpected(*s_.fail_autostart_restore);
    s_.autostart_on = on;
    return {};
  }

 private:
  Script& s_;
};

class ScriptedAccount final : public live::AccountApi {
 public:
  std::expected<api::AccountStatus, std::string> me(std::string_view) const override {
    ++calls;
    if (connected) return api::AccountStatus{"a@b.c", "A", true};
    return api::AccountStatus::not_connected();
  }
  mutable std::atomic<int> calls{0};
  std::atomic<bool> connected{false};
};

class LiveFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    config_home_.emplace("XDG_CONFIG_HOME", home_.path().string());
    os::sim::reset();
    os::coreaudio::select_host(os::coreaudio::HostKind::Simulated);
    base::set_log_sink([this](std::string_view line) {
      std::lock_guard lock(log_mutex_);
      log_.emplace_back(line);
    });
    (void)config::load_config();  // the first-run file, as an earlier start leaves it
  }
  void TearDown() override {
    stop();
    base::set_log_sink({});
    os::sim::reset();
  }

  live::LiveBackendOptions options() {
    live::LiveBackendOptions o;
    o.autostart = std::make_shared<ScriptedAutostart>(script_);
    o.account_api = account_;
    o.list_input_devices = std::make_shared<const live::ListInputDevices>([this] {
      ++device_listings_;
      return std::vector<std::string>{"Mic A", "Mic B"};
    });
    o.engine = [this](config::Config c, std::shared_ptr<stt::ParakeetStt>)
        -> std::expected<std::unique_ptr<live::EngineCore>, std::string> {
      script_.note("engine build");
      if (script_.during_build) script_.during_build();
      if (script_.fail_build) return std::unexpected(*script_.fail_build);
      return std::make_unique<FakeEngine>(std::move(c), script_);
    };
    o.pause = [](std::chrono::milliseconds) {};
    return o;
  }

  // Builds the backend and waits for the engine thread's first snapshot. The first build waits
  // until the test has subscribed, so that snapshot is the first event the test receives and
  // cannot arrive after the test has started reading.
  void start(live::LiveBackendOptions o) {
    auto subscribed = std::make_shared<Latch>();
    live::EngineFactory build = o.engine ? std::move(o.engine) : live::dictation_engine_factory();
    o.engine = [subscribed, build](config::Config c, std::shared_ptr<stt::ParakeetStt> stt) {
      subscribed->wait();
      return build(std::move(c), std::move(stt));
    };
    backend_ = live::LiveBackend::with_options(std::move(o));
    watch_ = backend_->subscribe();
    install_hotkey_runtime();
    subscribed->open();
    std::optional<api::Event> first;
    do {
      first = next_event(watch_);
    } while (first && !first->is<api::Event::Snapshot>());
    if (!first) ADD_FAILURE() << "the engine thread published no first snapshot";
    (void)script_.take();
    drain();
  }
  void start() { start(options()); }

  void install_hotkey_runtime() {
    backend_->set_hotkey_runtime(std::make_shared<const live::HotkeyRuntimeFn>(
        [this](const std::string& mode,
               const hotkey::HotkeyBinding& b) -> std::expected<void, std::string> {
          script_.note("hotkey " + mode + " " + b.display_string());
          if (script_.during_hotkey) script_.during_hotkey();
          std::lock_guard lock(script_.mutex);
          int n = ++script_.hotkey_calls;
          if (script_.fail_hotkey_runtime) return std::unexpected(*script_.fail_hotkey_runtime);
          if (n == 2 && script_.fail_hotkey_restore) {
            return std::unexpected(*script_.fail_hotkey_restore);
          }
          return {};
        }));
  }

  // Drops the backend and waits until the engine thread has let go of the shared state.
  void stop() {
    if (!backend_) return;
    backend_.reset();
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (watch_.recv_timeout(100ms).status == base::RecvStatus::Closed) break;
    }
  }

  // Snapshot events from the watch channel until one matches (bounded).
  std::vector<api::Event> events_until(const std::function<bool(const api::Event&)>& last) {
    std::vector<api::Event> out;
    while (auto e = next_event(watch_)) {
      out.push_back(*e);
      if (last(*e)) break;
    }
    return out;
  }
  void save_token(const std::string& token) {
    api::SettingsUpdate u;
    u.api_token = token;
    ASSERT_TRUE(backend_->save_settings(u));
    drain();
    (void)script_.take();
  }
  void drain() {
    while (watch_.try_recv()) {
    }
  }

  std::string file_text() const {
    return base::read_file(home_.path() / "vorlane" / "config.toml").value_or("<missing>");
  }
  bool logged(std::string_view part) {
    std::lock_guard lock(log_mutex_);
    for (auto& l : log_)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  TempDir home_;
  std::optional<ScopedEnv> config_home_;
  Script script_;
  std::shared_ptr<ScriptedAccount> account_ = std::make_shared<ScriptedAccount>();
  std::atomic<int> device_listings_{0};
  std::shared_ptr<live::LiveBackend> backend_;
  api::EventReceiver watch_;
  std::mutex log_mutex_;
  std::vector<std::string> log_;
};

}  // namespace vorlane::testing
