// The queue operations on actions and the key an action targets.
#include "quon/runtime/input/action.h"

#include <iterator>
#include <string>

#include "base/fatal.h"

namespace quon::runtime::input {

const std::string* key_of(const Action& a) {
  return std::visit(
      [](const auto& v) -> const std::string* {
        if constexpr (requires { v.key.size(); }) {
          return &v.key;
        } else if constexpr (requires { v.key.has_value(); }) {
          return v.key ? &*v.key : nullptr;
        } else {
          return nullptr;
        }
      },
      a);
}

Queued ActionQueue::remove(size_t index) {
  if (index >= entries.size())
    base::fatal("quon: action queue index " + std::to_string(index) + " past its length " +
                std::to_string(entries.size()));
  Queued q = std::move(entries[index]);
  entries.erase(entries.begin() + std::ptrdiff_t(index));
  return q;
}

void ActionQueue::prepend(std::vector<Queued> batch) {
  if (batch.empty()) return;
  batch.reserve(batch.size() + entries.size());
  batch.insert(batch.end(), std::make_move_iterator(entries.begin()),
               std::make_move_iterator(entries.end()));
  entries = std::move(batch);
}

}  // namespace quon::runtime::input
