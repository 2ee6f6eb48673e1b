// Restoring memoised subtrees from the old table, and putting them back.
#include "quon/runtime/commit/memo_reuse.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "quon/runtime/commit/moved_out.h"
#include "quon/runtime/commit/node_cold.h"

namespace quon::runtime::commit::memo_reuse {

Inputs inputs_of(const flatten::Down& down, const flatten::Out& out) {
  Inputs in;
  in.words[0] = uint64_t(std::bit_cast<uint32_t>(down.spring[0])) |
                uint64_t(std::bit_cast<uint32_t>(down.spring[1])) << 32;
  in.words[1] = std::bit_cast<uint32_t>(down.scale);
  uint64_t flags = down.layout_kind | uint64_t(down.row_parent) << 8;
  if (down.parent) {
    const Node& p = out[*down.parent];
    in.curves = p.anims;
    const NodeCold& cold = NodeCold::of(p.cold);
    flags |= uint64_t(cold.growth.has_value()) << 16 | uint64_t(p.no_motion) << 24 |
             uint64_t(p.disabled) << 32 | uint64_t(cold.trace_namespace.has_value()) << 40;
  } else {
    flags |= uint64_t(1) << 48;
  }
  in.words[2] = flags;
  return in;
}

bool same_element(const El& el, const El& stored) {
  if (!el.children_.empty() || !el.live.empty() || !stored.live.empty()) return false;
  if (!el.memo_shared || el.memo_shared.get() != stored.memo_shared.get()) return false;
  if (el.text.get() != stored.text.get() || el.focus.get() != stored.focus.get() ||
      el.visual.get() != stored.visual.get() || el.handlers.get() != stored.handlers.get())
    return false;
  if (el.transition_ || stored.transition_ || el.input || stored.input) return false;
  if (bool(el.loop_) != bool(stored.loop_) || (el.loop_ && *el.loop_ != *stored.loop_))
    return false;
  if (bool(el.growth_) != bool(stored.growth_) || (el.growth_ && *el.growth_ != *stored.growth_))
    return false;
  return el.key_ == stored.key_ && el.role == stored.role && el.label_ == stored.label_ &&
         bool(el.a11y) == bool(stored.a11y) && (!el.a11y || *el.a11y == *stored.a11y) &&
         el.tooltip_ == stored.tooltip_ && el.anchor_spec == stored.anchor_spec &&
         el.style == stored.style && el.fill == stored.fill &&
         el.border_color == stored.border_color && el.hover_fill == stored.hover_fill &&
         el.border_width == stored.border_width && el.opacity == stored.opacity &&
         el.radii == stored.radii && el.trace_label_.get() == stored.trace_label_.get() &&
         el.same_settings(stored);
}

namespace {

// Asks for the lines a restore of the `count` old records from `index` on reads: each record's
// first three. A hint only; nothing is read.
void prefetch_old(flatten::State& state, size_t index, size_t count) {
  const size_t end = std::min(index + count, state.old_size());
  for (size_t k = index; k < end; ++k) {
    const char* rec = reinterpret_cast<const char*>(&state.old_at(k));
    __builtin_prefetch(rec);
    __builtin_prefetch(rec + 64);
    __builtin_prefetch(rec + 128);
  }
  // GCC 12 takes a function of prefetches alone for one without effect and drops its calls.
  asm volatile("");
}

}  // namespace

std::optional<SlotId> try_reuse(const El& el, const flatten::Down& down, const Inputs& in,
                                flatten::Out& out, flatten::State& state) {
  const auto found = state.flat_spans->find(el.memo_built->id);
  if (found == state.flat_spans->end()) return std::nullopt;
  const quon::memo_reuse::FlattenedMemo& span = found->second;
  const uint64_t start = span.start, count = span.count;
  if (count == 0 || start + count > state.old_size()) return std::nullopt;
  if (span.words != in.words || span.curves.get() != in.curves.get()) return std::nullopt;
  if (!same_element(el, el.memo_built->el)) return std::nullopt;
  const Node& root = state.old_at(start);
  if (root.id != span.first_node || state.old_at(start + count - 1).id != span.last_node ||
      root.key_path != state.path)
    return std::nullopt;
  bool texts_laid = true;
  for (uint64_t k = start; k < start + count; ++k) {
    const Node& n = state.old_at(k);
    if (n.moved_out || n.key_path.empty()) return std::nullopt;
    // Only text the layout may keep is marked as laid.
    texts_laid &= !n.text || (n.text_layout && !std::isnan(n.text_laid[0]));
    if (k > start && (!n.parent || *n.parent < start)) return std::nullopt;
    if (state.store) {
      if (state.store->slot_of(n.id, n.layout_slot) != n.layout_slot ||
          n.layout_slot >= state.store->owners.size())
        return std::nullopt;
    }
  }

  const auto new_start = uint32_t(out.size());
  if (out.in_place() && start == new_start) {
    // Restored where it lies: the records below the root keep their parents.
    out.keep_run(count);
    Node& top = out[new_start];
    if (top.parent != down.parent) top.parent = down.parent;
    if (state.store) {
      for (uint64_t k = start; k < start + count; ++k)
        state.store->keep_slot(out[k].layout_slot, uint32_t(k));
    }
  } else {
    for (uint64_t k = start; k < start + count; ++k) {
      const auto at = uint32_t(out.size());
      Node* rec = nullptr;
      if (out.in_place()) {
        rec = &out.take_old(k);
      } else {
        rec = &out.emplace_back(std::move(state.old[k]));
        leave_placeholder(state.old[k], *rec);
      }
      rec->parent =
          k == start ? down.parent : std::optional(uint32_t(*rec->parent - start + new_start));
      if (state.store) state.store->keep_slot(rec->layout_slot, at);
    }
  }
  state.cursor = start + count;
  // A list's next row most likely comes back from the records after these: asked for a row
  // ahead, they arrive while this one is finished.
  prefetch_old(state, start + count, count);
  state.reused.push_back(
      {start, new_start, count,
       ReusedSpan::kKeepIds | kMovedOut | kFromMemo | (texts_laid ? kTextsLaid : 0)});
  // Not recorded again: the cache moves the span it holds with the reused one, under the same
  // inputs and with the same ids.
  return out[new_start].layout_slot;
}

void prefetch_span(const El& el, const flatten::State& state) {
  if (!el.memo_built) return;
  const quon::memo::Built& built = *el.memo_built;
  // `same_element` reads most of the stored element.
  const char* stored = reinterpret_cast<const char*>(&built.el);
  for (size_t at = 0; at < sizeof(El); at += 64)
    __builtin_prefetch(stored + at);
  const auto found = state.flat_spans->find(built.id);
  if (found == state.flat_spans->end()) return;
  const char* span = reinterpret_cast<const char*>(&found->second);
  __builtin_prefetch(span);
  __builtin_prefetch(span + sizeof(found->second) - 1);
  // The root's key path text lies apart from the records; its record is read for it.
  if (found->second.start < state.old_size())
    __builtin_prefetch(state.old_at(found->second.start).key_path.data());
}

void record(flatten::State& state, uint64_t id, uint32_t start, uint32_t count, const Inputs& in) {
  quon::memo_reuse::PendingFlat entry;
  entry.id = id;
  entry.start = start;
  entry.count = count;
  entry.curves = in.curves;
  entry.words = in.words;
  state.memo_entries.push_back(std::move(entry));
}

void restore_moved_nodes(std::span<Node> old, std::span<Node> fresh,
                         std::span<const ReusedSpan> reused, std::span<const flatten::Match> m) {
  flatten::restore_taken_paths(old, fresh, m);
  for (const ReusedSpan& span : reused) {
    if (!(span.flags & kMovedOut)) continue;
    for (uint64_t k = 0; k < span.len; ++k) {
      Node& place = old[span.old_start + k];
      Node rec = std::move(fresh[span.new_start + k]);
      rec.parent = place.parent;
      rec.text_layout.reset();
      rec.elided.reset();
      place = std::move(rec);
    }
  }
}

}  // namespace quon::runtime::commit::memo_reuse
