// The selection stage's operations over the runtime record: resolving the stored ends against
// the current node table and the lists' held rows, ordering them, the selected ranges, the
// snapshot handlers see, the change events, and what each commit does to keep or drop the
// selection.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "quon/element/tx.h"
#include "quon/runtime/commit/commit_record.h"
#include "quon/runtime/core.h"
#include "quon/runtime/input/action.h"
#include "quon/runtime/selection/selection_state.h"

namespace quon::runtime::selection {

// A selection end found on the current table: a mounted element, a held piece of a list (the
// list's position in the registry's order and the piece's index), or nothing. Valid until the
// table, the registry or a list's pieces change.
struct ResolvedEnd {
  enum class Kind : uint8_t { None, Mounted, Held };
  Kind kind = Kind::None;
  uint32_t node = 0;
  size_t slot = 0, piece = 0;
  const std::string* list = nullptr;  // the held piece's list, as the registry keys it
  explicit operator bool() const { return kind != Kind::None; }
  bool same(const ResolvedEnd& o) const {
    return kind == o.kind && (kind == Kind::Mounted ? node == o.node
                              : kind == Kind::Held  ? slot == o.slot && piece == o.piece
                                                    : true);
  }
};

// (rank, row, ordinal), compared in that order.
using OrderKey = std::array<uint64_t, 3>;

// One selected range of a mounted text element, in bytes of its current text.
struct Range {
  uint32_t node = 0;
  uint64_t start = 0, end = 0;
  friend bool operator==(const Range&, const Range&) = default;
};

// (list key path, first row, last row) of the rows the selection crosses.
using VirtualRun = std::tuple<std::string, uint64_t, uint64_t>;

// Node tests.
bool is_live(const Core& rt, uint32_t node);
bool selectable_element(const Core& rt, uint32_t node);
std::optional<uint32_t> scope_of(const Core& rt, uint32_t node);  // nearest proper ancestor
bool selectable_in_scope(const Core& rt, uint32_t node, uint32_t scope);
std::optional<uint32_t> node_by_key_path(const Core& rt, std::string_view path);
std::string_view node_text(const Core& rt, uint32_t node);

// Ends.
ResolvedEnd find_end(const Core& rt, std::string_view path,
                     const std::optional<selection::virtual_selection::VirtualEnd>& hint);
std::optional<selection::virtual_selection::VirtualEnd> virtual_end_of(const Core& rt,
                                                                       const ResolvedEnd& end,
                                                                       uint64_t offset);
std::string_view end_text(const Core& rt, const ResolvedEnd& end);
std::string_view end_key_path(const Core& rt, const ResolvedEnd& end);
std::optional<std::string_view> end_scope_path(const Core& rt, const ResolvedEnd& end);
const selection::virtual_selection::OffscreenText& held_piece(const Core& rt,
                                                              const ResolvedEnd& end);
bool virtual_list_selectable(const Core& rt, std::string_view list_path);
void sync_virtual_ends(Core& rt);

// Held rows.
void collect_row(const Core& rt, std::string_view list_path, uint64_t row_index,
                 std::vector<selection::virtual_selection::OffscreenText>& pieces,
                 std::vector<selection::virtual_selection::CopyHandler>& copy_handlers);
void hold_row(Core& rt, std::string_view list_path, uint64_t row_index);
// Holds the row with the pieces and copy handlers just collected from it (moved out), so that
// it is not built twice; as `hold_row` without them.
void hold_collected(Core& rt, std::string_view list_path, uint64_t row_index,
                    std::vector<selection::virtual_selection::OffscreenText>* pieces,
                    std::vector<selection::virtual_selection::CopyHandler>* copy_handlers);
// The list's held rows lose the text collected from them: a commit mounting the list collects
// it again.
void drop_held_text(Core& rt, const std::string& list_path);
// A commit built the row outside the mounted window: its selectable text joins what the list
// holds, when the list holds rows for the selection.
void hold_row_text(Core& rt, const El& row, std::string_view list_path, std::string_view row_key,
                   uint64_t row_index, const std::optional<std::string>& scope, bool no_select);

// Order and resolution.
OrderKey end_order(const Core& rt, const ResolvedEnd& end);
ResolvedEnd resolve_anchor(const Core& rt);
ResolvedEnd resolve_focus(const Core& rt, const ResolvedEnd& anchor);
void select_span(Core& rt, const ResolvedEnd& first, const ResolvedEnd& last);
bool selection_beyond_mounted_rows(const Core& rt);
bool selection_is_backward(const Core& rt);

// Units and hit offsets.
// selection::selectable::unit_at over the node's text; a word is trimmed to its copied part.
std::pair<uint64_t, uint64_t> unit_at_node(const Core& rt, uint32_t node, uint64_t offset,
                                           uint8_t granularity);
// The byte of the node's text under the window point, through its elision; none without text
// or a layout.
std::optional<uint64_t> offset_at_point(const Core& rt, uint32_t node, float x, float y);

// Signatures and the keep check.
uint64_t compute_span_signature(const Core& rt, const ResolvedEnd& x, const ResolvedEnd& y);
std::optional<VirtualRun> virtual_run(const Core& rt, const ResolvedEnd& x, const ResolvedEnd& y);
std::optional<uint64_t> row_signature(const Core& rt, std::string_view list_path,
                                      std::string_view row_key, std::string_view scope_path);
void after_selection_change(Core& rt);
void remember_selection_scope(Core& rt);
// The commit's two steps after each applied commit, in this order.
void rehome_selection_ends(Core& rt);
void verify_selection_after_commit(Core& rt);
// Both, while there is a selection.
void after_commit(Core& rt);

// Ranges, pieces and the snapshot.
std::vector<Range> selection_ranges(const Core& rt);
std::optional<std::pair<uint64_t, uint64_t>> range_in(const std::vector<Range>& ranges,
                                                      uint32_t node);
// With a root, the piece's path is relative to the root's: empty for the root itself, the rest
// after the root's path and "/" below it, else the whole path.
SelectedText selected_piece(const Core& rt, uint32_t node, uint64_t start, uint64_t end,
                            std::optional<uint32_t> root = std::nullopt);
// Whether the text of `next` continues the line of `previous` to its right, by their placed
// rectangles (else their layout boxes) within half a point: joined with a tab, not a newline.
bool continues_line(const Core& rt, uint32_t previous, uint32_t next);
std::string join_selected_text(const Core& rt, const std::vector<Range>& ranges);
Shared selection_snapshot(const Core& rt);
SelectionKey selection_key(const Core& rt);
// Built from live elements and held pieces when the selection reaches rows not mounted: the
// elements of the scope before the list, its rows (mounted ones as elements, held ones from
// their pieces, others collected on the spot, at most `kRowCap` of them) and the elements after
// it, joined under `kTextCap` bytes. With a root, piece paths are relative to it. None when the
// ends do not resolve or place, or nothing is copied.
Shared virtual_selection_text(const Core& rt, std::optional<uint32_t> root = std::nullopt);

// Select-all and selection requests that reach rows not mounted.
// The first and the last selectable text of the root's scope, rows of the first virtual list
// inside it included; the rows that give an end are held. None without such a list or text.
std::optional<std::pair<ResolvedEnd, ResolvedEnd>> select_all_range(Core& rt, uint32_t root);
void apply_selection_request(Core& rt, const element::el::tx::SelectionRequest& request);
// A request whose key names no usable mounted element, tried on the unmounted rows.
void select_in_virtual_rows(Core& rt, const element::el::tx::SelectionRequest& request);
// The key paths of the lists whose rows take part in the selection, in the registry's order.
std::vector<std::string> live_list_paths(const Core& rt);
// Applies and clears the handlers' pending request; true when there was one.
bool take_selection_request(Core& rt, Tx& fx);

// Queues one visible-rows action for each list with a visible-rows callback whose visible rows
// changed since it was last told, replacing one still queued; true when one was queued.
bool update_virtual_windows(Core& rt);

// The change events for elements with a selection-change handler.
std::vector<input::Action> reconcile_selection(Core& rt);
// Publishes the ranges for painting (by node id).
void publish_ranges(Core& rt);

// The current selection named by key path, in document order, for the commit's record.
std::vector<commit::SelectionRange> current_selection(const Core& rt);

}  // namespace quon::runtime::selection
