// The runtime's input records: the action queue and the press, click, modifier and touch
// state. The input code gives them their behaviour.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quon::runtime::input {

// A queued input action: its tag (the position in the action enumeration) and a key path.
struct Action {
  uint8_t tag = 0;
  std::string key;
  double time = 0;              // input time stamp, seconds
  bool flag = false;            // the answer of a notice (end reached, far from the end, moved)
  std::array<float, 4> rect{};  // x, y, width, height of a layout notice, points
};

struct ActionQueue {
  std::vector<Action> actions;
  void push(Action a) { actions.push_back(std::move(a)); }
  bool empty() const { return actions.empty(); }
};

struct InputClick {
  std::optional<std::string> press_key;
  bool handled = false;
  void clear() { *this = {}; }
};

struct PressClicks {
  uint32_t count = 0;
  double last_time = 0;
  void clear() { *this = {}; }
};

struct ModifierKeys {
  bool shift = false, control = false, alt = false, super = false, fn = false;
  bool pending = false;
};

struct Touch {
  std::vector<uint64_t> active;  // touch ids in progress
};

struct PointerSample {
  float x = 0, y = 0;
};

}  // namespace quon::runtime::input
