// Random edits of random rich texts: after every step the edit's invariants hold, and undoing
// to the start and redoing to the end restore text, marks, blocks and joins exactly.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "quon/edit/text_edit.h"

namespace quon::edit {
namespace {

using K = Key::Kind;

struct State {
  std::string text;
  std::vector<MarkRange> marks;
  std::vector<Block> blocks;
  std::vector<uint32_t> joined;
  bool operator==(const State&) const = default;
};

// A level means something only for list items, and the history compares blocks so.
State state_of(const TextEdit& e) {
  State s{e.text, e.marks, e.blocks, e.joined};
  for (Block& b : s.blocks) {
    if (!b.is_list()) b.level = 0;
  }
  return s;
}

// gtest prints a mismatch in this form.
void PrintTo(const State& s, std::ostream* out) {
  *out << '"' << s.text << "\" marks";
  for (const MarkRange& m : s.marks)
    *out << " " << int(m.mark.kind) << m.mark.value << "[" << m.start << "," << m.end << ")";
  *out << " blocks";
  for (const Block& b : s.blocks)
    *out << " " << int(b.kind) << "/" << int(b.level);
  *out << " joined";
  for (uint32_t j : s.joined)
    *out << " " << j;
}

bool boundary(const std::string& s, size_t at) {
  return at == s.size() || (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80);
}

// Checks the invariants directly, not through the code that keeps them.
void expect_invariants(const TextEdit& e, const std::string& step) {
  SCOPED_TRACE(step);
  const std::string& t = e.text;
  ASSERT_TRUE(boundary(t, e.anchor) && boundary(t, e.caret));
  const size_t paragraphs = size_t(std::count(t.begin(), t.end(), '\n')) + 1;
  ASSERT_EQ(e.blocks.size(), paragraphs);
  for (const Block& b : e.blocks) {
    if (b.is_list()) {
      ASSERT_LE(b.level, 3);
    }
  }
  for (size_t i = 0; i < e.joined.size(); ++i) {
    ASSERT_TRUE(e.joined[i] > 0 && e.joined[i] < paragraphs);
    if (i > 0) {
      ASSERT_LT(e.joined[i - 1], e.joined[i]);
    }
  }
  // The code-block bytes: each code paragraph with its line feed.
  std::vector<bool> code(t.size(), false);
  for (size_t p = 0, start = 0; p < paragraphs; ++p) {
    size_t end = t.find('\n', start);
    end = end == std::string::npos ? t.size() : end + 1;
    if (e.blocks[p].kind == kCodeBlock)
      std::fill(code.begin() + long(start), code.begin() + long(end), true);
    start = end;
  }
  for (size_t i = 0; i < e.marks.size(); ++i) {
    const MarkRange& m = e.marks[i];
    ASSERT_LT(m.start, m.end);
    ASSERT_TRUE(boundary(t, m.start) && boundary(t, m.end) && m.end <= t.size());
    for (size_t b = m.start; b < m.end; ++b)
      ASSERT_FALSE(code[b]) << "a mark in a code block";
    if (i > 0) {
      const MarkRange& p = e.marks[i - 1];
      ASSERT_TRUE(std::tie(p.start, p.end, p.mark.kind) <= std::tie(m.start, m.end, m.mark.kind));
    }
    if (m.mark.kind == model::kPill) {
      ASSERT_EQ(t.substr(m.start, m.end - m.start).find('\n'), std::string::npos);
    }
    for (size_t j = 0; j < i; ++j) {
      const MarkRange& o = e.marks[j];
      if (o.mark.kind != m.mark.kind) continue;
      const bool overlap = o.start < m.end && m.start < o.end;
      const bool touch = o.end == m.start || m.end == o.start;
      if (m.mark.kind == model::kLinkMark) {
        ASSERT_FALSE(overlap);
        if (o.mark.value == m.mark.value) {
          ASSERT_FALSE(touch);
        }
      } else if (m.mark.kind == model::kPill) {
        ASSERT_FALSE(overlap);
      } else {
        ASSERT_FALSE(overlap || touch);
      }
    }
    if (m.mark.kind == model::kPill) {
      for (size_t at : {e.anchor, e.caret})
        ASSERT_FALSE(m.start < at && at < m.end) << "the selection inside a pill";
    }
  }
}

class RandomEdits {
 public:
  explicit RandomEdits(uint32_t seed) : rng_(seed) {}

