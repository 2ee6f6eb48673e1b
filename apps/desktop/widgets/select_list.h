// The pop-up option list: a styled column of option rows keyed after the list, the chosen one
// checked, every row's press calling one shared pick handler with its index.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/desktop/widgets/element.h"
#include "quon/element/callable.h"
#include "quon/element/states.h"

namespace vorlane::widgets {

using quon::element::States;

// Receives the application state and the picked index; shared by every row of a list.
using OnPick = quon::element::Fn<void(States, size_t)>;

// A pick handler from a callable written against the application's own state type:
// void(State&, size_t).
template <class F>
OnPick on_pick(F f) {
  return OnPick(States::call_handler(std::move(f)));
}

// One row per option, keyed "{key}-opt{i}", appended to `out` in order.
void option_rows(std::vector<El>& out, std::string_view key,
                 const std::vector<std::string>& options, size_t selected, const OnPick& pick);

// The list keyed "{key}-list", a list box whose arrow keys move among the options; the chosen
// one stands for it in the Tab order. With a maximum height its rows sit in a scrolling column
// keyed "{key}-scroll".
El select_list(std::string_view key, std::vector<std::string> options, size_t selected,
               std::optional<float> max_height, OnPick pick);

}  // namespace vorlane::widgets
