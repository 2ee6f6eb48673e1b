// The one reset of the simulated desktop: whatever a test changed in any framework's simulated
// half is back to the start afterwards.
#include "os/sim/sim.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/run_reset.h"
#include "os/appkit/application.h"
#include "os/appkit/menu_sim.h"
#include "os/appkit/notification_center.h"
#include "os/appkit/ns_cursor.h"
#include "os/appkit/object_runtime.h"
#include "os/appkit/sim.h"
#include "os/ax/adapter.h"
#include "os/ax/sim.h"
#include "os/ax/trust.h"
#include "os/carbon/secure_input.h"
#include "os/carbon/sim.h"
#include "os/cg/event.h"
#include "os/cg/session.h"
#include "os/cg/sim.h"
#include "os/coreaudio/host.h"
#include "os/coreaudio/sim.h"
#include "os/cv/cv.h"
#include "os/cv/sim.h"
#include "os/dispatch/main_queue.h"
#include "os/dispatch/sim.h"
#include "os/keychain/keychain.h"
#include "os/keychain/sim.h"
#include "os/sim/microphone_source.h"
#include "os/window/panel.h"
#include "os/window/sim.h"
#include "os/window/window.h"

namespace {

// Handlers that the reset probe's adapter never needs.
struct NoTree final : os::ax::ActivationHandler {
  std::optional<os::ax::TreeUpdate> request_initial_tree() override { return std::nullopt; }
};
struct NoActions final : os::ax::ActionHandler {
  void do_action(os::ax::ActionRequest) override {}
};

const std::shared_ptr<os::appkit::NSView>& probe_view() {
  static const auto view = std::make_shared<os::appkit::NSView>(os::appkit::content_view_class());
  return view;
}

struct Part {
  std::string name;
  std::function<void()> change;
  std::function<bool()> at_start;
};

std::vector<Part> parts() {
  using namespace os;
  return {
      {"keychain item", [] { (void)keychain::set("svc", "acct", "secret"); },
       [] { return keychain::sim::item_count() == 0; }},
      {"pasteboard", [] { appkit::sim::pasteboard::set_text("left over"); },
       [] {
         return appkit::sim::pasteboard::items().empty() &&
                appkit::sim::pasteboard::change_count() == 0;
       }},
      {"status item",
       [] {
         appkit::sim::status_bar::ShownItem item;
         item.id = "left";
         appkit::sim::status_bar::show(std::move(item));
       },
       [] { return appkit::sim::status_bar::items().empty(); }},
      {"cursor", [] { appkit::set_cursor(appkit::standard_cursor(appkit::SystemCursor::IBeam)); },
       [] { return appkit::sim::cursor_set_count() == 0 && !appkit::sim::current_cursor(); }},
      {"screens", [] { appkit::sim::set_screens({}); },
       [] { return appkit::screens().size() == 1; }},
      {"user default", [] { appkit::set_user_default("AppleInterfaceStyle", "Dark"); },
       [] { return !appkit::user_default_string("AppleInterfaceStyle"); }},
      {"uptime", [] { appkit::sim::set_system_uptime(5.0); },
       [] { return appkit::system_uptime() != 5.0; }},
      {"main menu",
       [] {
         appkit::application_menus().main_menu = std::make_shared<appkit::NSMenu>();
         appkit::key_event(appkit::EventType::KeyDown, 0, 0, 0, "a", "a", false, 0);
         appkit::sim::set_modifier_flags(appkit::kModifierShift);
       },
       [] {
         return !appkit::application_menus().main_menu && appkit::sim::made_key_events().empty() &&
                appkit::current_modifier_flags() == 0;
       }},
      {"notification observer",
       [] { appkit::notification_center::add_observer("left", nullptr, [] {}); },
       [] { return appkit::notification_center::observer_count() == 0; }},
      {"file panel", [] { appkit::begin_file_panel({}, [](auto) {}); },
       [] { return !appkit::sim::open_panel(); }},
      {"pop-up menu user",
       [] {
         appkit::sim::set_menu_user([](const appkit::sim::TrackedMenu&) { return 0; });
         appkit::NSMenu menu;
         menu.pop_up_positioning_item(nullptr, {}, nullptr);
         appkit::sim::set_system_symbol_images(false);
       },
       [] {
         return appkit::sim::tracked_menus() == 0 && appkit::system_symbol_images_available();
       }},
      {"class creation failure", [] { appkit::sim::fail_next_class_creations(1); },
       [] {
         return appkit::objc::allocate_class_pair(appkit::objc::ns_object(), "ResetProbe") !=
                nullptr;
       }},
      {"shared application", [] { appkit::NSApplication::shared().hide(); },
       [] { return !appkit::NSApplication::shared().is_hidden(); }},
      {"accessibility trust", [] { ax::sim::set_trusted(true); },
       [] { return !ax::is_process_trusted_with_options({}); }},
      {"assistive client",
       [] {
         auto adapter = ax::SubclassingAdapter::attach(probe_view(), std::make_unique<NoTree>(),
                                                       std::make_unique<NoActions>());
         ax::sim::assistive::connect(*probe_view());
         (*adapter)->update_if_active({});
       },
       [] { return ax::sim::assistive::updates(*probe_view()) == 0; }},
      {"hot-key service", [] { (void)carbon::sim::take_failure(carbon::sim::Operation::Register); },
       [] { return carbon::sim::calls(carbon::sim::Operation::Register) == 0; }},
      {"secure input", [] { carbon::enable_secure_event_input(); },
       [] { return !carbon::is_secure_event_input_enabled(); }},
      {"key state", [] { cg::sim::set_key_down(55, true); },
       [] { return !cg::event_source_key_state(cg::EventSourceStateId::HidSystemState, 55); }},
      {"window server session", [] { cg::sim::set_window_server_session(false); },
       [] { return cg::has_current_session(); }},
      {"focused application", [] { cg::sim::focused_app::set_document("typed"); },
       [] { return cg::sim::focused_app::document().empty(); }},
      {"audio input", [] { coreaudio::sim::add_input_device({.name = "Left Mic"}); },
       [] {
         auto devices = coreaudio::host(coreaudio::HostKind::Simulated).devices();
         return devices && devices->empty();
       }},
      {"display link", [] { cv::sim::set_low_power_mode(true); },
       [] { return !cv::low_power_mode_enabled(); }},
      {"main queue", [] { dispatch::async_main([] {}); },
       [] { return dispatch::sim::pending() == 0; }},
      {"displays", [] { window::sim::set_displays({}); },
       [] { return window::sim::displays().size() == 1; }},
      {"event loop", [] { (void)window::EventLoop::create({}); },
       [] { return window::EventLoop::create({}).has_value(); }},
      {"global pointer",
       [] {
         window::sim::set_global_pointer({5, 5}, true);
       },
       [] {
         const auto pointer = window::take_global_pointer();
         return pointer.position == window::PhysicalPosition{} && !pointer.released;
       }},
      {"microphone source", [] { sim::microphone_source::set_wav_path("/scripts/take.wav"); },
       [] { return !sim::microphone_source::wav_path(); }},
  };
}

TEST(SimulatedDesktop, OneResetBringsEveryPartBackToTheStart) {
  const auto all = parts();
  // Each change shows, so that the reset below has something to undo.
  for (const auto& part : all) {
    os::sim::reset();
    EXPECT_TRUE(part.at_start()) << part.name;
    part.change();
    EXPECT_FALSE(part.at_start()) << part.name;
  }
  os::sim::reset();
  for (const auto& part : all)
    part.change();
  os::sim::reset();
  for (const auto& part : all)
    EXPECT_TRUE(part.at_start()) << part.name;
  os::sim::reset();
}

// A per-run state hook's runs, and whether each found the desktop's parts back at the start.
int g_hook_runs = 0;
bool g_hook_saw_parts_at_start = true;
void count_hook_run() {
  ++g_hook_runs;
  g_hook_saw_parts_at_start = g_hook_saw_parts_at_start &&
                              os::appkit::notification_center::observer_count() == 0 &&
                              os::keychain::sim::item_count() == 0;
}

TEST(SimulatedDesktop, AResetRunsEachRegisteredHookAfterTheParts) {
  [[maybe_unused]] static const bool registered = (base::run_reset::on_reset(count_hook_run), true);
  const int before = g_hook_runs;
  os::appkit::notification_center::add_observer("left", nullptr, [] {});
  (void)os::keychain::set("svc", "acct", "secret");
  os::sim::reset();
  os::sim::reset();
  EXPECT_EQ(g_hook_runs, before + 2);
  EXPECT_TRUE(g_hook_saw_parts_at_start);
}

}  // namespace