  TextEdit random_text() {
    std::string text;
    const size_t n = pick(30);
    for (size_t i = 0; i < n; ++i)
      text += piece();
    std::vector<MarkRange> marks;
    for (size_t i = pick(6); i > 0; --i) {
      const uint32_t a = uint32_t(pick(text.size() + 1)), b = uint32_t(pick(text.size() + 1));
      const uint8_t kind = uint8_t(pick(model::kMarkKinds));
      marks.push_back(
          {{kind, kind >= model::kLinkMark ? target() : ""}, std::min(a, b), std::max(a, b)});
    }
    std::vector<Block> blocks;
    for (size_t i = size_t(std::count(text.begin(), text.end(), '\n')) + 1; i > 0; --i)
      blocks.push_back({uint8_t(pick(5)), uint8_t(pick(4))});
    TextEdit e = TextEdit::from_parts(std::move(text), std::move(marks), std::move(blocks));
    e.line_mode = LineMode::MultiLine;
    for (size_t i = pick(3); i > 0; --i)
      e.joined.push_back(uint32_t(pick(e.blocks.size() + 1)));
    e.sync_invariants();
    return e;
  }

  // One edit the way the runtime would make it; returns its name.
  std::string step(TextEdit& e) {
    const size_t length = e.text.size();
    switch (pick(14)) {
      case 0:
      case 1:
        e.key(KeyEvent::text(piece()), nullptr);
        return "type";
      case 2: {
        std::string pasted = sanitize_text("x\r\ny\rz\n\u00e9", e.secure, e.line_mode);
        e.insert(pasted);
        return "paste";
      }
      case 3:
        e.key(with(KeyEvent::named(K::Backspace)), nullptr);
        return "backspace";
      case 4:
        e.key(with(KeyEvent::named(K::Delete)), nullptr);
        return "delete";
      case 5:
        e.key(with(KeyEvent::named(K::Enter)), nullptr);
        return "enter";
      case 6:
        e.key(with(KeyEvent::named(K::Tab)), nullptr);
        return "tab";
      case 7: {
        static constexpr K kMoves[] = {K::Left, K::Right, K::Up, K::Down, K::Home, K::End};
        e.key(with(KeyEvent::named(kMoves[pick(6)])), nullptr);
        return "move";
      }
      case 8:
        e.set_selection(pick(length + 1), pick(length + 1));
        return "select";
      case 9:
        e.key(KeyEvent::command(U"biu" [pick(3)], { .cmd = true }), nullptr);
        return "format";
      case 10:
        if (pick(2) == 0) {
          e.set_mark({uint8_t(model::kLinkMark + pick(2)), target()});
        } else {
          e.remove_mark({uint8_t(pick(model::kMarkKinds)), {}});
        }
        return "mark";
      case 11:
        e.set_block(uint8_t(pick(5)), uint8_t(pick(6)));
        return "block";
      case 12:
        e.key(KeyEvent::command(U'z', {.shift = pick(3) == 0, .cmd = true}), nullptr);
        return "undo or redo";
      default: {
        KeyEvent kill = KeyEvent::text("k");
        kill.modifiers.ctrl = true;
        e.key(kill, nullptr);
        return "kill";
      }
    }
  }

 private:
  size_t pick(size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_);
  }
  std::string piece() {
    static constexpr const char* kPieces[] = {"a",       "b",          " ",  "\n", "\u00e9",
                                              "e\u0301", "\U0001F600", "\t", "xy"};
    return kPieces[pick(std::size(kPieces))];
  }
  std::string target() { return pick(2) == 0 ? "A" : "B"; }
  KeyEvent with(KeyEvent e) {
    e.modifiers.shift = pick(4) == 0;
    e.modifiers.alt = pick(5) == 0;
    return e;
  }

  std::mt19937 rng_;
};

TEST(RandomEdits, InvariantsHoldAndUndoRedoRestoreEveryState) {
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomEdits r(seed);
    TextEdit e = r.random_text();
    e.rich = true;
    expect_invariants(e, "start");
    const State start = state_of(e);
    for (int i = 0; i < 60; ++i) {
      const std::string name = r.step(e);
      expect_invariants(e, std::to_string(i) + " " + name);
      ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
    ASSERT_LT(e.history->undo.size() + e.history->redo.size(), history::kMaxChanges);
    while (!e.history->redo.empty())
      e.redo();
    const State end = state_of(e);
    while (!e.history->undo.empty())
      e.undo();
    EXPECT_EQ(state_of(e), start);
    while (!e.history->redo.empty())
      e.redo();
    EXPECT_EQ(state_of(e), end);
  }
}

}  // namespace
}  // namespace quon::edit
