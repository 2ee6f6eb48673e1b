// The sidebar's navigation row and the round icon button; both take their press handler, a
// callable over the application state and the sink, and attach it to the element they return.
#pragma once

#include <string_view>
#include <utility>

#include "apps/desktop/widgets/element.h"
#include "apps/desktop/widgets/keys.h"
#include "quon/element/handlers.h"

namespace vorlane::widgets {

namespace nav {

// The elements without their press handler.
El item(std::string_view key, std::string_view label, const Icon& icon, bool active);
El round_button(std::string_view key, const Icon& icon, Color fill, Color icon_colour, float size,
                float icon_size);

}  // namespace nav

template <class F>
El nav_item(std::string_view key, std::string_view label, const Icon& icon, bool active, F press) {
  return keys::control(nav::item(key, label, icon, active).on_press(std::move(press)));
}

// `label` names the icon-only button for assistive clients, as its tooltip would.
template <class F>
El round_icon_button(std::string_view key, std::string_view label, const Icon& icon, Color fill,
                     Color icon_colour, float size, float icon_size, F press) {
  return keys::control(nav::round_button(key, icon, fill, icon_colour, size, icon_size)
                           .label(label)
                           .on_press(std::move(press)));
}

}  // namespace vorlane::widgets
