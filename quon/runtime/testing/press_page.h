// A page of the targets whose focus parts decide what a primary press keeps of the text
// selection and the keyboard focus, for the press tests through the runtime and the window.
#pragma once

#include "quon/edit/text_edit.h"
#include "quon/element/el.h"
#include "quon/element/text_builders.h"

namespace quon::runtime::testing {

// From the top, 20 points each: a selectable text in a scope with a plain text below it, a
// field, a toolbar with a button, a keep-focus row with a button and a plain button. `button`
// makes each button from its key ("bold", "clear", "other").
inline El press_page(El (*button)(const char* key)) {
  return el::col()
      .key("root")
      .size(300, 200)
      .child(el::col()
                 .key("doc")
                 .selectable_text()
                 .child(el::text("alpha beta").key("a").w(200).h(20).selectable_text())
                 .child(el::text("plain words").key("p").w(200).h(20)))
      .child(el::text_input(edit::TextEdit{"typed"}, text::Font{})
                 .key("f")
                 .size(160, 20)
                 .focusable(true))
      .child(el::row().key("tools").w(200).h(20).toolbar().child(button("bold")))
      .child(el::row().key("keep").w(200).h(20).keeps_focus().child(button("clear")))
      .child(button("other"));
}

// The middle of each row of the press page, in points from the top.
namespace press_rows {
inline constexpr float kTextY = 10, kPlainY = 30, kFieldY = 50, kToolY = 70, kKeepY = 90,
                       kOtherY = 110;
}  // namespace press_rows

}  // namespace quon::runtime::testing
