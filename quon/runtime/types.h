// The small types every part of the runtime shares: edge rectangles with the unbounded
// sentinel, NodeId-keyed maps, the retained node, animation sources, scale motion and the
// values a parent hands down in the paint walk.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quon/element/color.h"
#include "quon/element/focus.h"
#include "quon/element/handlers.h"
#include "quon/element/input_spec.h"
#include "quon/element/rc.h"
#include "quon/element/text_spec.h"
#include "quon/element/visual.h"
#include "quon/motion/curve.h"
#include "quon/motion/ids.h"
#include "quon/motion/value.h"
#include "quon/runtime/scroll/sticky_spec.h"
#include "quon/text/text_layout.h"

namespace quon::motion {
class Scene;
}  // namespace quon::motion

namespace quon::runtime {

using quon::motion::NodeId;

namespace commit {
struct NodeCold;
}  // namespace commit

// A rectangle by its edges (left, top, right, bottom).
struct Box {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const Box&, const Box&) = default;
};

inline constexpr float kUnbounded = 1'000'000.0f;
inline constexpr Box kUnboundedBox{-kUnbounded, -kUnbounded, kUnbounded, kUnbounded};

// Recognised by exact comparison, so that it passes through clips and turns unchanged.
inline bool is_unbounded(const Box& b) {
  return b.x0 == -kUnbounded && b.y0 == -kUnbounded && b.x1 == kUnbounded && b.y1 == kUnbounded;
}

// The Fx multiplicative hash of a NodeId.
struct NodeIdHash {
  size_t operator()(NodeId id) const { return size_t(std::rotl(id * 0xf1357aea2e62a9c5ULL, 26)); }
};
template <class V>
using NodeMap = std::unordered_map<NodeId, V, NodeIdHash>;
using NodeSet = std::unordered_set<NodeId, NodeIdHash>;

// A value kept on the heap and copied deeply, with the optional's interface: for a large part
// few records have, which inline would make every record that much larger to move and walk.
template <class T>
class Boxed {
 public:
  Boxed() = default;
  Boxed(const Boxed& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  Boxed& operator=(const T& v) {
    emplace(v);
    return *this;
  }
  Boxed& operator=(T&& v) {
    emplace(std::move(v));
    return *this;
  }

  template <class... A>
  T& emplace(A&&... args) {
    p_ = std::make_unique<T>(std::forward<A>(args)...);
    return *p_;
  }
  void reset() { p_.reset(); }
  bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return p_ != nullptr; }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }

 private:
  std::unique_ptr<T> p_;
};

// The indices of the nodes with some property, in table order, for the table left by commit
// `commits` at `generation` with `size` nodes; the next commit carries them over its clean
// spans (paint::kept_nodes).
struct KeptNodes {
  bool valid = false;
  uint64_t commits = 0, generation = 0;
  size_t size = 0;
  std::vector<uint32_t> nodes;
  std::vector<uint32_t> spare;  // the last list's storage
  uint64_t looked = 0;          // nodes looked at to make lists, over the runtime's life
};

// One retained node of the node table, in depth-first pre-order: a parent comes before its
// children and a subtree is one contiguous run. The element's parts are shared with the element
// value that produced them; the layout and motion fields are filled by the commit.
//
// A commit that restores a memoised span reads each of its records, refills its placeholder
// and claims its layout slot, and apply checks the kept ones; the fields those walks read
// come first, line-aligned, so that a kept record costs its first three cache lines:
//   line 0: the identity, parent and slots, the flags and parts the checks read;
//   line 1: the rectangles (with line 0, all a placeholder holds);
//   line 2: the text layout the restore checks, the key path and the curves.
// The cold rest follows.
struct alignas(64) Node {
  static constexpr float kNotLaid = std::numeric_limits<float>::quiet_NaN();
  std::optional<uint32_t> parent;
  NodeId id = 0;
  uint32_t layout_slot = 0;
  // The motion scene's slot of the node when the last commit installed it: a hint the scene
  // checks before it answers from it.
  uint32_t scene_slot = quon::motion::kNone;
  // The layout engine run the node was last placed after (0: none). While it is the store's
  // last run, the node and its subtree stand where the slots put them.
  uint32_t placed_run = 0;
  uint8_t moved_out = 0;  // a placeholder left behind after the record moved to a new table
  uint8_t no_motion = 0;  // inherited
  uint8_t disabled = 0;   // inherited
  uint8_t scale_active = 0;
  uint8_t group_rest_running = 0;
  uint8_t layout_kind = 0;  // growth membership: 0, 1 or 2
  uint8_t quiet_enter = 0;
  uint8_t hit_target = 0;
  uint8_t selectable = 0;
  uint8_t paint_mark = 0;
  uint8_t cache_root = 0;  // the subtree asks to be painted as one cached layer
  // Hover groups: the children fade between their group rest and hover opacities; the node
  // follows the pointer with its own hover progress.
  uint8_t dims_children = 0;
  std::array<float, 2> spring{0.000001f, 0};  // duration, bounce; this value is instant
  Rc<TextSpec> text;
  Rc<commit::NodeCold> cold;

