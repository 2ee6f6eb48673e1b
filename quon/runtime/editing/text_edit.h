// The editor state kept for a text input whose element is not mounted.
#pragma once

#include <cstddef>
#include <string>

namespace quon::runtime::editing {

struct TextEdit {
  std::string text;
  size_t caret = 0;  // byte offset
  size_t anchor = 0;
};

}  // namespace quon::runtime::editing
