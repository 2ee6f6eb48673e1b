// The handler part of an element. Placeholder holding only what the element needs; the
// handlers issue replaces this file with the full record.
#pragma once

#include <optional>

#include "quon/element/cursor.h"

namespace quon::el::handler_set {

struct Handlers {
  std::optional<cursor::Cursor> cursor;
};

}  // namespace quon::el::handler_set

namespace quon {
using el::handler_set::Handlers;
}  // namespace quon