  // Layout, in points: relative to the parent, and absolute (left, top, right, bottom).
  quon::motion::Rect rect;
  Box abs;
  std::array<float, 4> placed{};         // x, y, width, height in window points
  std::array<float, 4> content_inset{};  // left, top, right, bottom

  text::SharedLayout text_layout;
  // The room (points) and pixel scale `text_layout` was laid out for by the commit's text
  // pass, which may keep it while they stay; NaN for editable, concealed and live text and
  // once anything else sets the layout.
  std::array<float, 2> text_laid{kNotLaid, kNotLaid};
  std::string key_path;  // the parent's path, "/" and the own key or "#" and the sibling index
  Rc<std::pair<quon::motion::Anim, quon::motion::Anim>> anims;

  std::optional<std::string> key;  // the element's own key
  std::optional<std::string> flight;
  std::string_view role = "group";
  // The element's inline visuals, then its shared visual part.
  Color fill;
  Color border_color;
  Color hover_fill;
  quon::motion::Corners radii;
  Rc<VisualCold> visual;
  Boxed<InputSpec> input;
  Rc<FocusSpec> focus_spec;
  Rc<Handlers> handlers;
  float border_width = 0;
  float opacity = 1;
  float zoom = 1;  // 1 = none
  float time_scale = 1;
  // Shown text: up to the first offset, "…", then from the second (set by text layout).
  std::optional<std::pair<uint32_t, uint32_t>> elided;
  std::optional<quon::motion::Pair> origin;  // transform origin as fractions; none = centre
  scroll::sticky::Spec sticky;
  bool zoom_animated = false;  // the zoom runs through the "scale" property
  bool raised = false;         // the subtree paints after the whole tree
  bool dismiss = false;        // the handler set holds a dismiss handler
  uint8_t width_leads = 0;
  uint8_t growth_flag_a = 0, growth_flag_b = 0;
  uint8_t titlebar_drag = 0;  // a title-bar drag region
  uint8_t hover_flag = 0;
  // Keeps its distance to the parent's right edge while the parent's width animates.
  uint8_t ride_trailing = 0;

  // The name is the key itself or a path that selects the node's key or flight path.
  bool named(std::string_view name) const;
  bool anchored() const;
};

// The lines above hold what they say (the offsets of a record that is not standard-layout are
// the compiler's, and checked for it).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Node, cold) + sizeof(Node::cold) <= 64);
static_assert(offsetof(Node, rect) == 64 && offsetof(Node, content_inset) + 16 <= 128);
static_assert(offsetof(Node, text_layout) >= 128 && offsetof(Node, anims) + 8 <= 192);
static_assert(sizeof(Node) == 448);
#pragma GCC diagnostic pop

// Asks for the lines of a node's text part that the whole-table walks read (its content and
// its line limits) ahead of the walk reaching it: the parts lie apart from the table, and a
// walk of a long table otherwise waits on each. A hint only; nothing is read. (GCC 12 drops
// every prefetch of this function when one names the `live` member, so that line is left out.)
inline void prefetch_text(const Node& n) {
  if (const TextSpec* t = n.text.get()) {
    __builtin_prefetch(&t->content);
    __builtin_prefetch(&t->max_lines);
  }
}

// Why a frame keeps animating, one bit each.
struct AnimSource {
  enum : uint16_t {
    kTracks = 1 << 0,
    kGrowth = 1 << 1,
    kScroll = 1 << 2,
    kReveal = 1 << 3,
    kLoop = 1 << 4,
    kScaleSettle = 1 << 5,
    kVideo = 1 << 6,
    kTextFlight = 1 << 7,
    kLive = 1 << 8,
    kVirtualFill = 1 << 9,
  };
  // The names of the set bits, lowest first; bits above 9 are ignored.
  static std::vector<std::string_view> names(uint16_t sources);
};

// How a scaling element is rastered.
enum class ScaleMotion : uint8_t {
  Exact,    // at the current scale
  Stepped,  // at the scale rounded to quarter octaves
  Fixed,    // at scale 1
};
float raster(ScaleMotion kind, float scale);

// Whether the window's root fill reads as light or dark; unknown when it is see-through.
enum class FillTone : uint8_t { Light, Dark, Unknown };

// Whether any paint-only pose property of the node (icon turn, shadow colours, shadows) has a
// running track.
bool paint_pose_springing(const quon::motion::Scene& scene, NodeId id);

}  // namespace quon::runtime
