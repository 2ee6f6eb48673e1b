// The settings dialog in a live run on the simulated desktop, over the live backend with its
// hotkeys and menu-bar item: the menu's Settings opens it with the hotkeys paused, a click on
// the hotkey field and Right Option held and released on the keyboard record "Right Alt", and
// the save writes it to the settings file, configures the hotkey service again and resumes
// the hotkeys.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/backend/mock.h"
#include "apps/desktop/platform/tests/child_process.h"
#include "apps/desktop/shell/pairing.h"
#include "apps/desktop/shell/updates.h"
#include "apps/desktop/src/app.h"
#include "apps/desktop/views/settings_dialog.h"
#include "apps/desktop/views/window.h"
#include "apps/desktop/widgets/tests/tree_reads.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"
#include "core/config/config.h"
#include "os/appkit/sim.h"
#include "os/cg/key_codes.h"
#include "os/sim/hid.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"

namespace vorlane::app {
namespace settings_live_test {

namespace fs = std::filesystem;
namespace sim = os::window::sim;
using namespace std::chrono_literals;
using base::testing::ScopedEnv;
using quon::motion::Rect;
using views::State;

// Where the dialog's elements lie in the 1024 × 768 main window when it shows the shortcuts:
// the same view laid out here over the mock backend (the positions do not depend on the font
// files: every text of the path down to the field has its own line height).
std::map<std::string, Rect> shortcut_rects() {
  auto [services, events] = shell::Services::with_mode(
      mock::MockBackend::create(), std::make_shared<shell::MockPairing>(),
      std::make_shared<shell::MockUpdates>(), /*inline_mode=*/true);
  State s(std::move(services), std::move(events));
  s.account = views::AccountState::SignedOut;
  s.open_settings();
  s.drain();
  s.settings.section = views::SettingsSection::Shortcuts;
  return widgets::tree_reads::laid_out(std::move(s), views::window_view, 1024, 768);
}

// What the test reads of the running state, copied on the loop's thread.
struct Seen {
  bool served = false;
  bool open = false, loaded = false, capturing = false, saving = false, paused = false;
  views::SettingsSection section = views::SettingsSection::General;
  std::string hotkey;
  std::string field;  // the capture field's text as the dialog draws it
};

// The texts of the element with the key, as built by the dialog's view.
std::string field_text(const State& s) {
  if (!s.settings_open) return {};
  const widgets::El root = views::settings::overlay(s);
  std::function<const widgets::El*(const widgets::El&)> find =
      [&](const widgets::El& e) -> const widgets::El* {
    if (e.key_ == "hotkey-capture") return &e;
    for (const widgets::El& c : e.children_)
      if (const widgets::El* hit = find(c)) return hit;
    return nullptr;
  };
  const widgets::El* field = find(root);
  if (!field) return {};
  for (const widgets::El& c : field->children_)
    if (c.text) return c.text->content;
  return {};
}

// The run's steps: each waits, in real time and bounded, for its condition on what was last
// seen, then acts on the desktop. The loop's clock is stepped, so each look also sleeps a
// little to let the other threads (the settings load and save) take their real time.
class Steps {
 public:
  struct Step {
    std::string name;
    std::function<bool(const Seen&)> ready;
    std::function<void()> act;
  };
  Steps(quon::app::AppHandle handle, std::vector<Step> steps)
      : handle_(std::move(handle)), steps_(std::move(steps)) {}

  void start() { look(); }
  std::vector<std::string> failures;
  std::vector<Seen> at_step;  // what was seen when each step acted

 private:
  void look() {
    auto seen = seen_;
    handle_.with([seen](State& s, quon::element::Tx&) {
      Seen& v = *seen;
      v.served = true;
      v.open = s.settings_open;
      v.loaded = s.settings.loaded && !s.settings.loading;
      v.capturing = s.settings.capturing();
      v.saving = s.settings.saving;
      v.paused = s.live && s.live->hotkeys_paused();
      v.section = s.settings.section;
      v.hotkey = s.settings.hotkey;
      v.field = field_text(s);
      return false;
    });
    if (next_ == steps_.size()) {
      handle_.quit();
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!deadline_) deadline_ = now + 60s;
    Step& step = steps_[next_];
    if (seen_->served && step.ready(*seen_)) {
      at_step.push_back(*seen_);
      step.act();
      ++next_;
      deadline_.reset();
    } else if (now > *deadline_) {
      failures.push_back("timed out before: " + step.name);
      handle_.quit();
      return;
    }
    std::this_thread::sleep_for(5ms);
    sim::run_at(sim::now() + 16ms, [this] { look(); });
  }

  quon::app::AppHandle handle_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
};

class SettingsLive : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    sim::set_displays({sim::Display{.size = {2880, 1800}, .scale = 2}});
    fs::create_directories(dir_.path() / "runtime");
    fs::permissions(dir_.path() / "runtime", fs::perms::owner_all);
  }
  void TearDown() override { os::sim::reset(); }

