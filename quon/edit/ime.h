// An input method's event for a text edit: a composition update, a commit, or one of the two
// events without text. Its text lives in a zeroing buffer, so dropping any copy wipes it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "quon/edit/key_event.h"

namespace quon::edit {

struct Ime {
  struct Enabled {};
  struct Preedit {
    ZeroingText text;
    std::optional<std::pair<size_t, size_t>> cursor;  // byte range inside the text
  };
  struct Commit {
    ZeroingText text;
  };
  struct Disabled {};
  std::variant<Enabled, Preedit, Commit, Disabled> value;

  // The text of a preedit or commit; empty for the others.
  std::string_view text() const {
    if (const auto* p = std::get_if<Preedit>(&value)) return {p->text.data(), p->text.size()};
    if (const auto* c = std::get_if<Commit>(&value)) return {c->text.data(), c->text.size()};
    return {};
  }
};

}  // namespace quon::edit
