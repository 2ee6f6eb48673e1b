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

// With `element` set: bring the element to the top of its vertical scroller, `y` being the
// margin above it. Otherwise: move the scroller holding the element to the given offsets.
struct ScrollToKey {
  std::string key;
  std::optional<float> x, y;
  std::optional<float> duration;  // seconds; only a request with one glides
  bool element = false;
};

struct TraceValue {
  std::string_view name, kind;
  float value = 0;
};

struct TurnFx {
  std::vector<BottomStick> bottom_stick;
  std::vector<PageRequest> pages;
  std::vector<ScrollToKey> scroll_to_key;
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
