// The engine's request and result records and the host tree view it lays out through.
// The engine owns no nodes and caches nothing: the host answers every question below.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "quon/layout/engine/style.h"

namespace quon::layout::engine {

using NodeId = uint64_t;

enum class RunMode : uint8_t { PerformLayout, ComputeSize, HiddenLayout };

// ContentSize ignores the node's own size styles (used when a parent asks what the content
// needs); InherentSize applies them.
enum class SizingMode : uint8_t { ContentSize, InherentSize };

enum class RequestedAxis : uint8_t { Horizontal, Vertical, Both };

struct LayoutInput {
  OptSize known_dimensions;  // border-box sizes already decided by the parent
  OptSize parent_size;       // the containing block, for percentages
  Size<AvailableSpace> available_space;
  // Flags A and B: the known width (height) sizes the node but is not definite, so the
  // node's children resolve no percentages against it (a content-sized flex item, say).
  bool width_indefinite = false;
  bool height_indefinite = false;
  // Flags C and D: the node's top (bottom) margin may collapse with its children's.
  bool collapsible_top = false;
  bool collapsible_bottom = false;
  SizingMode sizing_mode = SizingMode::InherentSize;
  RunMode run_mode = RunMode::PerformLayout;
  RequestedAxis axis = RequestedAxis::Both;
};

// A set of collapsing margins: the largest positive and the most negative one.
struct CollapsibleMargin {
  float positive = 0.0f;
  float negative = 0.0f;
  static CollapsibleMargin from(float m) {
    return m >= 0 ? CollapsibleMargin{m, 0.0f} : CollapsibleMargin{0.0f, m};
  }
  CollapsibleMargin collapse(CollapsibleMargin o) const {
    return {positive > o.positive ? positive : o.positive,
            negative < o.negative ? negative : o.negative};
  }
  float resolve() const { return positive + negative; }
  bool operator==(const CollapsibleMargin&) const = default;
};

// Where an absolutely placed box would have stood in flow: a rectangle and, per axis, where in
// it the box aligns (0 start, 0.5 center, 1 end). Relative to the box's parent's border box.
struct StaticPosition {
  Point<float> origin;
  Size<float> size;
  Point<float> fraction;
};

// An absolutely placed descendant still looking for its containing block: every ancestor up to
// the reporting node is static, so the nearest positioned one (or the root) places it.
struct PendingAbsolute {
  NodeId node = 0;
  Point<float> parent_origin;  // its parent's border box, relative to the reporting node's
  StaticPosition static_position;
};

struct LayoutOutput {
  Size<float> size;
  // The extent of the node's content (children's boxes), relative to its border box.
  float content_left = 0.0f;
  float content_top = 0.0f;
  float content_right = 0.0f;
  float content_bottom = 0.0f;
  Point<std::optional<float>> first_baselines;
  CollapsibleMargin top_margin;
  CollapsibleMargin bottom_margin;
  bool margins_can_collapse_through = false;
  // Only a performed layout of a static node reports these; its parent adopts them. Shared
  // and usually null, so copying an output (caches do it all the time) stays cheap.
  std::shared_ptr<const std::vector<PendingAbsolute>> absolute_descendants;

  static LayoutOutput from_size(Size<float> s) {
    LayoutOutput o;
    o.size = s;
    return o;
  }
};

// What the engine writes for each node: unrounded, relative to the parent's border box.
struct Layout {
  Rect<float> content_inset;  // border + padding + scroll-bar gutter
  Point<float> location;
  Size<float> size;
  bool operator==(const Layout&) const = default;
};

// Per-node record the grid algorithm may keep its resolved tracks in (for tooling).
struct GridDetail {
  std::vector<float> column_sizes;
  std::vector<float> row_sizes;
  std::vector<float> column_gaps;
  std::vector<float> row_gaps;
};

// What a size measure of a flex column found for each of its items, kept by the host beside
// the cached answer so that asking the same request again after a few children's answers
// changed measures only those children. The engine alone makes and reads it.
struct KeptItems;
struct KeptItemsDelete {
  void operator()(KeptItems* k) const;
};
using KeptItemsPtr = std::unique_ptr<KeptItems, KeptItemsDelete>;

struct KeptRequest {
  KeptItemsPtr* record = nullptr;  // where the record for the request lives; null: none kept
  // The record holds what the last run of this request found, and since then only the
  // children at the indices `changed` may answer differently.
  bool current = false;
  std::span<const uint32_t> changed;
};

class LayoutTree {
 public:
  virtual ~LayoutTree() = default;
  virtual uint32_t child_count(NodeId node) const = 0;
  virtual NodeId child(NodeId node, uint32_t index) const = 0;
  virtual Style style(NodeId node) const = 0;
  // The display alone, asked on every child dispatch; hosts may answer it without a full style.
  virtual Display display(NodeId node) const { return style(node).display; }
  // Whether two nodes' styles are equal, asked of siblings so that a container reads a run of
  // alike children's style once; hosts may answer false whenever telling would cost more.
  virtual bool same_style(NodeId, NodeId) const { return false; }
  virtual void set_layout(NodeId node, const Layout& layout) = 0;
  // Lays one child out: the host dispatches on the child's display (usually through
  // compute_cached_layout and one of the algorithms of algorithms.h).
  virtual LayoutOutput compute_child_layout(NodeId node, const LayoutInput& input) = 0;
  virtual std::optional<LayoutOutput> cache_get(NodeId node, const LayoutInput& input) = 0;
  virtual void cache_store(NodeId node, const LayoutInput& input, const LayoutOutput& output) = 0;
  virtual void cache_clear(NodeId node) = 0;
  // The record kept for a size measure of `node`, asked before a flex column measures its
  // items; hosts that keep none return an empty request.
  virtual KeptRequest kept_items(NodeId, const LayoutInput&) { return {}; }
  // A place for the grid algorithm's detail; hosts that do not keep it return nullptr.
  virtual std::unique_ptr<GridDetail>* grid_detail(NodeId) { return nullptr; }
};

}  // namespace quon::layout::engine
