// Which platform role a retained node is exposed as: the pure mapping from the element's role
// string and eleven hints, and the lower-case hyphenated role names of the dump.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "os/ax/node.h"

namespace quon::runtime::a11y {

using os::ax::Role;

struct RoleHints {
  bool pressable = false;
  bool editable = false;
  bool multiline = false;
  bool secret = false;
  bool scrollable = false;
  bool modal = false;
  bool default_action = false;
  bool labelled = false;
  bool keyed = false;
  bool has_text = false;
  bool has_visual_content = false;
};

namespace roles {

// The role for the role string (compared byte for byte) and hints; none: not exposed.
std::optional<Role> map(std::string_view role, const RoleHints& hints);

}  // namespace roles

// "CheckBox" -> "check-box".
std::string role_name(Role role);

}  // namespace quon::runtime::a11y
