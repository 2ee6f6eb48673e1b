// Text that reaches an edit from outside the keyboard: input-method events and pastes, and the
// selection written out as HTML for a rich copy.
#include <string>
#include <string_view>
#include <variant>

#include "quon/edit/ime.h"
#include "quon/edit/text_edit.h"

namespace quon::edit {

namespace {

// Inserts the cleaned text at the selection as one undo step; false when nothing insertable.
bool insert_clean(TextEdit& e, std::string_view raw) {
  if (!has_insertable(raw, e.secure, e.line_mode)) return false;
  std::string cleaned = sanitize_text(raw, e.secure, e.line_mode);
  const bool inserted = !cleaned.empty();
  if (inserted) {
    e.break_history_group();
    e.insert(cleaned);
    e.break_history_group();
  }
  zero_string(cleaned);
  return inserted;
}

}  // namespace

EditOutcome TextEdit::ime(const Ime& event) {
  if (const auto* p = std::get_if<Ime::Preedit>(&event.value)) {
    clear_preedit();
    if (p->text.empty()) return {};
    preedit.emplace();
    preedit->text.assign(p->text.data(), p->text.size());
    if (p->cursor)
      preedit->cursor = std::pair{uint32_t(p->cursor->first), uint32_t(p->cursor->second)};
    return {};
  }
  if (const auto* c = std::get_if<Ime::Commit>(&event.value)) {
    clear_preedit();
    insert_clean(*this, {c->text.data(), c->text.size()});
    return {};
  }
  if (std::holds_alternative<Ime::Disabled>(event.value)) clear_preedit();
  return {};
}

EditOutcome TextEdit::paste(std::string_view plain) {
  clear_preedit();
  insert_clean(*this, plain);
  return {};
}

EditOutcome TextEdit::insert_html(std::string_view, bool, std::string_view plain) {
  return paste(plain);
}

}  // namespace quon::edit
