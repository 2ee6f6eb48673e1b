// The open playground's keys.
#include "quon/playground/keys.h"

#include <algorithm>
#include <span>
#include <vector>

#include "base/unicode_char.h"
#include "quon/playground/live.h"

namespace quon::playground {
namespace playground_keys {

using K = element::Key::Kind;
using Kind = KeyOutcome::Kind;

// The key as a character: a one-character text typed without Command, A-Z lowered.
std::optional<char32_t> character(const element::KeyEvent& key) {
  if (!key.is(K::Text) || key.modifiers.cmd || key.modifiers.logo) return std::nullopt;
  const std::u32string chars = base::decode_utf8(key.key.view());
  if (chars.size() != 1) return std::nullopt;
  const char32_t c = chars[0];
  return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
}

// Replay for 'r', else the trigger of the character; none when no trigger has it.
std::optional<KeyOutcome> trigger(const KeyModel& m, char32_t ch) {
  const bool bound = std::any_of(m.triggers.begin(), m.triggers.end(),
                                 [ch](const TriggerEntry& t) { return t.key == ch; });
  if (!bound) return std::nullopt;
  if (ch == U'r') return KeyOutcome::queue(Request::of(Request::Kind::Replay));
  Request r = Request::of(Request::Kind::Trigger);
  r.key = ch;
  return KeyOutcome::queue(r);
}

KeyOutcome show(uint64_t entry) {
  Request r = Request::of(Request::Kind::Show);
  r.index = uint32_t(entry);
  return KeyOutcome::queue(r);
}

KeyOutcome cursor_to(std::string_view path) {
  Request r = Request::of(Request::Kind::CursorGroup);
  r.group = path;
  return KeyOutcome::queue(r);
}

KeyOutcome change(std::string_view path, GroupChange how) {
  Request r = Request::of(Request::Kind::Group);
  r.group = path;
  r.change = how;
  return KeyOutcome::queue(r);
}

KeyOutcome move_to(const tree::Row& row) {
  return row.is_header() ? cursor_to(*row.path) : show(row.entry);
}

KeyOutcome side_column(const KeyModel& m, const element::KeyEvent& key,
                       std::optional<char32_t> ch) {
  const bool command = key.modifiers.cmd || key.modifiers.logo;
  if (key.is(K::Left) || key.is(K::Escape) || key.is(K::Tab)) return KeyOutcome::of(Kind::List);
  if (key.is(K::Up) && !command) return KeyOutcome::by(-1);
  if (key.is(K::Down) && !command) return KeyOutcome::by(+1);
  if (!ch || *ch == U' ') return {};
  if (*ch >= U'1' && *ch <= U'9' && m.variants >= size_t(*ch - U'0')) {
    Request r = Request::of(Request::Kind::Variant);
    r.index = uint32_t(*ch - U'1');
    return KeyOutcome::queue(r);
  }
  return trigger(m, *ch).value_or(KeyOutcome{});
}

// The list's keys on the rows; none when the key is not theirs.
std::optional<KeyOutcome> on_rows(const KeyModel& m, const element::KeyEvent& key,
                                  std::optional<char32_t> ch) {
  const std::span<const tree::Row> rows = m.rows;
  const auto is_entry = [](const tree::Row& r) { return !r.is_header(); };
  const auto first_entry = std::find_if(rows.begin(), rows.end(), is_entry);
  if (first_entry == rows.end()) return std::nullopt;
  const size_t count = rows.size();
  const size_t first = size_t(first_entry - rows.begin());
  const uint64_t last = std::find_if(rows.rbegin(), rows.rend(), is_entry)->entry;
  std::optional<size_t> n;
  for (size_t i = 0; i < count && !n; ++i) {
    const tree::Row& r = rows[i];
    if (m.group_cursor ? r.path == m.group_cursor : (!r.is_header() && r.entry == m.current)) n = i;
  }
  const bool command = key.modifiers.cmd || key.modifiers.logo;
  const bool filtering = !blank(m.source.filter);

  if (key.is(K::Up) && command) return show(rows[first].entry);
  if (key.is(K::Down) && command) return show(last);
  if (key.is(K::Up)) {
    if (filtering && !(n && *n > first)) return KeyOutcome::of(Kind::Filter);
    return move_to(rows[n ? (*n + count - 1) % count : 0]);
  }
  if (key.is(K::Down)) return move_to(rows[n ? (*n + 1) % count : 0]);
  if (ch == U'j' || ch == U'k') {
    const size_t step = ch == U'j' ? 1 : count - 1;
    size_t at = n.value_or(0);
    do {
      at = (at + step) % count;
    } while (rows[at].is_header());
    return move_to(rows[at]);
  }
  // With Command only Up and Down act on the rows.
  if (command) return std::nullopt;
  if (key.is(K::Enter)) {
    if (!m.group_cursor) return std::nullopt;
    return change(*m.group_cursor, GroupChange::Toggle);
  }
  if (key.is(K::Left)) {
    if (!m.group_cursor) {
      if (m.current >= m.source.index.size()) return std::nullopt;
      return cursor_to(m.source.index.group_of(m.current));
    }
    const std::string_view path = *m.group_cursor;
    if (collapsed(m.source, path) || filtering) {
      const std::optional<std::string_view> up = tree::parent(path);
      if (!up) return std::nullopt;
      return cursor_to(*up);
    }
    return change(path, GroupChange::Close);
  }
  if (key.is(K::Right)) {
    if (key.modifiers.shift) return std::nullopt;
    if (!m.group_cursor) return KeyOutcome::of(Kind::Side);
    if (collapsed(m.source, *m.group_cursor)) return change(*m.group_cursor, GroupChange::Open);
    if (n && *n + 1 < count && (!rows[*n + 1].is_header() || rows[*n + 1].depth > 0))
      return move_to(rows[*n + 1]);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace playground_keys

namespace pk = playground_keys;

KeyOutcome on_key(const KeyModel& m, const element::KeyEvent& key, uint8_t zone) {
  const element::Modifiers& mods = key.modifiers;
  if (!m.open || zone == runtime::playground::kStage || mods.alt || mods.ctrl) return {};
  const std::optional<char32_t> ch = pk::character(key);
  if (zone == runtime::playground::kSide) return pk::side_column(m, key, ch);
  if (ch)
    if (const std::optional<KeyOutcome> t = pk::trigger(m, *ch)) return *t;
  if (ch == U'/') return KeyOutcome::of(pk::Kind::Filter);
  if (key.is(pk::K::Tab)) return KeyOutcome::of(mods.shift ? pk::Kind::Stage : pk::Kind::Side);
  if (const std::optional<KeyOutcome> o = pk::on_rows(m, key, ch)) return *o;
  // Keys nobody took: the arrows and Enter stay with the list unless Command is held.
  if (mods.cmd || mods.logo) return {};
  switch (key.key.kind) {
    case pk::K::Left:
    case pk::K::Right:
    case pk::K::Up:
    case pk::K::Down:
    case pk::K::Enter:
      return KeyOutcome::of(pk::Kind::Swallow);
    default:
      return {};
  }
}

std::optional<uint32_t> first_story_row(const RowSource& source) {
  for (const tree::Row& r : tree::rows(source))
    if (!r.is_header()) return uint32_t(r.entry);
  return std::nullopt;
}

std::optional<uint32_t> filter_enter_target(const RowSource& source, uint32_t current,
                                            bool group_cursor) {
  if (!group_cursor && current < source.index.size() && matches_query(source, current))
    return std::nullopt;
  for (const uint32_t e : source.order)
    if (matches_query(source, e)) return e;
  return std::nullopt;
}

}  // namespace quon::playground
