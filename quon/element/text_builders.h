// The text constructors: a text element and a text input element made from an edit, and the
// builders that bind a text input to the application's state.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "quon/edit/text_edit.h"
#include "quon/element/el.h"
#include "quon/element/input_spec.h"
#include "quon/element/states.h"
#include "quon/element/vocabulary.h"
#include "quon/text/font.h"

namespace quon::element::el {

// An element with role "text" showing a copy of the text (or the moved-in string).
El text(std::string_view text);
El text(std::string&& text);
El text(const char* text);

// A text input showing the edit's display: role "textbox", wrapping, concealed when the edit
// is secure; its input part holds a copy of the edit.
El text_input(const edit::TextEdit& edit, const text::Font& font);

}  // namespace quon::element::el

namespace quon::element {

template <class F>
El El::bind(F f) && {
  using S = states::state_type_of<F>;
  static_assert(std::is_same_v<std::invoke_result_t<F&, S&>, edit::TextEdit&>,
                "bind: the callable returns the state's edit as TextEdit&");
  if (input)
    input->handlers.binding = decltype(InputHandlers::binding)(States::call_handler(std::move(f)));
  return std::move(*this);
}

template <class F>
El El::on_submit(F f) && {
  if (input)
    input->handlers.submit = decltype(InputHandlers::submit)(States::call_handler(std::move(f)));
  return std::move(*this);
}

}  // namespace quon::element
