// The input part of a text input element. Placeholder holding only what the element builders
// touch; the text input issue fills it in.
#pragma once

#include <string>

#include "quon/element/color.h"

namespace quon {

struct InputSpec {
  std::string placeholder;
  Color placeholder_color;
};

}  // namespace quon
