// Files dragged over a window arrive one native event per file; a FileDrop groups them into
// the steps of a drop sequence, each step one kind with its paths in arrival order.
#pragma once

#include <string>
#include <vector>

namespace quon::window::file_drop {

struct Step {
  enum class Kind : uint8_t { Dropped, Hovered, Cancelled } kind = Kind::Hovered;
  std::vector<std::string> paths;
  friend bool operator==(const Step&, const Step&) = default;
};

struct FileDrop {
  std::vector<Step> steps;

  // Appends to the last step when it is of the same kind, else starts a new one.
  void file(std::string path, bool hovered);
  // A hover that ended without a drop.
  void cancel() { steps.push_back({Step::Kind::Cancelled, {}}); }
  void clear() { steps.clear(); }
};

}  // namespace quon::window::file_drop
