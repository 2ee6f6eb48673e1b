// The rarely used parts of a retained node, shared and copy-on-write. Most nodes have none;
// readers then see the one static record of defaults.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quon/element/a11y_spec.h"
#include "quon/element/el.h"
#include "quon/element/live.h"
#include "quon/element/rc.h"
#include "quon/element/visual.h"
#include "quon/layout/compact_style.h"
#include "quon/motion/curve.h"
#include "quon/motion/looping.h"
#include "quon/motion/scene/scene.h"
#include "quon/motion/transition.h"
#include "quon/runtime/scroll/sticky_spec.h"

namespace quon::text {
struct RunLayout;
}  // namespace quon::text

namespace quon::runtime::commit {

// One live value bound to a node, in declaration order.
struct LiveBinding {
  enum Kind : uint8_t {
    kOpacity = 0,
    kOffset = 1,
    kScale = 2,
    kFill = 3,
    kFrame = 4,
    kBlur = 5,
    kTrim = 6,
  };
  live::Binding bound;
  quon::motion::ElementSpring transition;
  quon::motion::ElementSpring second;
  uint8_t kind = kOpacity;
};

// The stamp of the last read of a node's live text: zero until it is first read.
struct LiveStamp {
  uint64_t read = 0;
  uint64_t word = 0;
  uint64_t version_a = 0, version_b = 0;
  friend bool operator==(const LiveStamp&, const LiveStamp&) = default;
};

// A growth row's curve; kind 2 is none.
struct GrowthRow {
  uint32_t kind = 2;
  std::array<uint32_t, 3> params{};
  friend bool operator==(const GrowthRow&, const GrowthRow&) = default;
};

struct MatchId {
  enum SpringKind : uint32_t { kNoSpring = 0, kOwnSpring = 1, kNone = 2 };
  Rc<std::string> id;
  uint32_t spring_kind = kNone;
  float duration = 0, bounce = 0;
};

struct A11yRecord {
  std::optional<std::string> name, value, description, help;
  friend bool operator==(const A11yRecord&, const A11yRecord&) = default;
};

struct A11y {
  static constexpr uint32_t kKeepInLayoutPass = 1;  // bit of `flags`
  std::array<uint32_t, 2> words{};
  std::optional<A11yRecord> record;
  uint32_t flags = 0;
  std::array<uint8_t, 4> settings{};
  friend bool operator==(const A11y&, const A11y&) = default;
};

struct AspectFromPixels {
  uint32_t flag = 0;
  float ratio = 0;
  friend bool operator==(const AspectFromPixels&, const AspectFromPixels&) = default;
};

// Aspect-fit sizing: the ratio and the style the element gave before fitting.
struct Fit {
  float ratio = 0;
  layout::CompactStyle style;
};

// (duration, bounce) horizontally, then vertically.
struct AxisSprings {
  std::array<float, 2> x{}, y{};
  friend bool operator==(const AxisSprings&, const AxisSprings&) = default;
};

struct ScrollValues {
  std::array<float, 2> values{};
  uint8_t flag = 0;
  friend bool operator==(const ScrollValues&, const ScrollValues&) = default;
};

using TraceNamespace = std::pair<std::string, std::string>;

struct NodeCold {
  LiveStamp live_stamp;
  std::optional<AnchorSpec> anchor;
  GrowthRow growth_row;
  MatchId match_id;
  Rc<std::string> trace_name;
  std::optional<TraceNamespace> trace_namespace;
  std::vector<LiveBinding> bindings;
  std::optional<std::string> label;
  std::optional<std::string> tooltip;
  A11y a11y;
  Rc<element::A11ySpec> a11y_spec;  // the element's accessibility part, shared
  AspectFromPixels aspect_from_pixels;
  std::shared_ptr<const text::RunLayout> run_layout;
  std::optional<quon::motion::LoopSpec> looping;
  std::optional<quon::motion::Anim> opacity_curve;
  std::optional<quon::motion::Transition> transition;
  std::optional<std::vector<scroll::sticky::Spec>> sticky;
  std::optional<GrowthSpec> growth;
  std::optional<std::vector<Shadow>> stuck_shadows;  // shown while a stuck sticky header
  std::optional<uint8_t> material;                   // a system material's kind
  std::optional<Fit> fit;
  std::optional<AxisSprings> axis_springs;
  ScrollValues scroll_values;
  uint8_t a11y_flag = 0;
  uint8_t scroll_viewport = 2;  // 2: no scroll viewport; else bit 0 is the initial pin
  element::ScrollAxes scroll_mode = element::ScrollAxes::Vertical;
  float edge_fade = 0;         // soft scroll edges of a viewport, points; 0: none
  float reveal_margin = 0;     // room a viewport's reveals leave around their target, points
  bool scroll_anchor = false;  // the viewport keeps its first visible child in place
  uint8_t paint_mode = 2;

  // The record an absent cold part stands for.
  static const NodeCold& defaults();
  // What a node's cold part reads as: its own, or the defaults.
  static const NodeCold& of(const Rc<NodeCold>& cold) { return cold ? *cold : defaults(); }
  // Makes the node's cold part unique for writing, creating it with the defaults when absent.
  static NodeCold& unshare(Rc<NodeCold>& cold);

  // Whether every field that asks for a cold part still holds its default, so that flatten
  // keeps the node without one. The live stamp and the run layout are written later and
  // never ask for one.
  bool all_default() const;
};

}  // namespace quon::runtime::commit
