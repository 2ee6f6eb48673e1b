// The text part of an element. Placeholder holding only what the element builders touch; the
// text specification issue fills it in.
#pragma once

#include <string>

#include "quon/element/color.h"

namespace quon {

struct TextSpec {
  std::string content;
  Color color{1, 1, 1, 1};
};

}  // namespace quon
