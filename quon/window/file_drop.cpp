// Grouping dragged files into drop steps.
#include "quon/window/file_drop.h"

namespace quon::window::file_drop {

void FileDrop::file(std::string path, bool hovered) {
  const Step::Kind kind = hovered ? Step::Kind::Hovered : Step::Kind::Dropped;
  if (steps.empty() || steps.back().kind != kind) steps.push_back({kind, {}});
  steps.back().paths.push_back(std::move(path));
}

}  // namespace quon::window::file_drop
