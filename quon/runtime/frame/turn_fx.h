// The effects of a turn that the handler sink does not carry: scroll and reveal requests by key,
// interaction lines, trace values, the instant flag and the relayout markers. Host entries and
// the runtime's own helpers fill the pending record; the turn takes it with the sink's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quon/element/scroll_requests.h"

namespace quon::runtime::frame {

// Keep a scroller at its end.
struct BottomStick {
  std::string key;
  bool animate = false;
};

// Move a scroller by whole pages (nine tenths of its height each).
struct PageRequest {
  std::string key;
  int32_t pages = 0;
};

struct TraceValue {
  std::string_view name, kind;
  float value = 0;
};

struct TurnFx {
  std::vector<BottomStick> bottom_stick;
  std::vector<PageRequest> pages;
  std::vector<element::el::tx::ScrollRequest> scroll_to_key;
  std::optional<std::vector<std::string>> lines;  // present while lines are recorded
  std::vector<TraceValue> traces;
  bool collect_virtual_selection = false;
  bool instant = false;  // scroll changes of this frame jump
  std::array<bool, 2> relayout_markers{};

  bool has_requests() const {
    return !bottom_stick.empty() || !pages.empty() || !scroll_to_key.empty();
  }
  // Lists append in order, flags OR.
  void merge(TurnFx&& later);
};

}  // namespace quon::runtime::frame
