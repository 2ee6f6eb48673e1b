// Where a secondary click goes, and the selection menu it opens on selectable text.
#pragma once

#include <optional>
#include <string_view>

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::selection {

// The element a secondary click at the point goes to: the nearest from the topmost hit up with
// a secondary-press handler or a link under the point, else the first selectable text met.
std::optional<std::string_view> secondary_target(const Core& rt, float x, float y);

// A secondary click released over the element with the key, at the window point: on selectable
// text without a secondary-press handler it opens the selection menu, with the word under the
// point selected when the click falls outside the selection. False when it is not such text.
bool open_menu(Core& rt, std::string_view key, float x, float y);

}  // namespace quon::runtime::selection
