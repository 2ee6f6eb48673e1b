// The secondary click: chosen at the press, delivered at the release to the same element (or
// the same link), or opening the selection menu on selectable text.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/host/host_requests.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/hit.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/pointer.h"
#include "quon/runtime/motion/moving.h"
#include "quon/runtime/selection/links.h"
#include "quon/runtime/selection/secondary.h"

namespace quon::runtime::input {

namespace {

std::optional<uint32_t> first_with(const Core& rt, std::string_view key) {
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    if (rt.nodes[i].key_path == key) return i;
  return std::nullopt;
}

bool has_links(const Node& n) {
  return n.text && !n.text->links.empty();
}

}  // namespace

void secondary_pressed(Core& rt, float x, float y) {
  input::PointerState& p = input::own(rt).pointer;
  input::button_goes_down(rt, x, y);
  const std::optional<std::string_view> key = selection::secondary_target(rt, x, y);
  p.secondary_key = key ? std::optional<std::string>(*key) : std::nullopt;
  p.secondary_link.reset();
  // The pointer's target and the link under it, kept beyond the release.
  host::set_pointer_target(rt, p.secondary_key);
  if (!key) return;
  if (const std::optional<uint32_t> n = first_with(rt, *key); n && has_links(rt.nodes[*n]))
    if (const std::optional<uint32_t> link = selection::links::link_at(rt, *n, x, y)) {
      p.secondary_link = *link;
      host::set_hovered_link(rt, *link);
    }
}

void secondary_released(Core& rt, float x, float y) {
  input::PointerState& p = input::own(rt).pointer;
  p.inside = true;
  p.x = x;
  p.y = y;
  const std::optional<uint64_t> pressed_link = std::exchange(p.secondary_link, std::nullopt);
  const std::optional<std::string> key = std::exchange(p.secondary_key, std::nullopt);
  const std::optional<std::string_view> now =
      key ? selection::secondary_target(rt, x, y) : std::nullopt;
  if (key && now && *now == *key) {
    const std::optional<uint32_t> n = first_with(rt, *key);
    const auto local = n ? input::local_point(rt, *n, x, y) : std::array<float, 2>{};
    const std::optional<uint32_t> link =
        n && has_links(rt.nodes[*n]) ? selection::links::link_at(rt, *n, x, y) : std::nullopt;
    if (link) {
      if (pressed_link == link)
        input::own(rt).actions.push(input::act::LinkSecondary{*key, *link, local[0], local[1]});
    } else if (!pressed_link) {
      if (!selection::open_menu(rt, *key, x, y))
        input::own(rt).actions.push(input::act::SecondaryPress{*key, {local[0], local[1], x, y}});
    }
  }
  if (p.press_key) return;
  const bool was_outside = std::exchange(p.outside, false);
  if (was_outside || x < 0 || y < 0 || x >= rt.viewport[0] || y >= rt.viewport[1])
    input::end_wheel_gesture(rt);
}

}  // namespace quon::runtime::input