  static std::optional<sim::WindowState> main_window() {
    for (os::window::WindowId id : sim::windows())
      if (auto w = sim::window(id); w && w->title == "Vorlane") return w;
    return std::nullopt;
  }
  // A click at the centre of a rectangle of the main window (points; the display's scale is 2):
  // the pointer moves there, and a few frames later the button goes down and up again.
  static void click(const Rect& r) {
    const auto w = main_window();
    if (!w) return;
    const os::window::PhysicalPosition at{w->position.x + int32_t((r.x + r.w / 2) * 2),
                                          w->position.y + int32_t((r.y + r.h / 2) * 2)};
    sim::send(w->id, os::window::event::CursorMoved{double(at.x - w->position.x),
                                                    double(at.y - w->position.y)});
    sim::run_at(sim::now() + 60ms, [at] { (void)sim::press(at); });
    sim::run_at(sim::now() + 120ms, [] { sim::release(); });
  }
  // The hotkey the settings file holds, read with Python's own TOML reader.
  static std::string hotkey_in_file(const fs::path& file) {
    platform_test::ChildProcess python(
        {"/usr/bin/python3", "-c",
         "import sys, tomllib; print(tomllib.load(open(sys.argv[1], 'rb'))['hotkey'])",
         file.string()},
        {});
    if (!python.started()) return "(python3 did not start)";
    python.close_stdin();
    std::string out;
    while (auto line = python.read_line(60s))
      out += *line;
    return python.wait() == 0 ? out : "(python3 failed: " + out + ")";
  }

  base::testing::TempDir dir_;
};

TEST_F(SettingsLive, TheMenuOpensTheDialogAndARecordedHotkeyIsSavedAndRegistered) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", (dir_.path() / "runtime").string());
  ScopedEnv config("XDG_CONFIG_HOME", (dir_.path() / "config").string());
  ScopedEnv data("XDG_DATA_HOME", (dir_.path() / "data").string());
  ScopedEnv model("VORLANE_PARAKEET_MODEL_DIR",
                  (fs::path(VORLANE_BINARY_DIR) / "standin_model" / "normal").string());
  const auto rects = shortcut_rects();
  ASSERT_TRUE(rects.contains("set-atalhos") && rects.contains("hotkey-capture") &&
              rects.contains("set-save"));

  using Step = Steps::Step;
  std::vector<Step> steps = {
      {"the menu-bar item and the window",
       [](const Seen&) {
         return os::appkit::sim::status_bar::items().size() == 1 && main_window() &&
                main_window()->visible;
       },
       [] { EXPECT_TRUE(os::appkit::sim::status_bar::click_menu_item("settings")); }},
      {"the dialog open and loaded", [](const Seen& s) { return s.open && s.loaded; },
       [&] { click(rects.at("set-atalhos")); }},
      {"the shortcuts shown",
       [](const Seen& s) { return s.section == views::SettingsSection::Shortcuts; },
       [&] { click(rects.at("hotkey-capture")); }},
      {"the capture running", [](const Seen& s) { return s.capturing; },
       [] { os::sim::hid::key_down(os::cg::key::kRightOption); }},
      {"Right Option seen", [](const Seen& s) { return s.field == "Right Option"; },
       [] { os::sim::hid::key_up(os::cg::key::kRightOption); }},
      {"the capture done", [](const Seen& s) { return !s.capturing && s.hotkey == "Right Alt"; },
       [&] { click(rects.at("set-save")); }},
      {"the dialog closed by the save", [](const Seen& s) { return !s.open && !s.saving; }, [] {}},
  };

  std::unique_ptr<Steps> run_steps;
  Launch launch;
  launch.args = std::vector<std::string>{};
  launch.idle_wait = 500ms;
  launch.on_handle = [&](quon::app::AppHandle handle) {
    run_steps = std::make_unique<Steps>(std::move(handle), std::move(steps));
    sim::run_at(sim::now() + 100ms, [&] { run_steps->start(); });
  };
  ::testing::internal::CaptureStderr();
  const int status = run(std::move(launch));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(run_steps);
  EXPECT_EQ(run_steps->failures, std::vector<std::string>{}) << log;
  ASSERT_EQ(run_steps->at_step.size(), 7u);
  const auto& seen = run_steps->at_step;
  EXPECT_FALSE(seen[0].paused);  // before the dialog
  for (size_t i = 1; i < 6; ++i)
    EXPECT_TRUE(seen[i].paused) << "step " << i << ": the hotkeys run while the dialog is open";
  EXPECT_EQ(seen[5].field, "Right Option");  // the field after the release
  EXPECT_FALSE(seen[6].paused);              // resumed by the save's close

  EXPECT_EQ(hotkey_in_file(dir_.path() / "config" / "vorlane" / "config.toml"), "Right Alt");
  // The backend handed the new binding to the hotkey service (a sided modifier: polled).
  EXPECT_NE(log.find("Hotkey `Right Alt` uses key-state polling"), std::string::npos) << log;
}

}  // namespace settings_live_test
}  // namespace vorlane::app
