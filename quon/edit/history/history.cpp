// Recording, merging and trimming undo steps.
#include "quon/edit/history/history.h"

#include <string.h>

namespace quon::edit::history {

SavedText::~SavedText() {
  explicit_bzero(text.data(), text.capacity());
}

size_t Snapshot::estimate() const {
  return 48 * marks.size() + 2 * blocks.size() + 4 * joined.size() + view().size();
}

bool Snapshot::same_state(const Snapshot& o) const {
  if (text != o.text && view() != o.view()) return false;
  if (marks != o.marks || joined != o.joined || blocks.size() != o.blocks.size()) return false;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const model::Block& a = blocks[i];
    const model::Block& b = o.blocks[i];
    if (a.kind != b.kind || (a.is_list() && a.level != b.level)) return false;
  }
  return true;
}

void History::clear() {
  undo.clear();
  redo.clear();
  bytes = 0;
  group_open = false;
}

void History::record(Snapshot before, Snapshot after, bool coalesce) {
  const Snapshot* reference = !redo.empty()   ? &redo.back().before
                              : !undo.empty() ? &undo.back().after
                                              : nullptr;
  if (reference && reference->view() != before.view()) clear();
  for (const Change& c : redo)
    bytes -= c.estimate();
  redo.clear();
  Change* newest = undo.empty() ? nullptr : &undo.back();
  if (coalesce && group_open && before.anchor == before.caret && newest &&
      newest->after.anchor == before.anchor && newest->after.caret == before.anchor &&
      newest->after.same_state(before)) {
    bytes -= newest->after.estimate();
    bytes += after.estimate();
    newest->after = std::move(after);
  } else {
    Change c{std::move(before), std::move(after)};
    bytes += c.estimate();
    undo.push_back(std::move(c));
  }
  group_open = coalesce;
  while (!undo.empty() && (undo.size() > kMaxChanges || bytes > kMaxBytes)) {
    bytes -= undo.front().estimate();
    undo.pop_front();
  }
}

}  // namespace quon::edit::history
