// Menus, icons and status items over the simulated menu bar.
#include "os/appkit/status_item.h"

#include <utility>

#include "os/appkit/sim.h"
#include "os/dispatch/main_queue.h"

namespace os::appkit {
namespace {

using sim::status_bar::Operation;

std::optional<Error> check(Operation op) {
  if (!os::dispatch::is_main()) return Error("menu-bar objects must be used on the main thread");
  return sim::status_bar::take_failure(op);
}

}  // namespace

std::expected<void, Error> Menu::append(MenuNode node) {
  if (auto failure = check(Operation::AppendMenuItem)) return std::unexpected(*failure);
  nodes_.push_back(std::move(node));
  return {};
}

std::expected<void, Error> Menu::append_item(std::string id, std::string label, bool enabled) {
  return append({MenuNode::Kind::Item, std::move(id), std::move(label), enabled, false, {}});
}

std::expected<void, Error> Menu::append_check_item(std::string id, std::string label, bool enabled,
                                                   bool checked) {
  return append({MenuNode::Kind::Check, std::move(id), std::move(label), enabled, checked, {}});
}

std::expected<void, Error> Menu::append_separator() {
  return append({MenuNode::Kind::Separator, "", "", true, false, {}});
}

std::expected<void, Error> Menu::append_submenu(std::string label, bool enabled, Menu submenu) {
  return append(
      {MenuNode::Kind::Submenu, "", std::move(label), enabled, false, std::move(submenu.nodes_)});
}

std::expected<Icon, Error> Icon::from_rgba(std::vector<uint8_t> rgba, uint32_t width,
                                           uint32_t height) {
  if (auto failure = check(Operation::CreateIcon)) return std::unexpected(*failure);
  if (width == 0 || height == 0 || rgba.size() != static_cast<uint64_t>(width) * height * 4) {
    return std::unexpected(Error("the icon's pixels do not match its size"));
  }
  return Icon(std::move(rgba), width, height);
}

std::expected<StatusItem, Error> StatusItem::create(StatusItemOptions options) {
  if (auto failure = check(Operation::CreateStatusItem)) return std::unexpected(*failure);
  sim::status_bar::ShownItem shown;
  shown.id = std::move(options.id);
  shown.tooltip = std::move(options.tooltip);
  shown.icon_width = options.icon.width();
  shown.icon_height = options.icon.height();
  shown.icon_is_template = options.icon_is_template;
  shown.menu_on_left_click = options.menu_on_left_click;
  shown.menu = options.menu.nodes();
  return StatusItem(sim::status_bar::show(std::move(shown)));
}

StatusItem::StatusItem(StatusItem&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}

StatusItem& StatusItem::operator=(StatusItem&& other) noexcept {
  if (this != &other) {
    if (handle_ != 0) sim::status_bar::remove(handle_);
    handle_ = std::exchange(other.handle_, 0);
  }
  return *this;
}

StatusItem::~StatusItem() {
  if (handle_ != 0) sim::status_bar::remove(handle_);
}

std::expected<void, Error> StatusItem::set_menu(Menu menu) {
  if (auto failure = check(Operation::SetMenu)) return std::unexpected(*failure);
  if (!sim::status_bar::replace_menu(handle_, menu.nodes())) {
    return std::unexpected(Error("the status item is gone"));
  }
  return {};
}

void set_menu_event_handler(MenuEventHandler handler) {
  sim::status_bar::set_handler(std::move(handler));
}

}  // namespace os::appkit
