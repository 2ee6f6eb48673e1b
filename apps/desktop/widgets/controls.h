// The settings dialog's own controls: a labelled on/off switch and a drop-down field that opens
// the option list under itself, above everything around it. Each takes its press handler, a
// callable over the application state and the sink.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/desktop/widgets/element.h"
#include "apps/desktop/widgets/keys.h"
#include "apps/desktop/widgets/select_list.h"
#include "quon/element/handlers.h"

namespace vorlane::widgets {

namespace controls {

// The 44 × 20 switch keyed `key` with its thumb "{key}-thumb", named `title`, without its
// handler.
El switch_track(std::string_view key, std::string_view title, bool on);
// The row: the title and description at the start, the switch at the end.
El switch_row(std::string_view title, std::string_view description, El track);
// The pop-up button "{key}-trigger" showing the chosen label, expanded while its list is open,
// without its handler.
El trigger(std::string_view key, const std::vector<std::string>& options, size_t selected,
           bool muted_first, bool open);
// The option list placed 4 points under the trigger, full width, drawn and hit above the rest.
// It is modal while open: Escape and a press outside it call `close`.
El open_list(std::string_view key, std::vector<std::string> options, size_t selected, OnPick pick,
             quon::element::el::handler_set::Action close);
// The field keyed `key`: the trigger, then the open list when there is one.
El field(std::string_view key, El trigger, std::optional<El> list);

}  // namespace controls

template <class F>
El switch_row(std::string_view key, std::string_view title, std::string_view description, bool on,
              F press) {
  return controls::switch_row(
      title, description,
      keys::control(controls::switch_track(key, title, on).on_press(std::move(press))));
}

// Closed, the field builds no list and drops the pick handler. The trigger's press toggles the
// list, so it also closes it on Escape.
template <class F>
El select_field(std::string_view key, std::vector<std::string> options, size_t selected, bool open,
                bool muted_first, F trigger_press, OnPick pick) {
  El trigger = keys::control(controls::trigger(key, options, selected, muted_first, open)
                                 .on_press(std::move(trigger_press)));
  std::optional<El> list;
  if (open)
    list = controls::open_list(key, std::move(options), selected, std::move(pick),
                               trigger.handlers->on_press);
  return controls::field(key, std::move(trigger), std::move(list));
}

}  // namespace vorlane::widgets
