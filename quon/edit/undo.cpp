// The edit's side of the undo history: snapshots, recording through a copy-on-write handle,
// undo and redo, and recognising the history by weak handles.
#include "quon/edit/text_edit.h"

namespace quon::edit {

History& TextEdit::writable_history() {
  // A shared history is copied for this edit alone (the snapshot texts stay shared). One held
  // only here moves to a new object all the same: weak handles cannot be counted, and a write
  // seen only by weak handles must make them stop matching.
  history = history ? std::make_shared<History>(history.use_count() > 1 ? History(*history)
                                                                        : std::move(*history))
                    : std::make_shared<History>();
  return *history;
}

history::Snapshot TextEdit::snapshot_now() const {
  return {marks, blocks, joined, std::make_shared<const history::SavedText>(text), anchor, caret};
}

void TextEdit::record_change(std::optional<history::Snapshot> before, bool coalesce) {
  if (!before || secure) return;
  history::Snapshot after = snapshot_now();
  if (before->same_state(after)) return;
  writable_history().record(std::move(*before), std::move(after), coalesce);
}

void TextEdit::break_history_group() {
  if (history && history->group_open) writable_history().group_open = false;
}

void TextEdit::restore(const history::Snapshot& s) {
  zero_string(text);
  text.assign(s.view());
  anchor = s.anchor;
  caret = s.caret;
  marks = s.marks;
  blocks = s.blocks;
  joined = s.joined;
  pending_marks.reset();
  clear_preedit();
  sync_invariants();
}

namespace {

template <typename List>
history::Change take_last(List& list) {
  history::Change c = std::move(list.back());
  list.pop_back();
  return c;
}

}  // namespace

void TextEdit::step_history(bool back) {
  if (secure || !history) return;
  // With nothing to undo or redo and no composition to cancel the history stays as it is, so
  // handles to it keep matching.
  if ((back ? history->undo.empty() : history->redo.empty()) && !preedit) return;
  break_history_group();
  if (preedit) {
    clear_preedit();
    return;
  }
  History& h = writable_history();
  history::Change change = back ? take_last(h.undo) : take_last(h.redo);
  if ((back ? change.after : change.before).view() != text) {
    h.clear();
    return;
  }
  restore(back ? change.before : change.after);
  if (back) {
    h.redo.push_back(std::move(change));
  } else {
    h.undo.push_back(std::move(change));
  }
}

void TextEdit::undo() {
  step_history(true);
}

void TextEdit::redo() {
  step_history(false);
}

bool TextEdit::matches_history(const std::weak_ptr<History>& handle) const {
  const std::shared_ptr<History> held = handle.lock();
  return held && held == history;
}

}  // namespace quon::edit
