// Merging the turn's extra effects.
#include "quon/runtime/frame/turn_fx.h"

#include <iterator>

namespace quon::runtime::frame {

namespace {

template <class T>
void append(std::vector<T>& to, std::vector<T>& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  from.clear();
}

}  // namespace

void TurnFx::merge(TurnFx&& later) {
  append(bottom_stick, later.bottom_stick);
  append(pages, later.pages);
  append(scroll_to_key, later.scroll_to_key);
  if (later.lines) {
    if (!lines) lines.emplace();
    append(*lines, *later.lines);
  }
  append(traces, later.traces);
  collect_virtual_selection |= later.collect_virtual_selection;
  instant |= later.instant;
  relayout_markers[0] |= later.relayout_markers[0];
  relayout_markers[1] |= later.relayout_markers[1];
}

}  // namespace quon::runtime::frame
