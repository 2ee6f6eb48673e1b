// Small makers shared by the editing tests.
#pragma once

#include <string>

#include "quon/edit/text_edit.h"

namespace quon::edit::testing {

inline MarkRange mark(uint8_t kind, uint32_t start, uint32_t end, std::string value = {}) {
  return {{kind, std::move(value)}, start, end};
}

}  // namespace quon::edit::testing
