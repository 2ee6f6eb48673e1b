// Role choice: text fields first, then the role-string table, then the default rules.
#include "quon/runtime/a11y/roles.h"

#include <array>
#include <utility>

namespace quon::runtime::a11y {
namespace roles_rules {

// A row of the table that yields a role whatever the hints.
struct Fixed {
  std::string_view name;
  Role role;
};

constexpr std::array kFixed{
    Fixed{"img", Role::Image},
    Fixed{"image", Role::Image},
    Fixed{"row", Role::Row},
    Fixed{"tab", Role::Tab},
    Fixed{"log", Role::Log},
    Fixed{"link", Role::Link},
    Fixed{"text", Role::Label},
    Fixed{"mark", Role::Label},
    Fixed{"label", Role::Label},
    Fixed{"list", Role::List},
    Fixed{"sidebar-list", Role::List},
    Fixed{"tree", Role::Tree},
    Fixed{"grid", Role::Grid},
    Fixed{"cell", Role::Cell},
    Fixed{"menu", Role::Menu},
    Fixed{"note", Role::Note},
    Fixed{"main", Role::Main},
    Fixed{"form", Role::Form},
    Fixed{"code", Role::Code},
    Fixed{"radio", Role::RadioButton},
    Fixed{"segment", Role::RadioButton},
    Fixed{"table", Role::Table},
    Fixed{"alert", Role::Alert},
    Fixed{"timer", Role::Timer},
    Fixed{"meter", Role::Meter},
    Fixed{"switch", Role::Switch},
    Fixed{"slider", Role::Slider},
    Fixed{"canvas", Role::Canvas},
    Fixed{"option", Role::ListBoxOption},
    Fixed{"dialog", Role::Dialog},
    Fixed{"status", Role::Status},
    Fixed{"region", Role::Region},
    Fixed{"window", Role::Window},
    Fixed{"banner", Role::Banner},
    Fixed{"search", Role::Search},
    Fixed{"figure", Role::Figure},
    Fixed{"heading", Role::Heading},
    Fixed{"section-header", Role::Heading},
    Fixed{"listbox", Role::ListBox},
    Fixed{"menubar", Role::MenuBar},
    Fixed{"tablist", Role::TabList},
    Fixed{"tooltip", Role::Tooltip},
    Fixed{"toolbar", Role::Toolbar},
    Fixed{"article", Role::Article},
    Fixed{"checkbox", Role::CheckBox},
    Fixed{"listitem", Role::ListItem},
    Fixed{"treeitem", Role::TreeItem},
    Fixed{"treegrid", Role::TreeGrid},
    Fixed{"rowgroup", Role::RowGroup},
    Fixed{"gridcell", Role::GridCell},
    Fixed{"menuitem", Role::MenuItem},
    Fixed{"tabpanel", Role::TabPanel},
    Fixed{"combobox", Role::ComboBox},
    Fixed{"document", Role::Document},
    Fixed{"segmented", Role::RadioGroup},
    Fixed{"radiogroup", Role::RadioGroup},
    Fixed{"paragraph", Role::Paragraph},
    Fixed{"rowheader", Role::RowHeader},
    Fixed{"columnheader", Role::ColumnHeader},
    Fixed{"spinbutton", Role::SpinButton},
    Fixed{"navigation", Role::Navigation},
    Fixed{"blockquote", Role::Blockquote},
    Fixed{"alertdialog", Role::AlertDialog},
    Fixed{"progressbar", Role::ProgressIndicator},
    Fixed{"contentinfo", Role::ContentInfo},
    Fixed{"menuitemradio", Role::MenuItemRadio},
    Fixed{"complementary", Role::Complementary},
    Fixed{"menuitemcheckbox", Role::MenuItemCheckBox},
};

Role button(const RoleHints& h) {
  return h.default_action ? Role::DefaultButton : Role::Button;
}

Role defaults(const RoleHints& h) {
  if (h.pressable) return Role::Button;
  if (h.modal) return Role::Dialog;
  if (h.scrollable) return Role::ScrollView;
  if (h.has_text) return Role::Label;
  return h.has_visual_content && (h.keyed || h.labelled) ? Role::Image : Role::Group;
}

std::optional<Role> group(const RoleHints& h) {
  if (h.modal) return Role::Dialog;
  if (h.pressable) return button(h);
  if (h.scrollable) return Role::ScrollView;
  if (h.has_text) return Role::Label;
  if (!h.keyed && !h.labelled) return std::nullopt;
  return h.has_visual_content ? Role::Image : Role::Group;
}

// The rows whose result depends on the hints: whether the string is one of them, and then the
// role (none: not exposed).
struct Conditional {
  bool matched = false;
  std::optional<Role> role;
};

Conditional conditional(std::string_view r, const RoleHints& h) {
  const auto when = [](bool yes, Role role) {
    return Conditional{true, yes ? std::optional(role) : std::nullopt};
  };
  if (r == "group") return {true, group(h)};
  if (r == "button" || r == "toggle" || r == "swatch" || r == "sidebar-toggle")
    return {true, button(h)};
  if (r == "icon") return when(h.keyed || h.labelled, Role::Image);
  if (r == "none" || r == "presentation") return {true, std::nullopt};
  if (r == "textbox" || r == "searchbox") return when(h.keyed, Role::Group);
  if (r == "separator" || r == "sidebar-grip") return when(h.pressable, Role::Splitter);
  return {};
}

}  // namespace roles_rules

namespace roles {

std::optional<Role> map(std::string_view role, const RoleHints& hints) {
  if (hints.editable) {
    if (hints.secret) return Role::PasswordInput;
    if (role == "searchbox") return Role::SearchInput;
    return hints.multiline ? Role::MultilineTextInput : Role::TextInput;
  }
  // Role strings of 3 to 16 bytes are in the table; others go straight to the defaults.
  if (role.size() >= 3 && role.size() <= 16) {
    for (const roles_rules::Fixed& f : roles_rules::kFixed)
      if (f.name == role) return f.role;
    const roles_rules::Conditional c = roles_rules::conditional(role, hints);
    if (c.matched) return c.role;
  }
  return roles_rules::defaults(hints);
}

}  // namespace roles

std::string role_name(Role role) {
  const std::string_view spelled = os::ax::role_spelling(role);
  std::string out;
  out.reserve(spelled.size() + 4);
  for (size_t i = 0; i < spelled.size(); ++i) {
    const char c = spelled[i];
    if (c >= 'A' && c <= 'Z') {
      if (i > 0) out.push_back('-');
      out.push_back(char(c - 'A' + 'a'));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace quon::runtime::a11y
