// The text constructors: a text element and a text input element made from an edit.
#pragma once

#include <string>
#include <string_view>

#include "quon/edit/text_edit.h"
#include "quon/element/el.h"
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
