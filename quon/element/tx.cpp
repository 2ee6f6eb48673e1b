// Recording and merging of the side-effect sink.
#include "quon/element/tx.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/log.h"
#include "quon/motion/spring.h"

namespace quon::element::el::tx {

namespace {

template <class T>
void append(std::vector<T>& to, std::vector<T>& from) {
  if (to.empty()) {
    to.swap(from);
  } else {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  }
  from.clear();
}

template <class T>
void replace_when_present(std::optional<T>& to, std::optional<T>& from) {
  if (from) to = std::move(from);
  from.reset();
}

// A handler's spring is outside input and would stop the process in the motion engine: one
// whose duration is not a positive finite number, or whose bounce is not finite, is refused;
// any other is clamped into the engine's range. Either costs one log line.
void clean_spring(std::optional<SpringPair>& spring, std::string_view which) {
  if (!spring) return;
  const auto [duration, bounce] = *spring;
  if (!(std::isfinite(duration) && duration > 0 && std::isfinite(bounce))) {
    base::log("quon: ", "{} refused: duration {}, bounce {}", which, duration, bounce);
    spring.reset();
    return;
  }
  const motion::Spring clamped = motion::Spring::clamped(duration, bounce);
  if (clamped.duration == duration && clamped.bounce == bounce) return;
  base::log("quon: ", "{} clamped: duration {}, bounce {} taken as {}, {}", which, duration, bounce,
            clamped.duration, clamped.bounce);
  *spring = SpringPair{clamped.duration, clamped.bounce};
}

}  // namespace

Tx& Tx::close_window() {
  if (!window_request) window_request = WindowRequest::Close;
  return *this;
}

void Tx::copy_rich(ClipboardContent content) {
  rich_copy.reset();
  rich_copy = ClipboardWrite{std::move(content), std::nullopt, nullptr};
}

void Tx::merge(Tx&& later) {
  append(wakes, later.wakes);
  if (later.window_request && (!window_request || *later.window_request > *window_request))
    window_request = later.window_request;
  // A later clear withdraws only a held copy (one with a clear delay); a `copy_rich` copy stays.
  if (later.clear_copy && rich_copy && rich_copy->clear_after) rich_copy.reset();
  replace_when_present(rich_copy, later.rich_copy);
  clear_copy |= later.clear_copy;
  append(playground_requests, later.playground_requests);
  append(clipboard_reads, later.clipboard_reads);
  append(open_urls, later.open_urls);
  append(text_flights, later.text_flights);
  append(launches, later.launches);
  replace_when_present(title, later.title);
  replace_when_present(families, later.families);
  if (later.tape) tape = std::move(later.tape);
  blur |= later.blur;
  append(popups, later.popups);
  append(element_queries, later.element_queries);
  append(file_dialogs, later.file_dialogs);
  replace_when_present(window_size, later.window_size);
  replace_when_present(encode_srgb, later.encode_srgb);
  replace_when_present(glyph_switch, later.glyph_switch);
  replace_when_present(command, later.command);
  replace_when_present(selection_request, later.selection_request);
  jump |= later.jump;
  minimise |= later.minimise;
  instant |= later.instant;
  reset_motion |= later.reset_motion;
  still_window |= later.still_window;
  snap_frames |= later.snap_frames;
  pin_scroll |= later.pin_scroll;
  clean_spring(later.spring, "Tx::spring");
  clean_spring(later.color_spring, "Tx::color_spring");
  replace_when_present(spring, later.spring);
  replace_when_present(color_spring, later.color_spring);
  replace_when_present(layout_curve, later.layout_curve);
  append(reveals, later.reveals);
  append(keeps, later.keeps);
  append(scroll_requests, later.scroll_requests);
  later.selection.reset();
}

void schedule_wakes(std::vector<double>& times, double now, std::span<const Delay> delays) {
  for (const Delay& d : delays) {
    const double at = now + double(d.secs) + double(d.nanos) / 1e9;
    auto it = std::lower_bound(times.begin(), times.end(), at);
    if (it != times.end() && *it == at) continue;
    times.insert(it, at);
  }
}

}  // namespace quon::element::el::tx
