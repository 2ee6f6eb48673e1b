// What an element accepts as a file drop, and the split of dropped paths by it.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quon/element/rc.h"
#include "quon/element/vocabulary.h"

namespace quon::element::el::drop {

struct DropSpec {
  bool accepts = false;
  // Answers true for a path the element takes; without it every path is taken.
  Rc<std::function<bool(std::string_view)>> filter;

  struct Split {
    std::vector<std::string> accepted;
    std::vector<std::string> rejected;
  };
  // Both lists keep the order of the paths.
  Split split(std::span<const std::string> paths) const;
};

}  // namespace quon::element::el::drop
