// What the other stages put in the input stage's action queue: the actions the next turn
// dispatches, each stamped with the input time it is queued at.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "quon/runtime/core.h"
#include "quon/runtime/input/input_state.h"

namespace quon::runtime::input {

// Queues the action for the next turn.
inline void queue(Core& rt, Action action) {
  input::own(rt).actions.push(std::move(action));
}

// Queues a virtual list's visible-rows report in place of the one still waiting for the list.
inline void queue_visible_range(Core& rt, const std::string& list, uint64_t start, uint64_t end) {
  input::own(rt).actions.keep([&](const Queued& q) {
    const auto* v = std::get_if<act::VisibleRange>(&q.action);
    return !v || v->key != list;
  });
  input::own(rt).actions.push(act::VisibleRange{list, start, end});
}

// Takes the queued clipboard answers out of the queue: each read's first answer by its id.
inline std::unordered_map<uint64_t, ClipboardContent> take_answers(Core& rt) {
  std::unordered_map<uint64_t, ClipboardContent> answers;
  input::own(rt).actions.keep([&](Queued& q) {
    auto* a = std::get_if<act::Answer>(&q.action);
    if (!a) return true;
    answers.try_emplace(a->id, std::move(a->content));
    return false;
  });
  return answers;
}

// Takes the first queued action of `kind` out of the queue; none when none waits.
inline std::optional<Queued> take_first(Core& rt, ActionKind kind) {
  const std::vector<Queued>& entries = rt.input_state.actions.entries;
  const auto at = std::find_if(entries.begin(), entries.end(),
                               [&](const Queued& q) { return q.kind() == kind; });
  if (at == entries.end()) return std::nullopt;
  return input::own(rt).actions.remove(size_t(at - entries.begin()));
}

// Drops every queued action of `kind`.
inline void drop_actions(Core& rt, ActionKind kind) {
  input::own(rt).actions.keep([&](const Queued& q) { return q.kind() != kind; });
}

}  // namespace quon::runtime::input
