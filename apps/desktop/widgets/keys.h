// Keyboard access to the application's controls: a Tab stop that Return presses as a click does
// (the framework presses the focused control on Space), and the focus groups inside which the
// arrow keys move.
#pragma once

#include <string_view>

#include "apps/desktop/widgets/element.h"

namespace vorlane::widgets::keys {

// The element, its press handler already set, as a Tab stop that Return also presses. Without a
// press handler (a disabled control) it only takes focus, which its disabled flag refuses.
El control(El e);

// A focus group with the role its members' arrow keys follow: "tablist" and "radiogroup" press
// the member they reach, "listbox" only moves to it.
El group(El e, std::string_view static_role);

// A member of a group: selected marks the chosen one, which also stands for the group in the
// Tab order. Options ("option", in a "listbox") draw the ring themselves: the framework shows
// focus in list-like groups only through their selection.
El member(El e, std::string_view static_role, bool selected);

// Aside: out of reach and hidden from assistive clients. An open pop-up list is modal, but the
// controls after it in the tree stay in its scope; they are set aside until it closes.
El set_aside(El e, bool aside);

}  // namespace vorlane::widgets::keys
