// The menu-bar item: the event slot shared with the menu handler, and the native objects
// kept on the main thread.
#include "apps/desktop/platform/tray.h"

#include <fmt/core.h>

#include <mutex>

#include "apps/desktop/platform/run_on_main.h"
#include "apps/desktop/platform/tray_menu.h"
#include "os/appkit/status_item.h"

namespace vorlane::tray_menu {
namespace {

using hotkeys::run_on_main;
using tray_menu::MenuEntry;

struct EventSlot {
  std::mutex mutex;
  std::optional<std::pair<base::Sender<TrayEvent>, std::function<void()>>> target;
};

EventSlot& event_slot() {
  static EventSlot slot;
  return slot;
}

std::once_flag handler_installed;

// Touched only by jobs on the main thread.
thread_local std::optional<os::appkit::StatusItem> main_item;

void on_menu_item(std::string_view id) {
  auto event = TrayEvent::from_menu_id(id);
  if (!event) return;
  std::optional<std::pair<base::Sender<TrayEvent>, std::function<void()>>> target;
  {
    auto& slot = event_slot();
    std::lock_guard lock(slot.mutex);
    target = slot.target;
  }
  if (!target) return;
  (void)target->first.send(std::move(*event));
  if (target->second) target->second();
}

std::expected<void, std::string> append_entries(os::appkit::Menu& menu,
                                                const std::vector<MenuEntry>& entries) {
  for (const auto& entry : entries) {
    std::expected<void, os::appkit::Error> done;
    switch (entry.kind) {
      case MenuEntry::Kind::Item:
        done = menu.append_item(entry.id, entry.label, true);
        break;
      case MenuEntry::Kind::Check:
        done = menu.append_check_item(entry.id, entry.label, true, entry.checked);
        break;
      case MenuEntry::Kind::Separator:
        done = menu.append_separator();
        break;
      case MenuEntry::Kind::Submenu: {
        os::appkit::Menu submenu;
        if (auto built = append_entries(submenu, entry.entries); !built) return built;
        done = menu.append_submenu(entry.label, true, std::move(submenu));
        break;
      }
    }
    if (!done) return std::unexpected(done.error().message());
  }
  return {};
}

std::expected<os::appkit::Menu, std::string> native_menu(std::string_view prompt_mode,
                                                         std::string_view last_translate) {
  os::appkit::Menu menu;
  if (auto built = append_entries(menu, tray_menu::build_menu(prompt_mode, last_translate));
      !built) {
    return std::unexpected(built.error());
  }
  return menu;
}

}  // namespace

std::optional<TrayEvent> TrayEvent::from_menu_id(std::string_view id) {
  if (id == "open") return TrayEvent{Kind::Open, ""};
  if (id == "settings") return TrayEvent{Kind::Settings, ""};
  if (id == "quit") return TrayEvent{Kind::Quit, ""};
  if (id.starts_with(tray_menu::kStyleIdPrefix)) {
    return TrayEvent{Kind::SetStyle, std::string(id.substr(tray_menu::kStyleIdPrefix.size()))};
  }
  return std::nullopt;
}

std::expected<std::pair<Tray, base::Receiver<TrayEvent>>, TrayError> Tray::create(
    TrayOptions options) {
  auto [sender, receiver] = base::channel<TrayEvent>();
  std::call_once(handler_installed, [] { os::appkit::set_menu_event_handler(on_menu_item); });
  {
    auto& slot = event_slot();
    std::lock_guard lock(slot.mutex);
    slot.target.emplace(std::move(sender), options.wake);
  }

  auto shown = run_on_main([options = std::move(options)]() -> std::expected<void, std::string> {
    auto menu = native_menu(options.prompt_mode, options.last_translate);
    if (!menu) return std::unexpected(menu.error());
    auto icon =
        os::appkit::Icon::from_rgba(options.icon.rgba, options.icon.width, options.icon.height);
    if (!icon) {
      return std::unexpected(fmt::format("Failed to build tray icon: {}", icon.error().message()));
    }
    auto item = os::appkit::StatusItem::create({.id = "main-tray",
                                                .icon = std::move(*icon),
                                                .icon_is_template = options.icon.is_template,
                                                .tooltip = options.tooltip,
                                                .menu = std::move(*menu),
                                                .menu_on_left_click = true});
    if (!item) {
      return std::unexpected(fmt::format("Failed to create tray icon: {}", item.error().message()));
    }
    main_item.reset();
    main_item.emplace(std::move(*item));
    return {};
  });
  std::expected<void, std::string> result = shown ? *shown : std::unexpected(shown.error());
  // On failure the slot stays filled; the receiver goes with this scope.
  if (!result) return std::unexpected(TrayError::failed(result.error()));
  return std::pair<Tray, base::Receiver<TrayEvent>>(Tray(), std::move(receiver));
}

std::expected<void, std::string> Tray::set_prompt_mode(std::string_view prompt_mode,
                                                       std::string_view last_translate) {
  auto updated =
      run_on_main([mode = std::string(prompt_mode),
                   last = std::string(last_translate)]() -> std::expected<void, std::string> {
        auto menu = native_menu(mode, last);
        if (!menu) return std::unexpected(menu.error());
        if (!main_item) return {};
        if (auto done = main_item->set_menu(std::move(*menu)); !done) {
          return std::unexpected(done.error().message());
        }
        return {};
      });
  std::expected<void, std::string> result = updated ? *updated : std::unexpected(updated.error());
  if (!result)
    return std::unexpected(fmt::format("Failed to update tray menu: {}", result.error()));
  return {};
}

Tray& Tray::operator=(Tray&& other) noexcept {
  if (this != &other) {
    remove();
    live_ = std::exchange(other.live_, false);
  }
  return *this;
}

Tray::~Tray() {
  remove();
}

void Tray::remove() {
  if (!std::exchange(live_, false)) return;
  {
    auto& slot = event_slot();
    std::lock_guard lock(slot.mutex);
    slot.target.reset();
  }
  hotkeys::run_on_main_async([] { main_item.reset(); });
}

}  // namespace vorlane::tray_menu
