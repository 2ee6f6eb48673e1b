// A text input bound to the state with the builders `bind` and `on_submit`, and a root with an
// `on_key_up` handler, driven through the runtime's pointer and key entries as the window host
// drives them: a click focuses the field, typed keys edit the state's edit, Return submits, and a
// key's release reaches the root.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/element/handlers.h"
#include "quon/element/key_event.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/key_word.h"
#include "quon/runtime/input/tests/pointer_rig.h"
#include "quon/runtime/selection/motion.h"
#include "quon/runtime/selection/press.h"

namespace quon::runtime::input {
namespace bound_field_test {
namespace {

namespace kw = key_word;

// The physical codes of the letters run from A in alphabetical order.
constexpr uint8_t kLetterA = 19;

struct Note {
  edit::TextEdit word{"ab"};
  std::vector<std::string> submitted;  // the state's text at each submit
  std::vector<std::string> released;   // the keys the root heard released
};

// A single-line field 200 × 30 bound to `word`, at the top of a root that takes every release.
El note_view(const Note& n, Cx&) {
  El field = el::text_input(n.word, text::Font{})
                 .key("word")
                 .size(200, 30)
                 .single_line()
                 .bind([](Note& s) -> edit::TextEdit& { return s.word; })
                 .on_submit([](Note& s, Tx&) { s.submitted.push_back(s.word.text); });
  return el::col()
      .key("root")
      .size(400, 300)
      .on_key_up([](Note& s, const KeyEvent& key, Tx&) {
        s.released.push_back(element::debug_text(key.key));
        return true;
      })
      .child(std::move(field));
}

class BoundField : public pointer_rig::PointerRig<Note> {
 protected:
  BoundField() : PointerRig(note_view, 2) {}
  // A key going down or up as the window host hands it over, then a frame.
  void key(bool pressed, uint8_t code, KeyEvent event, std::optional<char32_t> base) {
    EXPECT_TRUE(key_input(rt, kw::key({}, pressed, false, code), std::move(event), base));
    frames(1);
  }
  void letter(bool pressed, char c) {
    key(pressed, uint8_t(kLetterA + (c - 'a')), KeyEvent::text(std::string(1, c)), char32_t(c));
  }
  void type(std::string_view letters) {
    for (const char c : letters) {
      letter(true, c);
      letter(false, c);
    }
  }
  void enter() {
    key(true, kw::kEnter, KeyEvent::named(element::Key::Kind::Enter), std::nullopt);
    key(false, kw::kEnter, KeyEvent::named(element::Key::Kind::Enter), std::nullopt);
  }
};

TEST_F(BoundField, TypingEditsTheStatesEditAndReturnRunsTheSubmitHandler) {
  click(190, 15);  // right of the text: the caret goes to its end
  ASSERT_EQ(rt.input_state.focus, "root/word") << "a bound field takes focus on a press";
  type("cd");
  EXPECT_EQ(rt.state.word.text, "abcd");
  EXPECT_TRUE(rt.state.submitted.empty());
  enter();
  EXPECT_EQ(rt.state.submitted, std::vector<std::string>{"abcd"});
  EXPECT_EQ(rt.state.word.text, "abcd") << "Return in a single-line field inserts nothing";
  type("e");
  enter();
  EXPECT_EQ(rt.state.submitted, (std::vector<std::string>{"abcd", "abcde"}));
}

TEST_F(BoundField, AReleaseWithNothingFocusedReachesTheKeyUpHandler) {
  ASSERT_EQ(rt.input_state.focus, std::nullopt);
  type("k");
  EXPECT_EQ(rt.state.released, std::vector<std::string>{R"(Text("k"))"});
  EXPECT_EQ(rt.state.word.text, "ab") << "no field had focus";
}

}  // namespace
}  // namespace bound_field_test
}  // namespace quon::runtime::input
