// The accessibility adapter's node value and tree update: a node's role, names, states,
// actions, geometry, text-run data, text selection and children, as a window hands them to
// the system's assistive technologies.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace os::ax {

// The roles an adapter node can take, by the adapter's names.
// clang-format off
#define OS_AX_ROLES(X) \
  X(Unknown) X(Window) X(TextRun) X(GenericContainer) X(Group) X(Button) X(DefaultButton) \
  X(CheckBox) X(RadioButton) X(RadioGroup) X(Switch) X(Slider) X(SpinButton) X(Splitter) \
  X(TextInput) X(MultilineTextInput) X(PasswordInput) X(SearchInput) X(ComboBox) X(Label) \
  X(Image) X(Link) X(Row) X(Cell) X(GridCell) X(RowHeader) X(ColumnHeader) X(RowGroup) \
  X(Table) X(Grid) X(TreeGrid) X(List) X(ListItem) X(ListBox) X(ListBoxOption) \
  X(MenuListOption) X(Tree) X(TreeItem) X(Tab) X(TabList) X(TabPanel) X(Menu) X(MenuBar) \
  X(MenuItem) X(MenuItemCheckBox) X(MenuItemRadio) X(Toolbar) X(Tooltip) X(Dialog) \
  X(AlertDialog) X(Alert) X(Status) X(Log) X(Timer) X(Meter) X(ProgressIndicator) \
  X(ScrollView) X(Canvas) X(Note) X(Main) X(Form) X(Code) X(Region) X(Banner) X(Search) \
  X(Figure) X(Heading) X(Article) X(Document) X(Paragraph) X(Navigation) X(Blockquote) \
  X(ContentInfo) X(Complementary)
// clang-format on

enum class Role : uint8_t {
#define OS_AX_ROLE_ENUM(name) name,
  OS_AX_ROLES(OS_AX_ROLE_ENUM)
#undef OS_AX_ROLE_ENUM
};

// The role's name as the adapter spells it ("CheckBox").
std::string_view role_spelling(Role role);

// The actions a node supports (a bit each in `Node::actions`) and that an assistive client
// asks for; the ones after ScrollIntoView are only ever asked for.
// clang-format off
#define OS_AX_ACTIONS(X) \
  X(Click) X(Focus) X(ShowContextMenu) X(Expand) X(Collapse) X(Increment) X(Decrement) \
  X(SetValue) X(ReplaceSelectedText) X(SetTextSelection) X(ScrollUp) X(ScrollDown) \
  X(ScrollLeft) X(ScrollRight) X(SetScrollOffset) X(ScrollIntoView) X(Blur) X(CustomAction) \
  X(HideTooltip) X(ShowTooltip) X(ScrollToPoint) X(SetSequentialFocusNavigationStartingPoint)
// clang-format on

enum class Action : uint8_t {
#define OS_AX_ACTION_ENUM(name) name,
  OS_AX_ACTIONS(OS_AX_ACTION_ENUM)
#undef OS_AX_ACTION_ENUM
};

// The action's name as the adapter spells it ("ScrollDown").
std::string_view action_spelling(Action action);

enum class Toggled : uint8_t { False, True, Mixed };
enum class Live : uint8_t { Polite, Assertive };
enum class SortDirection : uint8_t { Ascending, Descending };

// A rectangle by its corners, in the tree's coordinate space.
struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A 2-D affine map (a, b, c, d, e, f): x' = a x + c y + e, y' = b x + d y + f.
using Affine = std::array<double, 6>;

// A place in a text: the text-run node and the character index in it.
struct TextPosition {
  uint64_t node = 0;
  size_t character = 0;
  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

struct TextSelection {
  TextPosition anchor, focus;
  friend bool operator==(const TextSelection&, const TextSelection&) = default;
};

struct Node {
  Role role = Role::Unknown;
  std::optional<std::string> label, value, description, author_id, placeholder, keyboard_shortcut,
      url;
  std::optional<uint64_t> active_descendant;
  std::optional<double> numeric_value, min_numeric_value, max_numeric_value, numeric_value_step;
  std::optional<double> scroll_x, scroll_x_min, scroll_x_max, scroll_y, scroll_y_min, scroll_y_max;
  std::optional<size_t> level, position_in_set, set_size;
  std::optional<bool> expanded, selected;
  bool invalid = false;
  std::optional<Toggled> toggled;
  std::optional<Live> live;
  std::optional<SortDirection> sort_direction;
  std::optional<Affine> transform;
  std::optional<Rect> bounds;
  // Flags.
  bool modal = false, read_only = false, disabled = false, clips_children = false;
  uint32_t actions = 0;  // bit per Action
  // Text-run data: per character its UTF-8 length, x position and width (points), and the
  // indices of characters that start words.
  std::vector<uint8_t> character_lengths;
  std::vector<float> character_positions, character_widths;
  std::vector<uint8_t> word_starts;
  std::optional<TextSelection> text_selection;
  std::vector<uint64_t> children;

  void add_action(Action a) { actions |= uint32_t(1) << uint32_t(a); }
  bool supports(Action a) const { return (actions >> uint32_t(a)) & 1; }
  friend bool operator==(const Node&, const Node&) = default;
};

// Who built the tree: sent with the first update after an activation.
struct TreeInfo {
  uint64_t root = 0;
  std::string toolkit_name, toolkit_version;
  friend bool operator==(const TreeInfo&, const TreeInfo&) = default;
};

// A tree update: the nodes to add or replace, with their ids, the tree information when the
// client starts from nothing, and the focused node.
struct TreeUpdate {
  std::vector<std::pair<uint64_t, Node>> nodes;
  std::optional<TreeInfo> tree;
  uint64_t focus = 0;
  friend bool operator==(const TreeUpdate&, const TreeUpdate&) = default;
};

}  // namespace os::ax
