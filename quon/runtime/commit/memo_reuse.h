// Memo reuse: a memoised element whose subtree was flattened at the last commit under the same
// inputs gets the old records back as a block instead of a new walk; and the restore step that
// makes the old table whole again when a pass is thrown away.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quon/element/el.h"
#include "quon/element/memo.h"
#include "quon/runtime/commit/flatten.h"
#include "quon/runtime/types.h"

namespace quon::runtime::commit::memo_reuse {

using quon::memo_reuse::PendingFlat;
using quon::memo_reuse::ReusedSpan;

// The span's records were moved out of the old table (a placeholder stands in their place).
inline constexpr uint64_t kMovedOut = 2;
// The span came back from a memoised subtree (and not from a fast path's retained table).
inline constexpr uint64_t kFromMemo = 4;
// Every text record of the span holds the layout the commit's text pass made for its placed
// room (none is editable, concealed or live).
inline constexpr uint64_t kTextsLaid = 8;

// What a subtree's records inherit from outside it: the parent's curves, and the spring,
// scale, layout kind and parent flags packed into words.
struct Inputs {
  Rc<std::pair<quon::motion::Anim, quon::motion::Anim>> curves;
  std::array<uint64_t, 6> words{};
};
Inputs inputs_of(const flatten::Down& down, const flatten::Out& out);

// Whether the element is the one its memo build stored: no own children, the same memoised
// part, no live bindings, and equal in everything flatten copies into its record.
bool same_element(const El& el, const El& stored);

// When the element's memo span is recorded with equal inputs and its old records are intact
// under the same key path, appends them to `out` and returns the root's slot. Written in place,
// a span that lies where it goes stays there; any other moves, leaving its placeholders.
std::optional<SlotId> try_reuse(const El& el, const flatten::Down& down, const Inputs& in,
                                flatten::Out& out, flatten::State& state);

// Looks up the span recorded for a memoised element and asks for the lines `try_reuse` reads
// of it and of the element the memo stored, ahead of the walk reaching the element: they lie
// apart, one set per row. A hint: nothing changes.
void prefetch_span(const El& el, const flatten::State& state);

// Pushes the memo entry of a subtree flattened (or restored) at [start, start + count).
void record(flatten::State& state, uint64_t id, uint32_t start, uint32_t count, const Inputs& in);

// Gives the taken-over key paths back and moves every moved-out span's records back into
// their places in the old table, without their text layouts and elided ranges.
void restore_moved_nodes(std::span<Node> old, std::span<Node> fresh,
                         std::span<const ReusedSpan> reused, std::span<const flatten::Match> m);

}  // namespace quon::runtime::commit::memo_reuse
