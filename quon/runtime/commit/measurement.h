// The working record of one commit attempt, and the measure pass that runs on the freshly
// built element tree before flatten: it expands memoised elements and mounts the rows of
// virtual lists that cover their viewports.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quon/element/el.h"
#include "quon/element/virtual_list.h"
#include "quon/runtime/commit/commit_record.h"
#include "quon/runtime/commit/key_path.h"
#include "quon/runtime/frame/layout_read.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/selection/virtual_selection.h"
#include "quon/runtime/types.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::commit {

using VirtualLists = std::unordered_map<std::string, VirtualList>;

// A copy of the input part of an element in a row that is not mounted. Its edit zeroes its
// text when the copy is destroyed. `live` is clear when the element or an ancestor is
// disabled: the state is kept, but takes no input.
struct HeldInput {
  InputSpec spec;
  bool live = true;
};
using HeldInputs = std::unordered_map<std::string, HeldInput>;

// What one pass of the front half reads and fills besides the runtime's own tables.
struct Measurement {
  // The retained table and its lookups.
  std::span<const Node> nodes;
  const PathIds* paths = nullptr;
  const NodeMap<uint32_t>* ids = nullptr;
  // Leading records of the retained table that `ids` maps to their own places.
  size_t ids_in_place = 0;
  const NodeMap<scroll::ScrollState>* scrolls = nullptr;
  // The runtime whose viewports follow their virtual lists' anchored rows.
  Core* core = nullptr;
  VirtualLists* virtuals = nullptr;
  StatesRef state;  // what row sources read

  std::array<float, 2> viewport{};  // points
  bool content_height = false;
  float scale = 1;
  uint64_t generation = 0;
  bool rows_settled = false;
  bool repeat = false;
  bool release_text_layouts = true;
  bool jump = false;

  std::vector<frame::ReadRecord> reads;
  std::unordered_set<std::string> left_window;  // "{list}/{row key}"
  HeldInputs inputs;                            // of rows outside their list's window
  std::optional<std::vector<std::string>>* key_warnings = nullptr;
  Reported reported;
};

// Why the remount fast path declined: the rows it mounted do not cover a viewport (run the
// full path with its first pass counted as a repeat), or a row needs the measure pass itself.
enum class Refusal : uint8_t { Retry = 1, GiveUp = 2 };

namespace measure {

// The parent's part in a visit: its key path, its viewport mode and its available height.
struct ParentViewport {
  std::string_view path;
  uint8_t mode = 2;
  float available = std::numeric_limits<float>::infinity();
};

// What a visit inherits from its ancestors: whether one is disabled, the key path of the
// nearest selectable one, the frame's request to drop running motion, and whether one is hidden.
struct Visit {
  bool inherited = false;
  std::optional<std::string_view> scope;
  bool reset_motion = false;
  bool hidden = false;
};

// Visits an element and its subtree, mounting the rows of every virtual stack below.
void measure_tree(Measurement& m, El& el, std::string_view parent_path, uint32_t index,
                  const ParentViewport& parent, bool last_pass, float available,
                  const Visit& visit = {});

// Copies every text input's state in the element's subtree into `inputs`, under the key path
// the input has when mounted ("{parent}/{key}", or "{parent}/#{index}" without a key).
void collect_virtual_inputs(const El& el, std::string_view parent_path, uint32_t index,
                            bool inherited, HeldInputs& inputs);

// The selection and input work for a row built but not mounted: its inputs are kept, and its
// selectable text, under the list's selection scope `scope`, when the row holds a selection end
// and the list is not hidden (`no_select`).
void hold_unmounted_row(Measurement& m, const El& row, std::string_view list_path,
                        std::string_view row_key, uint64_t row_index, bool inherited,
                        bool no_select, bool collect_text, const std::optional<std::string>& scope);

// For a list with a row source: the rows outside the window that hold a selection end, each
// built once, collected (its inputs kept too) and dropped.
void hold_outside_rows(Measurement& m, const std::string& path, VirtualList& list);

// The retained index of the node with that key path: through the lookup maps when the node
// there has the id, else by a scan.
std::optional<uint32_t> node_index_by_path(const Measurement& m, std::string_view path);

}  // namespace measure

namespace virtual_rows {

// Records the laid-out heights of every list's mounted rows and its viewport's extent,
// moves the scroll offset by the anchor's drift unless the list is pinned, and tells whether
// some list's mounted rows no longer cover its viewport (another pass is needed). A window
// that holds every row never asks for one.
bool reanchor(Core& rt, VirtualLists& lists, const PathIds& paths, std::span<const Node> nodes,
              bool reset_motion);

// After a commit: the rows each list mounted become its mounted set.
void note_mounted(VirtualLists& lists);

}  // namespace virtual_rows

}  // namespace quon::runtime::commit
